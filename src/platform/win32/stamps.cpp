// The regional stamp forms on Win32: the user's short date and long time (which
// carries the seconds) from the regional settings.
#include "../datetime.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "win_api.h"

namespace plat {
namespace {

SYSTEMTIME ToSystemTime(TDateTime dt) {
  int year, month, day, hour, min, sec, msec;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(min);
  st.wSecond = static_cast<WORD>(sec);
  st.wMilliseconds = static_cast<WORD>(msec);
  return st;
}

}  // namespace

std::string ShortDateStamp(TDateTime dt) {
  const SYSTEMTIME st = ToSystemTime(dt);
  char buf[128];
  int n = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n - 1)) : std::string();
}

std::string LongTimeStamp(TDateTime dt) {
  const SYSTEMTIME st = ToSystemTime(dt);
  char buf[128];
  int n = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n - 1)) : std::string();
}

}  // namespace plat
