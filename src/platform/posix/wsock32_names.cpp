// POSIX Winsock: byte order, dotted addresses and host names (htons, inet_addr,
// inet_ntoa, gethostbyname, and ws2_32's getaddrinfo/freeaddrinfo). Results that Winsock keeps per thread are kept in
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

namespace {

// The system's resolver error as Winsock's.
int FromEai(int rc) {
  switch (rc) {
    case EAI_AGAIN: return ws::WSATRY_AGAIN;
    case EAI_FAIL: return ws::WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return ws::WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return ws::WSANO_DATA;
#endif
    case EAI_FAMILY: return ws::WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return ws::WSAESOCKTNOSUPPORT;
    case EAI_MEMORY: return ws::WSAENOBUFS;
    case EAI_BADFLAGS: return ws::WSAEINVAL;
    default: return ws::WSAHOST_NOT_FOUND;
  }
}

// One getaddrinfo result with its address record, freed as a whole.
struct AddrNode {
  ws::addrinfo ai;
  ws::sockaddr_in6 rec;  // room for either family
};

}  // namespace

// Winsock 2's getaddrinfo over the system's: stream results of families IPv4 and
// IPv6 only, in the system's order, as Winsock records (Winsock's family numbers).
int QF_STDCALL ws_getaddrinfo(const char* node, const char* service, const ws::addrinfo* hints,
                              ws::addrinfo** res) {
  if (res == nullptr) return ws::WSAEFAULT;
  *res = nullptr;
  if (!Started()) return ws::WSANOTINITIALISED;
  if (node == nullptr && service == nullptr) return ws::WSAHOST_NOT_FOUND;
  addrinfo h{};
  h.ai_socktype = SOCK_STREAM;
  if (hints != nullptr) {
    if (hints->ai_family == kAfInet) h.ai_family = AF_INET;
    else if (hints->ai_family == kAfInet6) h.ai_family = AF_INET6;
    else if (hints->ai_family == kAfUnspec) h.ai_family = AF_UNSPEC;
    else return ws::WSAEAFNOSUPPORT;
    if (hints->ai_flags & kAiNumericHost) h.ai_flags |= AI_NUMERICHOST;
  }
  addrinfo* sys = nullptr;
  const int rc = ::getaddrinfo(node, service, &h, &sys);
  if (rc != 0) return FromEai(rc);
  ws::addrinfo* first = nullptr;
  ws::addrinfo** tail = &first;
  for (addrinfo* p = sys; p != nullptr; p = p->ai_next) {
    if (p->ai_addr == nullptr || (p->ai_family != AF_INET && p->ai_family != AF_INET6)) continue;
    auto* n = new AddrNode{};
    n->ai.ai_socktype = kSockStream;
    n->ai.ai_protocol = kIpprotoTcp;
    n->ai.ai_addr = reinterpret_cast<ws::sockaddr*>(&n->rec);
    if (p->ai_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
      auto* r = reinterpret_cast<ws::sockaddr_in*>(&n->rec);
      r->sin_family = static_cast<std::int16_t>(kAfInet);
      r->sin_port = a->sin_port;
      r->sin_addr.s_addr = a->sin_addr.s_addr;
      n->ai.ai_family = kAfInet;
      n->ai.ai_addrlen = sizeof(ws::sockaddr_in);
    } else {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(p->ai_addr);
      n->rec.sin6_family = static_cast<std::int16_t>(kAfInet6);
      n->rec.sin6_port = a->sin6_port;
      n->rec.sin6_flowinfo = a->sin6_flowinfo;
      std::memcpy(n->rec.sin6_addr.s6_bytes, &a->sin6_addr, 16);
      n->rec.sin6_scope_id = a->sin6_scope_id;
      n->ai.ai_family = kAfInet6;
      n->ai.ai_addrlen = sizeof(ws::sockaddr_in6);
    }
    *tail = &n->ai;
    tail = &n->ai.ai_next;
  }
  ::freeaddrinfo(sys);
  if (first == nullptr) return ws::WSANO_DATA;
  *res = first;
  return 0;
}

void QF_STDCALL ws_freeaddrinfo(ws::addrinfo* ai) {
  while (ai != nullptr) {
    ws::addrinfo* next = ai->ai_next;
    delete reinterpret_cast<AddrNode*>(ai);  // ai is the node's first member
    ai = next;
  }
}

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
    const int code = FromEai(rc);
    // Winsock 1.1's gethostbyname knows only the resolver's own four codes.
    SetLastError(code == ws::WSATRY_AGAIN || code == ws::WSANO_RECOVERY || code == ws::WSANO_DATA
                     ? code
                     : ws::WSAHOST_NOT_FOUND);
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
