/*
 * Opens a visible modeless dialog without controls, keeps its handle to answer whether it is
 * minimised, and destroys it with the object. Without Win32 no window is made and both questions
 * are answered with false.
 */
#include "standard_dialog.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#endif

namespace ras_test {

#if defined(_WIN32)

namespace {

INT_PTR CALLBACK PlainDialogProc(HWND, UINT msg, WPARAM, LPARAM) {
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

bool StandardDialog::Open() {
  // A dialog template with no controls: header, then empty menu, class and title.
  alignas(4) WORD buffer[32];
  // The zeros after the header serve as the empty menu, class and title entries. An empty class
  // entry selects the system's standard dialog class.
  std::memset(buffer, 0, sizeof buffer);
  auto* tmpl = reinterpret_cast<DLGTEMPLATE*>(buffer);
  tmpl->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
  tmpl->cdit = 0;
  tmpl->x = 10;
  tmpl->y = 10;
  tmpl->cx = 120;
  tmpl->cy = 60;
  HWND dlg = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), tmpl, nullptr,
                                        PlainDialogProc, 0);
  window_ = dlg;
  return dlg != nullptr;
}

bool StandardDialog::Minimized() const {
  return window_ != nullptr && IsIconic(static_cast<HWND>(window_)) != FALSE;
}

StandardDialog::~StandardDialog() {
  if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
}

#else

bool StandardDialog::Open() { return false; }
bool StandardDialog::Minimized() const { return false; }
StandardDialog::~StandardDialog() = default;

#endif

}  // namespace ras_test
