// POSIX Winsock: byte order, dotted addresses and host names (htons, inet_addr,
// inet_ntoa, gethostbyname). Results that Winsock keeps per thread are kept in
// thread-local storage here as well.
#include "platform/posix/wsock32_internal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

namespace plat::posix::wsock {

std::uint16_t QF_STDCALL ws_htons(std::uint16_t v) {
  return static_cast<std::uint16_t>(((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu));
}

// BSD's inet_addr rules, as Winsock has them (a, a.b, a.b.c, a.b.c.d; decimal,
// octal and hex parts). A null pointer is refused.
std::uint32_t QF_STDCALL ws_inet_addr(const char* cp) {
  if (cp == nullptr) return kInaddrNone;
  struct in_addr a;
  if (::inet_aton(cp, &a) == 0) return kInaddrNone;
  return a.s_addr;
}

char* QF_STDCALL ws_inet_ntoa(ws::in_addr in) {
  thread_local char text[16];
  const auto* b = reinterpret_cast<const unsigned char*>(&in.s_addr);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

namespace {
struct HostStore {
  ws::hostent entry{};
  std::string name;
  std::vector<std::uint32_t> addrs;
  std::vector<char*> addrPtrs;
  char* noAliases[1] = {nullptr};
};
}  // namespace

ws::hostent* QF_STDCALL ws_gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  if (name == nullptr) {
    SetLastError(ws::WSAEFAULT);
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(name, nullptr, &hints, &res);
  if (rc != 0) {
    switch (rc) {
      case EAI_AGAIN: SetLastError(ws::WSATRY_AGAIN); break;
      case EAI_FAIL: SetLastError(ws::WSANO_RECOVERY); break;
#ifdef EAI_NODATA
      case EAI_NODATA: SetLastError(ws::WSANO_DATA); break;
#endif
#ifdef EAI_ADDRFAMILY
      case EAI_ADDRFAMILY: SetLastError(ws::WSANO_DATA); break;
#endif
      default: SetLastError(ws::WSAHOST_NOT_FOUND); break;
    }
    return nullptr;
  }
  thread_local HostStore store;
  store.name = name;
  store.addrs.clear();
  for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
    if (p->ai_family != AF_INET || p->ai_addr == nullptr) continue;
    std::uint32_t a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (std::uint32_t x : store.addrs) seen = seen || x == a;
    if (!seen) store.addrs.push_back(a);
  }
  ::freeaddrinfo(res);
  if (store.addrs.empty()) {
    SetLastError(ws::WSANO_DATA);
    return nullptr;
  }
  store.addrPtrs.clear();
  for (std::uint32_t& a : store.addrs) store.addrPtrs.push_back(reinterpret_cast<char*>(&a));
  store.addrPtrs.push_back(nullptr);
  store.entry.h_name = store.name.data();
  store.entry.h_aliases = store.noAliases;
  store.entry.h_addrtype = kAfInet;
  store.entry.h_length = 4;
  store.entry.h_addr_list = store.addrPtrs.data();
  return &store.entry;
}

}  // namespace plat::posix::wsock
