// TmsDeadline: taken once, it does not move; each wait asks what is left.
#include <gtest/gtest.h>

#include "net/msDeadline.h"
#include "platform/message_pump.h"

namespace {

TEST(Deadline, TakenOnceItEndsTheWaitWhateverHappensMeanwhile) {
  const TmsDeadline none;
  EXPECT_FALSE(none.IsSet());
  EXPECT_FALSE(none.Passed());
  EXPECT_EQ(none.LeftMs(1000), 1000);

  // A time-out of 0 or less still gives one second, as the time counter does.
  const TmsDeadline d = TmsDeadline::After(0);
  ASSERT_TRUE(d.IsSet());
  EXPECT_FALSE(d.Passed());
  const int left = d.LeftMs(5000);
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 1000);
  // Never more than the caller's idle bound.
  EXPECT_LE(d.LeftMs(10), 10);

  // The earlier of two; an unset one is later than any.
  const TmsDeadline later = TmsDeadline::After(60);
  EXPECT_EQ(TmsDeadline::Earlier(d, later).Tick(), d.Tick());
  EXPECT_EQ(TmsDeadline::Earlier(later, d).Tick(), d.Tick());
  EXPECT_EQ(TmsDeadline::Earlier(none, d).Tick(), d.Tick());
  EXPECT_EQ(TmsDeadline::Earlier(d, none).Tick(), d.Tick());

  // Waiting in passes, as a wait loop does: it passes once, and stays passed.
  while (!d.Passed()) plat::WaitForWork(d.LeftMs(100));
  EXPECT_EQ(d.LeftMs(1000), 0);
  EXPECT_TRUE(d.Passed());
  EXPECT_FALSE(later.Passed());
}

// The forms a wait takes its deadline in: a share in milliseconds, a platform
// tick, a step within a phase; and the pumping wait up to it.
TEST(Deadline, FormsAndThePumpingWaitUpToIt) {
  EXPECT_FALSE(TmsDeadline::AtTick(0).IsSet());
  const TmsDeadline phase = TmsDeadline::After(60);
  EXPECT_EQ(TmsDeadline::AtTick(phase.Tick()).Tick(), phase.Tick());
  // A share of nothing is set and passed at once, never "no deadline".
  for (std::int64_t ms : {0, -5}) {
    const TmsDeadline gone = TmsDeadline::AfterMs(ms);
    EXPECT_TRUE(gone.IsSet()) << ms;
    EXPECT_TRUE(gone.Passed()) << ms;
  }
  // A step never ends after its phase; without a phase it has its own bound.
  const TmsDeadline soon = TmsDeadline::AfterMs(500);
  EXPECT_EQ(soon.Within(60).Tick(), soon.Tick());
  EXPECT_LT(phase.Within(1).Tick(), phase.Tick());
  EXPECT_TRUE(TmsDeadline().Within(1).IsSet());

  // Done at once: true without waiting for the deadline; never done: false once
  // the deadline passed, and only then.
  int asked = 0;
  EXPECT_TRUE(phase.PumpUntil([&] { return ++asked > 0; }));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(soon.PumpUntil([] { return false; }, 50));
  EXPECT_TRUE(soon.Passed());
}

}  // namespace
