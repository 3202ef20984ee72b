// Drawing of Gauge1: a horizontal bar with a single-line border, the bar in the
// system's active-caption colour on white, the percentage centred as text.
#pragma once
#include <windows.h>

#include <string>

namespace plat::win32 {

// Paints the gauge into `rc` of `dc` (double-buffered, so a redraw does not flicker).
// `font` is the form's font, used for the percentage text; `rate` (may be empty) is
// shown after the percentage.
void PaintGauge(HDC dc, const RECT& rc, int percent, HFONT font, const std::string& rate = std::string());

}  // namespace plat::win32
