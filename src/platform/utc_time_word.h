// The UTC time word "YYYYMMDDHHMMSS", perhaps followed by "." and a fraction of a
// second: read and written as whole seconds since 1970-01-01 00:00 UTC. Servers
// give their files' times so (FTP's "MDTM", "MFMT", the MLSD "modify" fact), and
// the job keeps times in its own files in the same form; one reading for all.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The fields of a time word as read: a leap second 60 reads as 59, and the
// fraction is kept to milliseconds (toward the past).
struct UtcTimeFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};
// 14 digits, then nothing or "." and at least one digit; a date that exists and a
// time of day in range.
bool ReadUtcTimeWord(std::string_view Text, UtcTimeFields& Fields);
// The whole seconds of a time word; the fraction is dropped (toward the past).
bool ParseUtcTimeWord(std::string_view Text, std::int64_t& Seconds);
// "YYYYMMDDHHMMSS" of those seconds; empty outside the years 1 to 9999.
std::string UtcTimeWord(std::int64_t Seconds);

}  // namespace plat
