// User-interface services on POSIX: there is no desktop, so the error box becomes a
// line on standard error and no window class is ever found.
#include <cstdio>

#include "../dialogs.h"

namespace plat {

void ShowErrorBox(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

bool SendSysCommandToWindowClass(const std::string&, unsigned) { return false; }

}  // namespace plat
