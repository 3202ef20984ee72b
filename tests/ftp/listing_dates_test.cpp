// The calendar of the date-time double and the two listing date forms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "ftp/msftput.h"
#include "listing_clock.h"
#include "platform/exceptions.h"

namespace {

// The century rule is what separates 2000 (divisible by 400, leap) from 1900 (divisible by 100
// only, common). Years 1 and 4 pin that the same rule runs back to the start of the range.
TEST(ListingCalendar, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(plat::IsLeapYear(2000));
  EXPECT_TRUE(plat::IsLeapYear(2024));
  EXPECT_TRUE(plat::IsLeapYear(4));
  EXPECT_FALSE(plat::IsLeapYear(1900));
  EXPECT_FALSE(plat::IsLeapYear(2023));
  EXPECT_FALSE(plat::IsLeapYear(1));
  const int common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(plat::DaysInMonth(2023, m), common[m - 1]) << m;
  EXPECT_EQ(plat::DaysInMonth(2024, 2), 29);
  EXPECT_EQ(plat::DaysInMonth(1900, 2), 28);
  // A month outside 1 to 12 has length 0, so a loop bounded by DaysInMonth simply doesn't run for
  // it.
  EXPECT_EQ(plat::DaysInMonth(2024, 0), 0);
  EXPECT_EQ(plat::DaysInMonth(2024, 13), 0);
}

TEST(ListingCalendar, KnownDaysAndRejectedDates) {
  struct Case {
    int y, m, d;
    bool ok;
    double value;
  };
  // Values are whole days counted from 1899-12-30. 1900-01-01 is 2, and adding 31 and 28 days
  // gives 61 for 1900-03-01, which holds only if 1900 has no February 29. The rows for years 0 and
  // 10000 pin the accepted range, 1 to 9999.
  const Case cases[] = {
      {1899, 12, 30, true, 0},       {1899, 12, 31, true, 1},    {1900, 1, 1, true, 2},
      {1900, 3, 1, true, 61},        {2000, 1, 1, true, 36526},  {2026, 6, 15, true, 46188},
      {1, 1, 1, true, -693593},      {9999, 12, 31, true, 2958465},
      {0, 1, 1, false, 0},           {10000, 1, 1, false, 0},    {2020, 0, 1, false, 0},
      {2020, 13, 1, false, 0},       {2020, 1, 0, false, 0},     {2020, 4, 31, false, 0},
      {1900, 2, 29, false, 0},       {2023, 2, 29, false, 0},    {2024, 2, 29, true, 45351},
  };
  for (const auto& c : cases) {
    // No row expects this start value, so a call that reports success without storing a result
    // fails the comparison below.
    TDateTime v = -12345;
    EXPECT_EQ(plat::TryEncodeDate(c.y, c.m, c.d, v), c.ok) << c.y << "-" << c.m << "-" << c.d;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.y << "-" << c.m << "-" << c.d;
    }
  }
}

// Walks all 3652059 days from -693593 to 2958465. Mismatches are counted and asserted once at the
// end, so a broken calendar gives one failure instead of millions.
TEST(ListingCalendar, EveryDayDecodesToItself) {
  int bad = 0;
  for (int y = 1; y <= 9999; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= plat::DaysInMonth(y, m); ++d) {
        TDateTime v = 0;
        int yy = 0, mm = 0, dd = 0;
        if (!plat::TryEncodeDate(y, m, d, v)) {
          // A refused date counts as one mismatch and is not decoded, since v would hold no date
          // of its own.
          ++bad;
          continue;
        }
        // The time of day does not move the day; before the zero day the fraction
        // counts away from zero.
        plat::DecodeDate(v >= 0 ? v + 0.75 : v - 0.75, yy, mm, dd);
        if (yy != y || mm != m || dd != d) ++bad;
      }
  EXPECT_EQ(bad, 0);
}

