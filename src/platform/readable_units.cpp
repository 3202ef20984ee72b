/*
 * Turns byte counts and durations into short display text, with negative input shown as zero.
 */
#include "readable_units.h"

#include <cstdio>

namespace plat {

std::string ReadableBytes(std::int64_t bytes) {
  if (bytes < 0) bytes = 0;
  char b[32];
  if (bytes < 1024) {
    std::snprintf(b, sizeof b, "%lld B", static_cast<long long>(bytes));
    return b;
  }
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // 5,242,880 bytes enter as 5120.0 KB and leave as 5.0 MB; the bound on unit keeps the index
  // inside kUnits, so larger values stay in TB.
  while (v >= 1024.0 && unit < 3) {
    v /= 1024.0;
    ++unit;
  }
  // Three figures at most: enough to see it move, few enough to read.
  std::snprintf(b, sizeof b, v < 10.0 && unit >= 2 ? "%.2f %s" : "%.1f %s", v, kUnits[unit]);
  return b;
}

std::string ReadableSeconds(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char b[32];
  // For example, 3723 gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, shown as 1:02:03.
  const long long s = static_cast<long long>(seconds);
  if (s < 60)
    std::snprintf(b, sizeof b, "%lld s", s);
  else if (s < 3600)
    std::snprintf(b, sizeof b, "%lld:%02lld", s / 60, s % 60);
  else
    std::snprintf(b, sizeof b, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return b;
}

}  // namespace plat
