// The gauge model: range rules, the held position, the percentage and the redraw hook.
#include "platform/gauge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "support/expect_raised.h"

namespace {

TEST(Gauge, StartsAtZeroOfHundred) {
  TGauge g;
  EXPECT_EQ(g.MinValue(), 0);
  EXPECT_EQ(g.MaxValue(), 100);
  EXPECT_EQ(g.Progress(), 0);
  EXPECT_EQ(g.PercentDone(), 0);
}

struct PercentCase {
  std::int64_t min, max, progress;
  std::int64_t held;  // Progress after setting
  int percent;
};

class GaugePercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(GaugePercent, HoldsPositionAndCutsPercentage) {
  const PercentCase c = GetParam();
  TGauge g;
  g.SetMaxValue(c.max);
  g.SetMinValue(c.min);
  g.SetProgress(c.progress);
  EXPECT_EQ(g.Progress(), c.held);
  EXPECT_EQ(g.PercentDone(), c.percent);
}

const std::int64_t kGiB = 1024LL * 1024 * 1024;
const std::int64_t kMax = INT64_MAX;
const std::int64_t kMin = INT64_MIN;

INSTANTIATE_TEST_SUITE_P(
    Table, GaugePercent,
    ::testing::Values(
        PercentCase{0, 100, 50, 50, 50},
        PercentCase{0, 3, 1, 1, 33},            // cut, not rounded
        PercentCase{0, 3, 2, 2, 66},
        PercentCase{0, 1000, 999, 999, 99},     // never 100 before the end
        PercentCase{0, 1000, 1000, 1000, 100},
        PercentCase{0, 1000, 5000, 1000, 100},  // more than the size: full bar, not more
        PercentCase{0, 1000, -5, 0, 0},         // below the minimum: empty bar
        PercentCase{0, 0, 0, 0, 0},             // file of size 0: empty range shows 0 %
        PercentCase{0, 0, 123, 0, 0},
        PercentCase{10, 20, 15, 15, 50},        // measured from the minimum
        PercentCase{-100, 100, 0, 0, 50},
        PercentCase{0, 5 * kGiB, 4 * kGiB, 4 * kGiB, 80},  // sizes past 2 GiB
        PercentCase{0, kMax, kMax / 2, kMax / 2, 49},      // no overflow at the top
        PercentCase{0, kMax, kMax - 1, kMax - 1, 99},
        PercentCase{kMin, kMax, 0, 0, 50},
        PercentCase{kMin, kMax, kMax, kMax, 100}));

TEST(Gauge, MaximumBelowMinimumIsRefusedAndChangesNothing) {
  TGauge g;
  g.SetProgress(40);
  EXPECT_THROW(g.SetMaxValue(-1), EArgumentError);
  EXPECT_EQ(g.MaxValue(), 100);
  EXPECT_EQ(g.Progress(), 40);
  g.SetMinValue(10);
  EXPECT_THROW(g.SetMaxValue(9), EArgumentError);
  EXPECT_EQ(g.MaxValue(), 100);
  EXPECT_THROW(g.SetMinValue(101), EArgumentError);
  EXPECT_EQ(g.MinValue(), 10);
  qftest::ExpectRaised<Exception>(
      [&] { g.SetMaxValue(-7); },
      [&](const Exception& e) {
        EXPECT_FALSE(e.Message.empty());
      });
}

TEST(Gauge, LowerMaximumPullsProgressDown) {
  TGauge g;
  g.SetProgress(80);
  g.SetMaxValue(30);
  EXPECT_EQ(g.Progress(), 30);
  EXPECT_EQ(g.PercentDone(), 100);
  g.SetMaxValue(0);  // next file is empty
  EXPECT_EQ(g.Progress(), 0);
  EXPECT_EQ(g.PercentDone(), 0);
  g.SetMaxValue(200);  // raising it again does not move the position
  EXPECT_EQ(g.Progress(), 0);
}

TEST(Gauge, RedrawHookFiresOnlyWhenThePercentageChanges) {
  TGauge g;
  std::vector<int> shown;
  g.OnChange = [&](int p) { shown.push_back(p); };
  g.SetMaxValue(1000);
  for (int i = 0; i <= 1000; ++i) g.SetProgress(i);
  ASSERT_EQ(shown.size(), 100u);
  EXPECT_EQ(shown.front(), 1);
  EXPECT_EQ(shown.back(), 100);
  shown.clear();
  g.SetMaxValue(2000);  // 1000 of 2000
  EXPECT_EQ(shown, std::vector<int>{50});
  shown.clear();
  g.SetMaxValue(2000);
  g.SetProgress(1000);
  EXPECT_TRUE(shown.empty());
  g.SetMaxValue(0);  // empty range
  EXPECT_EQ(shown, std::vector<int>{0});
}

}  // namespace
