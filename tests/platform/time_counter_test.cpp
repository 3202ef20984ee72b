// TmsTimer and TmsTimeCounter: when the system timer exists, the tick counting, the
// phases of Start / Restart / Stop, refused timers and errors of a handler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "platform/test_hooks.h"
#include "support/expect_raised.h"

namespace {

// Dispatch until `done` holds or `limit_ms` pass; the wait sleeps between passes.
template <typename Done>
void PumpUntil(Done done, std::uint64_t limit_ms) {
  const std::uint64_t start = plat::TickCount64();
  while (!done() && plat::TickCount64() - start < limit_ms) {
    plat::ProcessMessages();
    if (!done()) plat::WaitForWork(100);
  }
}

// Dispatch for about `ms` milliseconds.
void PumpFor(std::uint64_t ms) {
  PumpUntil([] { return false; }, ms);
}

TEST(TmsTimer, ConstructionArmsNothingAndSettersFollowTheRule) {
  const std::uint64_t before = plat::TimersArmedForTests();
  TmsTimer t;
  EXPECT_TRUE(t.Enabled());
  EXPECT_EQ(t.Interval(), 1000u);
  EXPECT_NE(t.WindowHandle(), 0u);
  EXPECT_EQ(plat::TimersArmedForTests(), before);
  t.SetEnabled(true);  // no change: nothing happens
  EXPECT_EQ(plat::TimersArmedForTests(), before);
  t.SetOnTimer([](void*) {});  // enabled + handler: armed
  EXPECT_EQ(plat::TimersArmedForTests(), before + 1);
  t.SetOnTimer(t.OnTimer());  // the same handler again re-arms
  EXPECT_EQ(plat::TimersArmedForTests(), before + 2);
  t.SetEnabled(true);
  EXPECT_EQ(plat::TimersArmedForTests(), before + 2);
  t.SetEnabled(false);
  t.SetEnabled(true);
  EXPECT_EQ(plat::TimersArmedForTests(), before + 3);
}

TEST(TmsTimer, NoSystemTimerWithoutHandlerOrInterval) {
  const std::uint64_t before = plat::TimersArmedForTests();
  TmsTimer t;
  t.SetEnabled(false);
  EXPECT_NO_THROW(t.SetEnabled(true));  // no handler: no timer, no error
  t.SetInterval(0);
  EXPECT_NO_THROW(t.SetOnTimer([](void*) {}));  // interval 0: no timer
  EXPECT_EQ(plat::TimersArmedForTests(), before);
}

TEST(TmsTimer, RefusedTimerRaisesNotEnoughTimersAfterStoringTheChange) {
  TmsTimer t;
  t.SetEnabled(false);
  plat::RefuseTimersForTests(true);
  qftest::ExpectRaised<EOutOfResources>(
      [&] {
        t.SetOnTimer([](void*) {});
        t.SetEnabled(true);
      },
      [&](const EOutOfResources& e) {
        EXPECT_EQ(e.Message, "Not enough timers");
        EXPECT_NE(dynamic_cast<const EOutOfMemory*>(&e), nullptr);
      }, "no error for a refused timer");
  plat::RefuseTimersForTests(false);
  EXPECT_TRUE(t.Enabled());
  TmsTimeCounter c;
  plat::RefuseTimersForTests(true);
  EXPECT_THROW(c.Start(), EOutOfResources);
  plat::RefuseTimersForTests(false);
}

TEST(TmsTimer, TicksCallTheHandlerWithTheTimerAsSender) {
  TmsTimer t;
  t.SetInterval(50);
  std::vector<void*> senders;
  t.SetOnTimer([&](void* sender) { senders.push_back(sender); });
  PumpUntil([&] { return senders.size() >= 3; }, 10000);
  ASSERT_GE(senders.size(), 3u);
  EXPECT_EQ(senders[0], &t);
  t.SetEnabled(false);
  const std::size_t n = senders.size();
  PumpFor(200);
  EXPECT_EQ(senders.size(), n);
}

TEST(TmsTimer, HandlerErrorGoesToTheApplicationHandlerAndTheTimerRuns) {
  std::vector<std::string> reports;
  plat::SetExceptionObserver([&](const std::string& text) { reports.push_back(text); });
  TmsTimer t;
  t.SetInterval(50);
  int ticks = 0;
  t.SetOnTimer([&](void*) {
    ++ticks;
    throw EConvertError("tick failed");
  });
  // The dispatching code never sees the error.
  EXPECT_NO_THROW(PumpUntil([&] { return ticks >= 2; }, 10000));
  plat::SetExceptionObserver(nullptr);
  EXPECT_GE(ticks, 2);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[0], "tick failed");
}

TEST(TmsTimeCounter, ConstructionIsIdle) {
  const std::uint64_t before = plat::TimersArmedForTests();
  TmsTimeCounter c;
  EXPECT_EQ(c.TimeOut, 60);
  EXPECT_FALSE(c.TimedOut);
  EXPECT_FALSE(c.Timer().Enabled());
  EXPECT_EQ(plat::TimersArmedForTests(), before);
}

