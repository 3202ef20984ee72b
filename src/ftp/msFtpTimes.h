// The time values of "MDTM" and "MFMT" (and the MLSD "modify" fact): UTC as
// "YYYYMMDDHHMMSS", perhaps followed by "." and a fraction of a second, read and
// written as whole seconds since 1970-01-01 00:00 UTC.
#pragma once
#include <cstdint>
#include <string>

// The whole seconds of a time value; the fraction is dropped (toward the past).
// False for anything else: other lengths or characters, a date that does not
// exist, a time of day out of range (a leap second 60 counts as 59).
bool ParseFtpTimeValue(const std::string& Text, std::int64_t& Seconds);
// "YYYYMMDDHHMMSS" of those seconds; empty outside the years 1 to 9999.
std::string FtpTimeValue(std::int64_t Seconds);
// The whole seconds since 1970 of a date-time value that holds a UTC time (an MLSD
// "modify" fact, kept in milliseconds), toward the past.
std::int64_t UtcSecondsOf(double UtcDateTime);
