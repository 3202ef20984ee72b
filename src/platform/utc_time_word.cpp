// The UTC time word: see utc_time_word.h.
#include "platform/utc_time_word.h"

#include <cstdio>

#include "platform/datetime.h"
#include "platform/decimal.h"

namespace plat {

namespace {

// The date-time double's day of 1970-01-01.
constexpr std::int64_t kUnixDay = 25569;
constexpr std::int64_t kSecondsPerDay = 86400;
// Plain digits, no sign or blank (a time word's fields are at most 14 digits).
constexpr DecimalForm kDigitsOnly{false, DecimalSigns::kNone, 0, INT64_MAX};

int Digits(std::string_view s, std::size_t at, std::size_t n) {
  std::int64_t v = 0;
  ParseDecimal(s.substr(at, n), kDigitsOnly, v);
  return static_cast<int>(v);
}

bool AllDigits(std::string_view s) {
  std::int64_t v = 0;
  return ParseDecimal(s, kDigitsOnly, v);
}

}  // namespace

bool ReadUtcTimeWord(std::string_view Text, UtcTimeFields& f) {
  if (Text.size() < 14 || !AllDigits(Text.substr(0, 14))) return false;
  int millis = 0;
  if (Text.size() > 14) {
    // ".", then at least one digit of the fraction.
    const std::string_view fraction = Text.substr(15);
    if (Text[14] != '.' || fraction.empty() || !AllDigits(fraction)) return false;
    for (std::size_t i = 0; i < 3; ++i)
      millis = millis * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  UtcTimeFields r;
  r.year = Digits(Text, 0, 4);
  r.month = Digits(Text, 4, 2);
  r.day = Digits(Text, 6, 2);
  r.hour = Digits(Text, 8, 2);
  r.minute = Digits(Text, 10, 2);
  r.second = Digits(Text, 12, 2);
  r.millis = millis;
  if (r.second == 60) r.second = 59;
  TDateTime date = 0;
  if (!TryEncodeDate(r.year, r.month, r.day, date)) return false;
  if (r.hour > 23 || r.minute > 59 || r.second > 59) return false;
  f = r;
  return true;
}

bool ParseUtcTimeWord(std::string_view Text, std::int64_t& Seconds) {
  UtcTimeFields f;
  if (!ReadUtcTimeWord(Text, f)) return false;
  TDateTime date = 0;
  TryEncodeDate(f.year, f.month, f.day, date);
  Seconds = (static_cast<std::int64_t>(date) - kUnixDay) * kSecondsPerDay + f.hour * 3600 +
            f.minute * 60 + f.second;
  return true;
}

std::string UtcTimeWord(std::int64_t Seconds) {
  // Whole days toward the past, so that a time before 1970 keeps a positive time
  // of day.
  std::int64_t days = Seconds / kSecondsPerDay;
  std::int64_t rest = Seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  int year = 0, month = 0, day = 0;
  DecodeDate(static_cast<TDateTime>(days + kUnixDay), year, month, day);
  if (year < 1 || year > 9999) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

}  // namespace plat
