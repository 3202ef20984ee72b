// A fixed "now" for the listing tests, so that dates completed from today and the
// current-date fallbacks are asserted exactly.
#pragma once
#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "platform/test_hooks.h"

inline TDateTime ListingDate(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(plat::TryEncodeDate(y, m, d, date)) << y << "-" << m << "-" << d;
  EXPECT_TRUE(plat::TryEncodeTime(h, mi, s, 0, time));
  volatile double sum = date + time;  // rounded to a double on x87 as well
  return sum;
}

// Today is 2026-06-15, 13:45:30 for every test of a fixture derived from this one.
class ListingClockTest : public ::testing::Test {
 protected:
  static TDateTime FixedNow() { return ListingDate(2026, 6, 15, 13, 45, 30); }
  void SetUp() override { plat::SetClockForTests([] { return FixedNow(); }); }
  void TearDown() override { plat::SetClockForTests(nullptr); }
};
