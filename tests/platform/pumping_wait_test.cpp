// The one bounded pumping wait: deadlines hold however often the pump wakes, the
// flags are tested after every dispatch, posted work runs inside the wait.
#include "platform/pumping_wait.h"

#include <gtest/gtest.h>

#include "platform/message_pump.h"

namespace {

TEST(PumpingWait, EndsAtItsDeadlineThoughWorkKeepsComing) {
  int ticks = 0;
  plat::WindowHandle wnd = plat::AllocateHWnd(
      [&ticks](plat::WindowHandle w, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        if (msg == plat::WM_TIMER) ++ticks;
        return plat::DefWindowProc(w, msg, wp, lp);
      });
  ASSERT_TRUE(plat::SetTimer(wnd, 1, 20));  // wakes the wait every 20 ms
  const std::uint64_t t0 = plat::TickCount64();
  EXPECT_FALSE(plat::PumpUntil(t0 + 500, [] { return false; }));
  const std::uint64_t spent = plat::TickCount64() - t0;
  EXPECT_GE(spent, 500u);
  EXPECT_LT(spent, 3000u);
  EXPECT_GT(ticks, 3) << "timers run inside the wait";
  plat::KillTimer(wnd, 1);
  plat::DeallocateHWnd(wnd);
}

TEST(PumpingWait, FlagSetByAHandlerEndsTheWaitAtOnce) {
  bool done = false;
  plat::WindowHandle wnd = plat::AllocateHWnd(
      [&done](plat::WindowHandle w, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        if (msg == plat::WM_USER + 7) done = true;
        return plat::DefWindowProc(w, msg, wp, lp);
      });
  ASSERT_TRUE(plat::PostMessage(wnd, plat::WM_USER + 7, 0, 0));
  const std::uint64_t t0 = plat::TickCount64();
  EXPECT_TRUE(plat::PumpUntil(plat::DeadlineAfter(30), [&] { return done; }));
  EXPECT_LT(plat::TickCount64() - t0, 2000u);
  plat::DeallocateHWnd(wnd);
}

TEST(PumpingWait, Deadlines) {
  EXPECT_FALSE(plat::DeadlinePassed(0)) << "0 is no deadline";
  EXPECT_TRUE(plat::DeadlinePassed(1));
  const std::uint64_t now = plat::TickCount64();
  EXPECT_GE(plat::DeadlineAfter(0), now + 1000) << "at least one second";
  EXPECT_GE(plat::DeadlineAfter(30), now + 30000);
  // An exception of the caller's flags leaves the wait.
  EXPECT_THROW(plat::PumpUntil(0, []() -> bool { throw 7; }), int);
}

}  // namespace
