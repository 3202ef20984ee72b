// Helpers shared by the Mssocket*.cpp files (not part of the components' interface).
#pragma once
#include <cstdint>
#include <limits>

#include "net/Mswsock.h"

namespace mssocket_detail {

// Stream blocks of SendStream and ReceiveStream.
constexpr std::int32_t kStreamBlock = 32768;

// The shared binding, or "Winsock not loaded" when the library was never started.
inline TmsWinsock& Winsock() {
  if (msWinsock == nullptr) throw EWinsockError("Winsock not loaded");
  return *msWinsock;
}

// Value * 100 / Total rounded to the nearest whole number, halves to even.
inline std::int64_t PercentOf(std::int64_t Value, std::int64_t Total) {
  if (Total <= 0) return 0;
  std::int64_t scaled = Value * 100;
  std::int64_t q = scaled / Total;
  std::int64_t r = scaled % Total;
  if (r < 0) {  // negative values round the same way
    r += Total;
    q -= 1;
  }
  if (2 * r > Total || (2 * r == Total && (q & 1) != 0)) ++q;
  return q;
}

// Progress arguments stay 32-bit; larger values are clamped.
inline std::int32_t Clamp32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// A network-order 16-bit value in host order (ntohs is not one of the bound calls).
inline std::uint16_t NetToHost16(std::uint16_t v) {
  const auto* b = reinterpret_cast<const unsigned char*>(&v);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace mssocket_detail
