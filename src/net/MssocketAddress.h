// TmsInetAddress: one IPv4 or IPv6 address as the sockets keep it (the peer of a
// connection, the address a listener binds to), with its text forms and its
// conversion to and from Winsock's address records.
#pragma once
#include <cstdint>
#include <string>

#include "platform/winsock_types.h"

struct TmsInetAddress {
  int Family = 0;                // ws::AF_INET or ws::AF_INET6; 0: no address
  std::uint8_t Bytes[16] = {};   // IPv4: the first 4 bytes, network order
  std::uint32_t ScopeId = 0;     // IPv6 only (link-local addresses)

  static TmsInetAddress V4(std::uint32_t NetworkOrder);
  // The IPv6 address "::" (any) and "::1" (loopback).
  static TmsInetAddress V6Any();
  bool IsV6() const { return Family == ws::AF_INET6; }
  bool IsV4() const { return Family == ws::AF_INET; }
  // IPv4: the address in network order; 0 for IPv6 and for no address.
  std::uint32_t V4Address() const;

  // "127.0.0.1", "::1" (RFC 5952: lower case, the longest run of zero groups as
  // "::"), "fe80::1%3" with a scope; empty for no address.
  std::string Text() const;
  // Text() in the form that may stand before ":port": IPv6 in brackets.
  std::string HostText() const;

  // Same family, same bytes (and scope). An IPv4 peer never equals an IPv6 one,
  // also not as an IPv4-mapped IPv6 address (::ffff:a.b.c.d): a connection that
  // comes in by another protocol than the control connection is another peer.
  bool operator==(const TmsInetAddress& o) const;
  bool operator!=(const TmsInetAddress& o) const { return !(*this == o); }

  // Records: the IPv4 or IPv6 form (by Family) with the port (host order).
  void ToRecord(std::uint16_t Port, ws::sockaddr_in& Out) const;
  void ToRecord(std::uint16_t Port, ws::sockaddr_in6& Out) const;
  static TmsInetAddress FromRecord(const ws::sockaddr_in& In);
  static TmsInetAddress FromRecord(const ws::sockaddr_in6& In);
};
