// Small user-interface services: a modal error box and minimising a dialog window.
#pragma once
#include <string>

namespace plat {

// A modal error box with an OK button (Win32); on POSIX the text goes to standard error.
void ShowErrorBox(const std::string& text);

// Find the first top-level window of a window class (any title) and send it
// WM_SYSCOMMAND with `command`. Returns false when none was found.
bool SendSysCommandToWindowClass(const std::string& window_class, unsigned command);

}  // namespace plat
