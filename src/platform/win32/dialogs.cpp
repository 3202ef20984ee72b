// User-interface services on Win32: the modal error box and a system command sent
// to the first top-level window of a class.
#include "../dialogs.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "win_api.h"

namespace plat {

void ShowErrorBox(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), "Error", MB_ICONERROR | MB_OK);
}

bool SendSysCommandToWindowClass(const std::string& window_class, unsigned command) {
  HWND hwnd = FindWindowA(window_class.c_str(), nullptr);
  if (!hwnd) return false;
  SendMessageA(hwnd, WM_SYSCOMMAND, command, 0);
  return true;
}

}  // namespace plat
