#include "status_window_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/name_encoding.h"
#include "platform/readable_units.h"

namespace plat::posix {

namespace {
// Short enough that the bytes, rate and time left beside it fit 80 columns.
constexpr int kBarCells = 20;
}  // namespace

std::string TerminalGaugeLine(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int filled = percent * kBarCells / 100;
  std::string s = "[";
  s.append(static_cast<std::size_t>(filled), '#');
  s.append(static_cast<std::size_t>(kBarCells - filled), '-');
  char tail[8];
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  return s + tail;
}

std::string TerminalProgressLine(std::int64_t done, std::int64_t total, std::uint64_t elapsed_ms) {
  if (done < 0) done = 0;
  if (total < 0) total = 0;
  // The gauge's rule: done * 100 / total, cut to a whole number, 0 for an empty file.
  int percent = 0;
  if (total > 0)
    percent = done >= total ? 100
                            : static_cast<int>(static_cast<long double>(done) * 100 / total);
  std::string s = TerminalGaugeLine(percent) + "  " + ReadableBytes(done) + " / " + ReadableBytes(total);
  if (elapsed_ms >= 500 && done > 0) {
    const double rate = static_cast<double>(done) * 1000.0 / static_cast<double>(elapsed_ms);
    // Held within what the counts can hold: a crawl of a byte an hour on a huge
    // file must not overflow the time left.
    constexpr double kMax = 9.0e15;
    s += "  " + ReadableBytes(static_cast<std::int64_t>(rate < kMax ? rate : kMax)) + "/s";
    if (done < total) {
      const double left = static_cast<double>(total - done) / rate + 0.5;
      s += "  " + ReadableSeconds(static_cast<std::int64_t>(left < kMax ? left : kMax)) + " left";
    }
  }
  return s;
}

std::string TerminalSafe(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t len = Utf8SequenceAt(line, i);
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    // A C1 control (U+0080 to U+009F), written in UTF-8: one mark for the whole of it.
    if (len == 2 && c == 0xC2 && p[i + 1] <= 0x9F) {
      out += '?';
      i += len;
      continue;
    }
    out.append(line, i, len);
    i += len;
  }
  return out;
}

}  // namespace plat::posix
