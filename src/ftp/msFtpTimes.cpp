// FTP time values and setting a file's time on the server: see msFtpTimes.h.
#include "ftp/msFtpTimes.h"

#include <cmath>
#include <cstdio>

#include "ftp/msFTP.h"
#include "platform/datetime.h"

namespace {

// The date-time double's day of 1970-01-01.
constexpr std::int64_t kUnixDay = 25569;
constexpr std::int64_t kSecondsPerDay = 86400;

int Digits(const std::string& s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

bool ParseFtpTimeValue(const std::string& Text, std::int64_t& Seconds) {
  if (Text.size() < 14) return false;
  for (std::size_t i = 0; i < 14; ++i)
    if (Text[i] < '0' || Text[i] > '9') return false;
  if (Text.size() > 14) {
    // ".", then at least one digit of the fraction.
    if (Text[14] != '.' || Text.size() == 15) return false;
    for (std::size_t i = 15; i < Text.size(); ++i)
      if (Text[i] < '0' || Text[i] > '9') return false;
  }
  const int year = Digits(Text, 0, 4), month = Digits(Text, 4, 2), day = Digits(Text, 6, 2);
  const int hour = Digits(Text, 8, 2), minute = Digits(Text, 10, 2);
  int second = Digits(Text, 12, 2);
  if (second == 60) second = 59;
  TDateTime date = 0;
  if (!plat::TryEncodeDate(year, month, day, date)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  Seconds = (static_cast<std::int64_t>(date) - kUnixDay) * kSecondsPerDay + hour * 3600 +
            minute * 60 + second;
  return true;
}

std::string FtpTimeValue(std::int64_t Seconds) {
  // Whole days toward the past, so that a time before 1970 keeps a positive time
  // of day.
  std::int64_t days = Seconds / kSecondsPerDay;
  std::int64_t rest = Seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(static_cast<TDateTime>(days + kUnixDay), year, month, day);
  if (year < 1 || year > 9999) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

std::int64_t UtcSecondsOf(double UtcDateTime) {
  // Half a millisecond up: a whole second that the double keeps a hair below
  // itself still reads as that second, and no fraction of milliseconds reaches it.
  return static_cast<std::int64_t>(
      std::floor((UtcDateTime - static_cast<double>(kUnixDay)) * kSecondsPerDay + 0.0005));
}

bool TmsFTPClient::SetModTime(const std::string& Name, std::int64_t Seconds) {
  const std::string value = FtpTimeValue(Seconds);
  if (value.empty()) return false;
  SendCommand("MFMT " + value + " ", Name);
  return ReadReply() / 100 == 2;
}