TEST(TmsTimeCounter, TimeOutThreeExpiresAtTheThirdTick) {
  TmsTimeCounter c;
  c.TimeOut = 3;
  std::vector<bool> timed_out_after_tick;
  TmsTimeCounter* pc = &c;
  // Watch each tick: wrap the counter's own handler.
  auto own = c.Timer().OnTimer();
  c.Timer().SetEnabled(false);
  c.Timer().SetOnTimer([&, own](void* s) {
    own(s);
    timed_out_after_tick.push_back(pc->TimedOut);
  });
  c.Start();
  EXPECT_EQ(c.Remaining, 3);
  PumpUntil([&] { return timed_out_after_tick.size() >= 3; }, 15000);
  c.Stop();
  ASSERT_EQ(timed_out_after_tick.size(), 3u);
  EXPECT_FALSE(timed_out_after_tick[0]);
  EXPECT_FALSE(timed_out_after_tick[1]);
  EXPECT_TRUE(timed_out_after_tick[2]);
  EXPECT_EQ(c.Remaining, 0);
}

TEST(TmsTimeCounter, ZeroOrNegativeTimeOutExpiresAtTheFirstTick) {
  for (int timeout : {0, -5}) {
    TmsTimeCounter c;
    c.TimeOut = timeout;
    c.Start();
    EXPECT_FALSE(c.TimedOut) << timeout;  // not before a tick
    PumpUntil([&] { return c.TimedOut; }, 5000);
    EXPECT_TRUE(c.TimedOut) << timeout;
    EXPECT_EQ(c.Remaining, timeout - 1);
    c.Stop();
  }
}

TEST(TmsTimeCounter, ExpiredCounterKeepsCountingAndStartLeavesTimedOut) {
  TmsTimeCounter c;
  c.TimeOut = 1;
  c.Start();
  PumpUntil([&] { return c.Remaining <= -1; }, 10000);  // a tick past expiry
  EXPECT_TRUE(c.TimedOut);
  EXPECT_EQ(c.Remaining, -1);
  c.Stop();
  const std::int32_t kept = c.Remaining;
  PumpFor(1300);
  EXPECT_EQ(c.Remaining, kept);  // no ticks after Stop
  EXPECT_TRUE(c.TimedOut);
  c.TimeOut = 30;
  c.Start();  // Start does not clear TimedOut
  EXPECT_TRUE(c.TimedOut);
  EXPECT_EQ(c.Remaining, 30);
  c.Stop();
}

TEST(TmsTimeCounter, RestartReloadsWithoutReArmingARunningTimer) {
  TmsTimeCounter c;
  c.TimeOut = 5;
  c.Start();
  const std::uint64_t armed = plat::TimersArmedForTests();
  c.TimedOut = true;
  c.Remaining = 1;
  c.TimeOut = 8;  // a new value waits for the next Start / Restart
  EXPECT_EQ(c.Remaining, 1);
  c.Restart();
  EXPECT_EQ(c.Remaining, 8);
  EXPECT_FALSE(c.TimedOut);
  EXPECT_EQ(plat::TimersArmedForTests(), armed);  // the running timer kept its phase
  c.Stop();
  c.Restart();  // a stopped counter: Restart runs the timer again
  EXPECT_TRUE(c.Timer().Enabled());
  EXPECT_EQ(plat::TimersArmedForTests(), armed + 1);
  c.Stop();
}

TEST(TmsTimeCounter, TicksCountOnlyWhileTheThreadDispatches) {
  TmsTimeCounter c;
  c.TimeOut = 2;
  c.Start();
  plat::Sleep(3500);  // wall-clock time alone moves nothing
  EXPECT_EQ(c.Remaining, 2);
  EXPECT_FALSE(c.TimedOut);
  c.Stop();
}

TEST(CommonErrors, Texts) {
  EXPECT_STREQ(EmsTimedOutError().what(), "Operation timed out");
  EXPECT_STREQ(EmsCanceledError().what(), "Operation has been canceled");
  EXPECT_EQ(EmsServerError("550 No such file").Message, "550 No such file");
  const Exception& e = EmsTimedOutError();
  EXPECT_STREQ(e.ClassName(), "EmsTimedOutError");
}

}  // namespace

namespace {

TEST(TmsTimer, AHandlerMayFreeItsOwnTimer) {
  auto* t = new TmsTimer;
  t->SetInterval(30);
  bool freed = false;
  std::string captured(100, 'c');  // a capture too big for the handler's inline store
  t->SetOnTimer([&freed, t, captured](void*) {
    EXPECT_EQ(captured.size(), 100u);
    delete t;
    freed = true;
    EXPECT_EQ(captured.size(), 100u);  // still alive after the timer went
  });
  PumpUntil([&] { return freed; }, 10000);
  EXPECT_TRUE(freed);
  if (!freed) delete t;
}

}  // namespace
