// The stored layout of the status window, in pixels at 96 dots per inch, as the form
// keeps it: client-area coordinates for the controls, screen position for the window.
#pragma once

namespace plat::win32::layout {

constexpr int kLeft = 192, kTop = 132;                  // screen position
constexpr int kClientWidth = 322, kClientHeight = 236;  // client area
// Image1 reaches 4 pixels past the left and top edges and ends at the right edge.
constexpr int kImageLeft = -4, kImageTop = -4, kImageWidth = 326, kImageHeight = 117;
constexpr int kMemoLeft = 0, kMemoTop = 114, kMemoWidth = 324, kMemoHeight = 101;
constexpr int kGaugeLeft = 3, kGaugeTop = 217, kGaugeWidth = 316, kGaugeHeight = 18;
constexpr int kFormFontHeight = -11;  // MS Sans Serif, 8 points
constexpr int kMemoFontHeight = -9;   // Arial

}  // namespace plat::win32::layout
