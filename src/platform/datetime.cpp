// The calendar of the date-time double: days counted from 1899-12-30, the fraction
// being the time of day. Gregorian rules for years 1 to 9999. The regional stamp
// forms live in the backend files; this file needs only the standard library.
#include "platform/datetime.h"
#include "platform/test_hooks.h"

#include <chrono>
#include <functional>
#include <cmath>
#include <ctime>

namespace plat {
namespace {

// Days from 0001-01-01 (day 1) to 1899-12-30, the zero of the date-time double.
constexpr int kDateDelta = 693594;
constexpr double kMSecsPerDay = 86400000.0;

std::function<TDateTime()>& TestClock() {
  static std::function<TDateTime()> clock;
  return clock;
}

TDateTime SystemNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // The job runs on one thread; the result is copied at once so the shared
  // buffer of localtime is not kept.
  const std::tm* p = std::localtime(&secs);
  if (p == nullptr) return 0.0;
  local = *p;
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date)) return 0.0;
  // tm_sec may be 60 on a leap second; the day fraction caps at 59.
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  TryEncodeTime(local.tm_hour, local.tm_min, sec, static_cast<int>(ms < 0 ? 0 : ms), time);
  // Stored through a volatile double so that an x87 build hands out the rounded value.
  volatile double stamp = date + time;
  return stamp;
}

// Days before the first of each month in a common year.
constexpr int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

TDateTime Now() {
  const auto& clock = TestClock();
  if (clock) return clock();
  return SystemNow();
}

void SetClockForTests(std::function<TDateTime()> clock) { TestClock() = std::move(clock); }

bool IsLeapYear(int year) {
  return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  const int y = year - 1;
  long days = static_cast<long>(y) * 365 + y / 4 - y / 100 + y / 400;
  days += kDaysBefore[month] + ((month > 2 && IsLeapYear(year)) ? 1 : 0);
  days += day;
  out = static_cast<TDateTime>(days - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 ||
      msec > 999)
    return false;
  const double ms = ((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec;
  out = ms / kMSecsPerDay;
  return true;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  year = month = day = 0;
  if (!std::isfinite(dt)) return;
  // The whole days, as the class library counts them (toward zero); the time of
  // day of a negative value is its fraction's magnitude and does not move the day.
  const double whole = std::trunc(dt) + kDateDelta;
  if (whole < 1 || whole > 3652059) return;  // outside 0001-01-01 .. 9999-12-31
  long n = static_cast<long>(whole) - 1;    // days since 0001-01-01
  const long n400 = n / 146097;
  n %= 146097;
  long n100 = n / 36524;
  if (n100 == 4) n100 = 3;  // the last day of a 400-year cycle
  n -= n100 * 36524;
  const long n4 = n / 1461;
  n %= 1461;
  long n1 = n / 365;
  if (n1 == 4) n1 = 3;  // the last day of a leap year
  n -= n1 * 365;
  year = static_cast<int>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
  int m = 1;
  while (m < 12 && n >= DaysInMonth(year, m)) {
    n -= DaysInMonth(year, m);
    ++m;
  }
  month = m;
  day = static_cast<int>(n) + 1;
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  hour = min = sec = msec = 0;
  if (!std::isfinite(dt)) return;
  double frac = std::fabs(dt - std::trunc(dt));
  long ms = std::lround(frac * kMSecsPerDay);
  if (ms >= 86400000L) ms = 86399999L;  // rounding at the end of a day stays in the day
  hour = static_cast<int>(ms / 3600000L);
  ms %= 3600000L;
  min = static_cast<int>(ms / 60000L);
  ms %= 60000L;
  sec = static_cast<int>(ms / 1000L);
  msec = static_cast<int>(ms % 1000L);
}

}  // namespace plat