TEST(ListingCalendar, TimesEncodeAndDecode) {
  TDateTime t = 0;
  EXPECT_TRUE(plat::TryEncodeTime(12, 0, 0, 0, t));
  EXPECT_EQ(t, 0.5);
  EXPECT_TRUE(plat::TryEncodeTime(23, 59, 59, 999, t));
  int h, mi, s, ms;
  // Next to a day number as large as 46188 the fraction keeps fewer bits, so decoding has to
  // recover 999 ms from a slightly rounded sum.
  plat::DecodeTime(46188 + t, h, mi, s, ms);
  // Packs the four fields into one decimal number, so a single comparison covers them:
  // 23:59:59.999 becomes 235959999.
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 235959999);
  // The first four rows each put one field just past its limit; the last has a negative hour.
  for (auto bad : {std::array<int, 4>{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0},
                   {0, 0, 0, 1000}, {-1, 0, 0, 0}})
    EXPECT_FALSE(plat::TryEncodeTime(bad[0], bad[1], bad[2], bad[3], t));
  // Before the zero day the fraction's magnitude is the time of day.
  int y, m, d;
  // -1.25 is day -1 (1899-12-29) plus a quarter day, 06:00. Rounding down to -2 would give the
  // 28th at 18:00 instead.
  plat::DecodeDate(-1.25, y, m, d);
  plat::DecodeTime(-1.25, h, mi, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(mi, 0);
}

TEST(ListingCalendar, NowFollowsTheTestClockAndFallsBackToTheSystem) {
  plat::SetClockForTests([] { return 12345.5; });
  EXPECT_EQ(plat::Now(), 12345.5);
  // Passing nullptr brings the system clock back; without it, later tests in this process would
  // still see 12345.5.
  plat::SetClockForTests(nullptr);
  int y, m, d;
  plat::DecodeDate(plat::Now(), y, m, d);
  // The real date is unknown here, so only a range is checked. A leftover 12345.5 falls in 1933
  // and fails the lower bound.
  EXPECT_GE(y, 2020);
  EXPECT_LE(y, 9999);
}

class ListingDates : public ListingClockTest {};

TEST_F(ListingDates, UnixDateTimeTable) {
  struct Case {
    const char* text;
    bool ok;
    int y, m, d, h, mi;
  };
  // A field that can't be read takes a default, but one that reads as a number out of range is
  // refused: "Jan x" becomes day 15, while "Jan 0" throws. Likewise "0" and "10000" are read as
  // years and fall outside 1 to 9999.
  const Case cases[] = {
      {"Jan 15 10:30", true, 2026, 1, 15, 10, 30},
      {"Jan 05 09:07", true, 2026, 1, 5, 9, 7},      // vsftpd pads the day with 0
      {"Dec 31 23:59", true, 2026, 12, 31, 23, 59},  // after today: the year still stays
      {"Mar 3 2021", true, 2021, 3, 3, 0, 0},
      {"Feb 29 2024", true, 2024, 2, 29, 0, 0},
      {"JAN 15 10:30", true, 2026, 6, 15, 10, 30},   // unknown month word: today's month
      {"Jan x 10:30", true, 2026, 1, 15, 10, 30},    // no day: today's day
      {"Jan 15 10:30:45", true, 2026, 1, 15, 10, 0}, // "30:45" is not a minute
      {"Jan 15 :30", true, 2026, 1, 15, 0, 30},
      {"Jan 15 ", true, 2026, 1, 15, 0, 0},
      {"  ", true, 2026, 6, 15, 0, 0},
      {"Feb 30 10:00", false, 0, 0, 0, 0, 0},
      {"Feb 29 2023", false, 0, 0, 0, 0, 0},
      {"Apr 31 2020", false, 0, 0, 0, 0, 0},
      {"Jan 0 10:00", false, 0, 0, 0, 0, 0},
      {"Jan 15 24:00", false, 0, 0, 0, 0, 0},
      {"Jan 15 23:60", false, 0, 0, 0, 0, 0},
      {"Jan 15 0", false, 0, 0, 0, 0, 0},
      {"Jan 15 10000", false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      // ListingDate checks its own encoding, so a mistyped expected date in the table is reported
      // too.
      EXPECT_EQ(ParseUnixDateTime(c.text), ListingDate(c.y, c.m, c.d, c.h, c.mi)) << c.text;
    } else {
      EXPECT_THROW(ParseUnixDateTime(c.text), EConvertError) << c.text;
    }
  }
}

