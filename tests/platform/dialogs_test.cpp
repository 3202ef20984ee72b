// Sending a system command to the first window of a class (the dial-up component
// minimises the system's dialing window this way).
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform/plat_types.h"

namespace {
// Taken before <windows.h>, which makes SC_MINIMIZE a macro.
constexpr unsigned kMinimize = plat::SC_MINIMIZE;
}  // namespace

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

TEST(Dialogs, UnknownWindowClassIsNotFound) {
  EXPECT_FALSE(plat::SendSysCommandToWindowClass("QuorinNoSuchClass4711", kMinimize));
}

#if defined(_WIN32)
UINT g_last_command = 0;

LRESULT CALLBACK ProbeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SYSCOMMAND) {
    g_last_command = static_cast<UINT>(wp);
    return 0;
  }
  return DefWindowProcA(h, msg, wp, lp);
}

TEST(Dialogs, SystemCommandReachesTheWindowOfTheClass) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "QuorinProbeDialog";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND h = CreateWindowExA(0, wc.lpszClassName, "any title", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           wc.hInstance, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(plat::SendSysCommandToWindowClass("QuorinProbeDialog", kMinimize));
  EXPECT_EQ(g_last_command, kMinimize);
  DestroyWindow(h);
  UnregisterClassA(wc.lpszClassName, wc.hInstance);
}
#endif

}  // namespace
