// The time values of "MDTM" and "MFMT" (and the MLSD "modify" fact): UTC as
// "YYYYMMDDHHMMSS", perhaps followed by "." and a fraction of a second, read and
// written as whole seconds since 1970-01-01 00:00 UTC.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utc_time_word.h"

// The fields of a time value as read (the platform's UTC time word).
using TFtpTimeFields = plat::UtcTimeFields;
// The one reading of a time value: 14 digits, then nothing or "." and at least
// one digit; a date that exists and a time of day in range. Every reader of
// "MDTM" replies, "modify" facts and kept time words goes through it, so that
// all of them take and refuse the same texts.
inline bool ReadFtpTimeValue(std::string_view Text, TFtpTimeFields& Fields) {
  return plat::ReadUtcTimeWord(Text, Fields);
}

// The whole seconds of a time value; the fraction is dropped (toward the past).
// False for anything else: other lengths or characters, a date that does not
// exist, a time of day out of range (a leap second 60 counts as 59).
inline bool ParseFtpTimeValue(const std::string& Text, std::int64_t& Seconds) {
  return plat::ParseUtcTimeWord(Text, Seconds);
}
// "YYYYMMDDHHMMSS" of those seconds; empty outside the years 1 to 9999.
inline std::string FtpTimeValue(std::int64_t Seconds) { return plat::UtcTimeWord(Seconds); }
// The whole seconds since 1970 of a date-time value that holds a UTC time (an MLSD
// "modify" fact, kept in milliseconds), toward the past.
std::int64_t UtcSecondsOf(double UtcDateTime);