TEST_F(ListingDates, DosDateTimeTable) {
  struct Case {
    const char* text;
    bool ok;
    int y, m, d, h, mi, s;
  };
  // With an AM or PM marker the hour must be 1 to 12: 12:00AM is 0, 12:00PM stays 12, 02:05PM is
  // 14, and 13:00PM is refused. Without one, 17 is accepted and 24 refused. A missing time means
  // midnight, but a colon must be followed by a number.
  const Case cases[] = {
      {"01-15-98 10:30AM", true, 2098, 1, 15, 10, 30, 0},  // two digits: this century
      {"02-05-21 02:05PM", true, 2021, 2, 5, 14, 5, 0},
      {"12-31-2020 11:59PM", true, 2020, 12, 31, 23, 59, 0},
      {"01-15-98 12:00AM", true, 2098, 1, 15, 0, 0, 0},
      {"01-15-98 12:00PM", true, 2098, 1, 15, 12, 0, 0},
      {"01-15-98 10:30 pm", true, 2098, 1, 15, 22, 30, 0},
      {"01-15-98 AM 10:30", true, 2098, 1, 15, 10, 30, 0},
      {"01-15-98 pm10:30", true, 2098, 1, 15, 22, 30, 0},
      {"01-15-98 10:30:45", true, 2098, 1, 15, 10, 30, 45},
      {"01-15-98 17", true, 2098, 1, 15, 17, 0, 0},
      {"01-15-98 10:30AM junk", true, 2098, 1, 15, 10, 30, 0},
      {"01-15-98 ", true, 2098, 1, 15, 0, 0, 0},
      {"01-15 10:30", true, 2026, 1, 15, 10, 30, 0},       // no year: this year
      {" 01 - 15 - 2020 10:30", true, 2020, 1, 15, 10, 30, 0},
      {"01-15-98- 10:30", true, 2098, 1, 15, 10, 30, 0},
      {"01-15-0 10:30", true, 2000, 1, 15, 10, 30, 0},
      {"02-29-2024 08:00", true, 2024, 2, 29, 8, 0, 0},
      {"01-15-98 13:00PM", false, 0, 0, 0, 0, 0, 0},
      {"01-15-98 00:30AM", false, 0, 0, 0, 0, 0, 0},
      {"01-15-98 24:00", false, 0, 0, 0, 0, 0, 0},
      {"01-15-98 10:60", false, 0, 0, 0, 0, 0, 0},
      {"01-15-98 10:30:60", false, 0, 0, 0, 0, 0, 0},
      {"01-15-98 10:", false, 0, 0, 0, 0, 0, 0},
      {"01-15-98 x", false, 0, 0, 0, 0, 0, 0},
      {"02-29-2023 08:00", false, 0, 0, 0, 0, 0, 0},
      // A number ends once it has reached 1000: "12345" is the year 1234 and an hour 5.
      {"01-15-12345 10:00", true, 1234, 1, 15, 5, 0, 0},
      {"13-01-2020 10:00", false, 0, 0, 0, 0, 0, 0},
      {"00-01-2020 10:00", false, 0, 0, 0, 0, 0, 0},
      {"12-00-2020 10:00", false, 0, 0, 0, 0, 0, 0},
      {"2020-12-31 10:00", false, 0, 0, 0, 0, 0, 0},      // year first is not this form
      {"99999999999999-01-01 10:00", false, 0, 0, 0, 0, 0, 0},
      {"01/15/98 10:00", false, 0, 0, 0, 0, 0, 0},
      {"Total 3", false, 0, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0, 0},
      {"01-", false, 0, 0, 0, 0, 0, 0},
      {"01-15-", false, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_EQ(ParseDosDateTime(c.text), ListingDate(c.y, c.m, c.d, c.h, c.mi, c.s)) << c.text;
    } else {
      // The exception type matters: the listing fuzz target catches only EConvertError around this
      // call, so another type would end its run.
      EXPECT_THROW(ParseDosDateTime(c.text), EConvertError) << c.text;
    }
  }
}

}  // namespace
