// The top-level window of this process with a given caption, for Win32 tests.
// Other test programs may show windows with the same caption at the same time, and
// close them while this one looks: EnumWindows walks one snapshot of the list,
// where a FindWindowEx chain ends early at a window that has just gone.
#pragma once
#include <windows.h>

#include <cstring>

namespace qftest {

struct OwnWindowSearch {
  const char* caption;
  HWND found;
};

inline BOOL CALLBACK OwnWindowVisit(HWND h, LPARAM param) {
  auto* s = reinterpret_cast<OwnWindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  char text[256] = {};
  GetWindowTextA(h, text, sizeof text);
  if (std::strcmp(text, s->caption) != 0) return TRUE;
  s->found = h;
  return FALSE;
}

inline HWND FindOwnWindow(const char* caption) {
  OwnWindowSearch search{caption, nullptr};
  EnumWindows(OwnWindowVisit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace qftest
