// Win32 only: messages sent from another thread (as another program's WM_GETTEXT to
// the status window) are answered by a thread that waits with WaitForWork.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/message_pump.h"
#include "platform/plat_types.h"

namespace {
constexpr std::uint32_t kAsk = plat::WM_USER + 3;
}  // namespace

#include <windows.h>

namespace {

TEST(MessagePumpWin32, SentFromAnotherThreadIsAnsweredDuringTheWait) {
  const DWORD main_thread = GetCurrentThreadId();
  std::atomic<DWORD> ran_on{0};
  const plat::WindowHandle wnd =
      plat::AllocateHWnd([&](plat::WindowHandle w, std::uint32_t msg, plat::WParam wp, plat::LParam lp) -> plat::LResult {
        if (msg == kAsk) {
          ran_on = GetCurrentThreadId();
          return static_cast<plat::LResult>(wp + 1);
        }
        return DefWindowProcA(reinterpret_cast<HWND>(w), msg, wp, lp);
      });
  ASSERT_NE(wnd, 0u);
  std::atomic<bool> done{false};
  DWORD_PTR answer = 0;
  LRESULT sent = 0;
  std::thread sender([&] {
    Sleep(200);
    sent = SendMessageTimeoutA(reinterpret_cast<HWND>(wnd), kAsk, 41, 0, SMTO_NORMAL, 10000, &answer);
    done = true;
    // Wake the waiting thread so that the loop sees `done`.
    PostMessageA(reinterpret_cast<HWND>(wnd), WM_NULL, 0, 0);
  });
  int passes = 0;
  const std::uint64_t start = plat::TickCount64();
  while (!done && plat::TickCount64() - start < 20000) {
    ++passes;
    plat::ProcessMessages();
    if (!done) plat::WaitForWork(10000);
  }
  sender.join();
  plat::DeallocateHWnd(wnd);
  EXPECT_NE(sent, 0);
  EXPECT_EQ(answer, 42u);
  EXPECT_EQ(ran_on.load(), main_thread);
  EXPECT_LT(passes, 20);
}

}  // namespace
