// TmsInetAddress: texts and Winsock records of IPv4 and IPv6 addresses.
#include "net/MssocketAddress.h"

#include <cstdio>
#include <cstring>

namespace {

// A port in network order as the record stores it: high byte first in memory.
std::uint16_t PortToNet(std::uint16_t port) {
  std::uint16_t v;
  const unsigned char b[2] = {static_cast<unsigned char>(port >> 8),
                              static_cast<unsigned char>(port & 0xFF)};
  // Copying the two bytes gives the same memory layout on any host: port 8080 (0x1F90) is stored
  // as 1F 90.
  std::memcpy(&v, b, 2);
  return v;
}

// Reads 16 bytes at `b`. Groups 2001 db8 0 0 1 0 0 1 give best = 2, bestLen = 2 and the text
// "2001:db8::1:0:0:1".
std::string V6Text(const std::uint8_t* b) {
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = (static_cast<unsigned>(b[2 * i]) << 8) | b[2 * i + 1];
  // The longest run of two or more zero groups (the first of equal ones) becomes "::".
  int best = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs; a lone zero group fails the
    // second test and is printed as "0".
    if (j - i > bestLen && j - i >= 2) {
      best = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  char part[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own ++i steps over the last group of the run.
      i += bestLen - 1;
      continue;
    }
    // No separator at the start or right after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(part, sizeof part, "%x", groups[i]);
    out += part;
  }
  return out;
}

}  // namespace

TmsInetAddress TmsInetAddress::V4(std::uint32_t NetworkOrder) {
  TmsInetAddress a;
  a.Family = ws::AF_INET;
  std::memcpy(a.Bytes, &NetworkOrder, 4);
  return a;
}

TmsInetAddress TmsInetAddress::V6Any() {
  TmsInetAddress a;
  // Bytes and ScopeId keep their zero defaults, which is the address "::".
  a.Family = ws::AF_INET6;
  return a;
}

std::uint32_t TmsInetAddress::V4Address() const {
  if (!IsV4()) return 0;
  std::uint32_t v;
  std::memcpy(&v, Bytes, 4);
  return v;
}

std::string TmsInetAddress::Text() const {
  if (IsV4()) {
    return std::to_string(Bytes[0]) + "." + std::to_string(Bytes[1]) + "." +
           std::to_string(Bytes[2]) + "." + std::to_string(Bytes[3]);
  }
  if (!IsV6()) return std::string();
  std::string text = V6Text(Bytes);
  if (ScopeId != 0) text += "%" + std::to_string(ScopeId);
  return text;
}

std::string TmsInetAddress::HostText() const { return IsV6() ? "[" + Text() + "]" : Text(); }

bool TmsInetAddress::operator==(const TmsInetAddress& o) const {
  if (Family != o.Family) return false;
  // For IPv4 only the first four bytes count; ScopeId is ignored too.
  const std::size_t n = IsV6() ? 16 : 4;
  return std::memcmp(Bytes, o.Bytes, n) == 0 && (!IsV6() || ScopeId == o.ScopeId);
}

void TmsInetAddress::ToRecord(std::uint16_t Port, ws::sockaddr_in& Out) const {
  std::memset(&Out, 0, sizeof Out);
  Out.sin_family = ws::AF_INET;
  Out.sin_port = PortToNet(Port);
  // V4Address gives 0 unless the family is IPv4, so callers choose the overload by Family first.
  Out.sin_addr.s_addr = V4Address();
}

void TmsInetAddress::ToRecord(std::uint16_t Port, ws::sockaddr_in6& Out) const {
  std::memset(&Out, 0, sizeof Out);
  Out.sin6_family = ws::AF_INET6;
  Out.sin6_port = PortToNet(Port);
  // Copied whatever Family says: an IPv4 address is not turned into its mapped form here.
  std::memcpy(Out.sin6_addr.s6_bytes, Bytes, 16);
  Out.sin6_scope_id = ScopeId;
}

TmsInetAddress TmsInetAddress::FromRecord(const ws::sockaddr_in& In) {
  // The record's port is not kept; a caller that needs it reads it from the record.
  return V4(In.sin_addr.s_addr);
}

TmsInetAddress TmsInetAddress::FromRecord(const ws::sockaddr_in6& In) {
  TmsInetAddress a;
  a.Family = ws::AF_INET6;
  std::memcpy(a.Bytes, In.sin6_addr.s6_bytes, 16);
  a.ScopeId = In.sin6_scope_id;
  return a;
}
