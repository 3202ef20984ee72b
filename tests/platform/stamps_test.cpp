// The regional stamp forms of the log lines.
#include <gtest/gtest.h>

#include <cctype>

#include "platform/datetime.h"

namespace {

// A date and a time are encoded separately and added into one TDateTime, which the tests then
// format as stamps. The single-digit month, day, hour, minute and second reveal a lost leading
// zero.
TDateTime Sample() {
  TDateTime d = 0, t = 0;
  EXPECT_TRUE(plat::TryEncodeDate(2026, 3, 7, d));
  EXPECT_TRUE(plat::TryEncodeTime(9, 5, 4, 0, t));
  return d + t;
}

#if !defined(_WIN32)
// Run with LC_ALL=C (see CMakeLists.txt): the C locale's forms.
TEST(Stamps, CLocaleForms) {
  EXPECT_EQ(plat::ShortDateStamp(Sample()), "03/07/26");
  EXPECT_EQ(plat::LongTimeStamp(Sample()), "09:05:04");
  TDateTime late = 0, t = 0;
  ASSERT_TRUE(plat::TryEncodeDate(1999, 12, 31, late));
  // The 999 milliseconds must be cut off: rounding up would carry into midnight of the next day.
  ASSERT_TRUE(plat::TryEncodeTime(23, 59, 59, 999, t));
  EXPECT_EQ(plat::ShortDateStamp(late + t), "12/31/99");
  EXPECT_EQ(plat::LongTimeStamp(late + t), "23:59:59");
}
#else
TEST(Stamps, UserLocaleFormsHoldDateAndTimeWithSeconds) {
  const std::string date = plat::ShortDateStamp(Sample());
  const std::string time = plat::LongTimeStamp(Sample());
  ASSERT_FALSE(date.empty());
  ASSERT_FALSE(time.empty());
  // Order, separators and padding depend on the user's settings, so only fragments are sought;
  // "26" matches both 26 and 2026.
  EXPECT_NE(date.find('7'), std::string::npos) << date;
  EXPECT_NE(date.find("26"), std::string::npos) << date;
  EXPECT_NE(time.find("05"), std::string::npos) << time;  // minutes
  EXPECT_NE(time.find("04"), std::string::npos) << time;  // seconds
  EXPECT_EQ(date.find('\0'), std::string::npos);
  EXPECT_EQ(time.find('\0'), std::string::npos);
}
#endif

}  // namespace
