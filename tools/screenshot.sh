#!/usr/bin/env bash
# Takes a picture of the status window in the middle of a transfer: runs one
# download job of the Windows build (quorinftp.exe with QuorinFTP.dll) under Wine on
# a virtual X display, against a throttled pyftpdlib server on loopback, waits until
# the download has begun and its gauge moves, and saves the screen around the window
# as a PNG. The job is then ended by closing its window.
#
#   tools/screenshot.sh [WIN32_BUILD] [OUTPUT]     (defaults: build/win32, docs/status-window.png)
#
# QF_SCREENSHOT_WINEPREFIX: the Wine prefix to use (default build/wine-screenshot).
# Needs: a win32 build with its test helpers (win32_window_probe.exe), Wine, Xvfb,
# ImageMagick ("import"), Debian's python3-pyftpdlib.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/win32}" && pwd)"
out="${2:-$root/docs/status-window.png}"
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
for f in quorinftp.exe QuorinFTP.dll win32_window_probe.exe; do
  [ -f "$build/$f" ] || { echo "screenshot.sh: $build/$f is missing (build the win32 preset)" >&2; exit 1; }
done

# A prefix of its own, where Wine draws the window frame and caption itself (there
# is no window manager on the virtual display); its servers end with the script.
export QF_WINEPREFIX="${QF_SCREENSHOT_WINEPREFIX:-$root/build/wine-screenshot}"
wine_run="$root/cmake/wine-run.sh"
trap '"$wine_run" --stop' EXIT
"$wine_run" --boot
"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# The display that the Wine programs of this prefix use (wine-run.sh's own virtual
# X server when there is no DISPLAY).
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=":$(cut -d' ' -f2 "$QF_WINEPREFIX.xvfb")"
fi

/usr/bin/python3 - "$root" "$build" "$wine_run" "$out" <<'PY'
import os, subprocess, sys, time
root, build, wine_run, out = sys.argv[1:5]
sys.path.insert(0, os.path.join(root, "tests", "job"))
from window_e2e_common import CAPTION, JobDir, Server, random_bytes

j = JobDir(os.path.join(build, "quorinftp.exe"), os.path.join(build, "QuorinFTP.dll"), True)
srv = Server(j.remote, write_limit=96 * 1024)
try:
    open(os.path.join(j.box, "archivio.dat"), "wb").write(random_bytes(3 * 1024 * 1024, 5))
    ini = j.write_ini(srv.port, Operation="DL", Passive=1)
    host = subprocess.Popen([wine_run, j.exe, ini], cwd=j.root)
    probe = os.path.join(build, "win32_window_probe.exe")
    seen = subprocess.run([wine_run, probe, "wait", CAPTION, "Ricezione - archivio.dat", "60000"], cwd=j.root)
    if seen.returncode != 0:
        sys.exit("screenshot.sh: the window or its download line did not appear")
    time.sleep(8)  # about a quarter of the file: the gauge shows it
    # The window (192,132 on the screen) with a margin.
    subprocess.run(["import", "-window", "root", "-crop", "360x320+172+100", "+repage", out], check=True)
    subprocess.run([wine_run, probe, "close", CAPTION, "Ricezione", "0", "10000"], cwd=j.root,
                   stdout=subprocess.DEVNULL)
    host.wait(120)
    print("saved", out)
finally:
    srv.close()
    j.remove()
PY
