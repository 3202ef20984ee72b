// A file's last-write time as the wire gives it: whole seconds since 1970-01-01
// 00:00 UTC. The system keeps the time in UTC (FILETIME, struct stat), so no time
// zone or daylight-saving rule enters; a finer part of a second is dropped toward
// the past.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// The last-write time of the plain file `path`; false when there is none to read.
bool GetFileTimeUtc(const std::string& path, std::int64_t& seconds);
// Sets the last-write time of the plain file `path` (the access time stays);
// false when the system refuses it.
bool SetFileTimeUtc(const std::string& path, std::int64_t seconds);

}  // namespace plat
