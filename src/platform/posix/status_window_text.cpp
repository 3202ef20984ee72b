#include "status_window_text.h"

#include <cstdint>
#include <cstdio>

namespace plat::posix {

namespace {
constexpr int kBarCells = 30;
}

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
    // Length and smallest value of a well-formed sequence led by c.
    std::size_t len = 0;
    std::uint32_t cp = 0, min = 0;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    if (cp <= 0x9F) {  // a C1 control, written in UTF-8: one mark for the whole of it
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
