// The time values of "MDTM" and "MFMT" (and the MLSD "modify" fact): UTC as
// "YYYYMMDDHHMMSS", perhaps followed by "." and a fraction of a second, read and
// written as whole seconds since 1970-01-01 00:00 UTC.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The fields of a time value as read: a leap second 60 reads as 59, and the
// fraction is kept to milliseconds (toward the past).
struct TFtpTimeFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};
// The one reading of a time value: 14 digits, then nothing or "." and at least
// one digit; a date that exists and a time of day in range. Every reader of
// "MDTM" replies, "modify" facts and kept time words goes through it, so that
// all of them take and refuse the same texts.
bool ReadFtpTimeValue(std::string_view Text, TFtpTimeFields& Fields);

// The whole seconds of a time value; the fraction is dropped (toward the past).
// False for anything else: other lengths or characters, a date that does not
// exist, a time of day out of range (a leap second 60 counts as 59).
bool ParseFtpTimeValue(const std::string& Text, std::int64_t& Seconds);
// "YYYYMMDDHHMMSS" of those seconds; empty outside the years 1 to 9999.
std::string FtpTimeValue(std::int64_t Seconds);
// The whole seconds since 1970 of a date-time value that holds a UTC time (an MLSD
// "modify" fact, kept in milliseconds), toward the past.
std::int64_t UtcSecondsOf(double UtcDateTime);
