// FTP time values and setting a file's time on the server: see msFtpTimes.h.
#include "ftp/msFtpTimes.h"

#include <cmath>

#include "ftp/msFTP.h"

namespace {

// The date-time double's day of 1970-01-01.
constexpr std::int64_t kUnixDay = 25569;
constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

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
