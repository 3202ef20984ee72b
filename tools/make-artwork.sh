#!/usr/bin/env bash
# Makes the status window's artwork (our own): the banner bitmap of Image1 (304 x 113,
# 256 colours, BMP version 3 as the Windows resource compiler takes it) and the
# window's icon (32 x 32, 16 colours). Output: src/platform/win32/res/. Needs
# ImageMagick ("convert") and Python 3; run it again only to change the pictures,
# the results are kept in the tree.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/src/platform/win32/res"
mkdir -p "$out"
font_bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# Banner: a navy-to-teal sky, two transfer arrows, the name and the version line.
convert -size 304x113 gradient:'#0b1f5c'-'#1b8a9a' \
  -fill '#ffffff22' -stroke none -draw 'circle 258,57 258,8' \
  -fill '#f5c400' -stroke '#0b1f5c' -strokewidth 1 \
  -draw 'polygon 226,64 242,40 258,64 248,64 248,86 236,86 236,64' \
  -fill '#ffffff' \
  -draw 'polygon 262,50 272,50 272,28 284,28 284,50 294,50 278,74' \
  -stroke none -fill '#ffffff' -font "$font_bold" -pointsize 34 \
  -annotate +14+52 'QuorinFTP' \
  -fill '#cfe8ff' -font "$font" -pointsize 13 \
  -annotate +16+74 'Library v.3.60' \
  -fill '#f5c400' -draw 'rectangle 16,84 204,86' \
  -fill '#cfe8ff' -pointsize 10 -annotate +16+101 'trasferimento file automatico' \
  -dither None -colors 256 -type Palette -compress None BMP3:"$out/banner.bmp"

# Icon: the standard 16-colour palette, a teal disk with the two arrows; written
# as an .ico with a 4-bit colour image and its 1-bit transparency mask.
/usr/bin/python3 - "$out/quorinftp.ico" <<'PY'
import struct, sys
pal = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
       (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
N = 32
px = [[None] * N for _ in range(N)]  # None: transparent
for y in range(N):
    for x in range(N):
        d = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
        if d <= 15.5: px[y][x] = 4 if d > 14.2 else 6        # navy rim, teal disk
def up(cx, top, colour):        # arrow pointing up, 9 wide, from row `top`
    for i in range(6):
        for x in range(cx - i, cx + i + 1): px[top + i][x] = colour
    for y in range(top + 6, top + 14):
        for x in range(cx - 2, cx + 3): px[y][x] = colour
def down(cx, bottom, colour):   # arrow pointing down, ending at row `bottom`
    for i in range(6):
        for x in range(cx - i, cx + i + 1): px[bottom - i][x] = colour
    for y in range(bottom - 13, bottom - 5):
        for x in range(cx - 2, cx + 3): px[y][x] = colour
up(11, 7, 11)      # yellow: upload
down(20, 24, 15)   # white: download
rows_xor, rows_and = [], []
for y in reversed(range(N)):   # bottom-up rows
    row = bytearray()
    for x in range(0, N, 2):
        a = px[y][x] or 0; b = px[y][x + 1] or 0
        row.append((a << 4) | b)
    rows_xor.append(bytes(row))
    bits = bytearray(4)
    for x in range(N):
        if px[y][x] is None: bits[x // 8] |= 0x80 >> (x % 8)
    rows_and.append(bytes(bits))
palette = b''.join(bytes((b, g, r, 0)) for (r, g, b) in pal)
image = struct.pack('<IiiHHIIiiII', 40, N, N * 2, 1, 4, 0, 0, 0, 0, 16, 0) + palette + b''.join(rows_xor) + b''.join(rows_and)
head = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', N, N, 16, 0, 1, 4, len(image), 22)
open(sys.argv[1], 'wb').write(head + image)
PY
echo "made $out/banner.bmp and $out/quorinftp.ico"
