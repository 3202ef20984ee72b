// Bytes as lower-case hexadecimal digits: fingerprints, digests, a report's name
// bytes.
#pragma once
#include <cstddef>
#include <string>

namespace plat {

inline std::string HexOf(const void* data, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

}  // namespace plat
