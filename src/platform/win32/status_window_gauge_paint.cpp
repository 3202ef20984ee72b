/*
 * Paints a bar and its caption in one pass, on an off-screen bitmap when one can be made and
 * otherwise straight on the caller's device context. Shapes come first, then the text is drawn
 * twice under complementary clip regions. A finished bitmap is copied to the caller last.
 */
#include "status_window_gauge_paint.h"

#include <cstdio>

namespace plat::win32 {

void PaintGauge(HDC dc, const RECT& rc, int percent, HFONT font, const std::string& rate) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return;

  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = mem ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  HDC target = (mem && bmp) ? mem : dc;
  HGDIOBJ old_bmp = (target == mem) ? SelectObject(mem, bmp) : nullptr;
  // The bitmap starts at 0,0, while direct drawing must start at the corner of rc.
  const int ox = (target == mem) ? 0 : rc.left, oy = (target == mem) ? 0 : rc.top;

  // Single-line border, white inside, the bar from the left.
  RECT outer{ox, oy, ox + w, oy + h};
  HBRUSH frame = CreateSolidBrush(RGB(0, 0, 0));
  FrameRect(target, &outer, frame);
  DeleteObject(frame);
  RECT inner{ox + 1, oy + 1, ox + w - 1, oy + h - 1};
  FillRect(target, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Multiplying first keeps the integer division from giving 0 below 100: an inner width of 314 at
  // 33 percent gives 103.
  const int bar_w = (inner.right - inner.left) * percent / 100;
  RECT bar{inner.left, inner.top, inner.left + bar_w, inner.bottom};
  if (bar_w > 0) FillRect(target, &bar, GetSysColorBrush(COLOR_ACTIVECAPTION));

  // The percentage, centred: dark over the white part, light over the bar, so it
  // stays readable wherever the bar ends.
  char pct[8];
  std::snprintf(pct, sizeof pct, "%d%%", percent);
  const std::string shown = rate.empty() ? std::string(pct) : std::string(pct) + "   " + rate;
  const char* text = shown.c_str();
  HGDIOBJ old_font = font ? SelectObject(target, font) : nullptr;
  SetBkMode(target, TRANSPARENT);
  RECT white{bar.right, inner.top, inner.right, inner.bottom};
  HRGN clip = CreateRectRgnIndirect(&white);
  SelectClipRgn(target, clip);
  SetTextColor(target, RGB(0, 0, 0));
  DrawTextA(target, text, -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // SelectClipRgn works on a copy, so the changed region must be selected again.
  SetRectRgn(clip, bar.left, bar.top, bar.right, bar.bottom);
  SelectClipRgn(target, clip);
  SetTextColor(target, GetSysColor(COLOR_CAPTIONTEXT));
  // The same rectangle as in the first pass makes both halves of a split glyph line up.
  DrawTextA(target, text, -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectClipRgn(target, nullptr);
  DeleteObject(clip);
  if (old_font) SelectObject(target, old_font);

  if (target == mem) {
    BitBlt(dc, rc.left, rc.top, w, h, mem, 0, 0, SRCCOPY);
    // A bitmap still selected into a device context cannot be deleted.
    SelectObject(mem, old_bmp);
  }
  if (bmp) DeleteObject(bmp);
  if (mem) DeleteDC(mem);
}

}  // namespace plat::win32
