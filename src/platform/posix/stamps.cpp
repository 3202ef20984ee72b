// The regional stamp forms on POSIX: LC_TIME of the environment (LC_ALL, LC_TIME,
// LANG), read without touching the process's global locale, which belongs to the host.
#include <locale.h>
#include <time.h>

#include <cmath>

#include "../datetime.h"

namespace plat {
namespace {

locale_t TimeLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));  // unknown locale
    return l;
  }();
  return loc;
}

struct tm ToCalendar(TDateTime dt) {
  int year, month, day, hour, min, sec, msec;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  // Day 0 (1899-12-30) was a Saturday.
  const long days = static_cast<long>(std::floor(dt));
  tm.tm_wday = static_cast<int>(((days % 7) + 7 + 6) % 7);
  int yday = day - 1;
  for (int m = 1; m < month; ++m) yday += DaysInMonth(year, m);
  tm.tm_yday = yday;
  return tm;
}

std::string Format(TDateTime dt, const char* form) {
  const struct tm tm = ToCalendar(dt);
  char buf[128];
  std::size_t n = 0;
  if (locale_t loc = TimeLocale())
    n = strftime_l(buf, sizeof buf, form, &tm, loc);
  else
    n = strftime(buf, sizeof buf, form, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string ShortDateStamp(TDateTime dt) { return Format(dt, "%x"); }
std::string LongTimeStamp(TDateTime dt) { return Format(dt, "%X"); }

}  // namespace plat
