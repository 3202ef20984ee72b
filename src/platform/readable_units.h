// Byte counts, rates and durations as a person reads them in one glance (the
// terminal view's progress line, the job's summary). KB, MB and GB count 1024, as
// the activity log's sizes do.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// "512 B", "4.0 KB", "12.3 MB", "1.25 GB".
std::string ReadableBytes(std::int64_t bytes);
// Whole seconds as "42 s", "3:07", "1:02:03".
std::string ReadableSeconds(std::int64_t seconds);

}  // namespace plat
