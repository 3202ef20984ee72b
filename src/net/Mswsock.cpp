// TmsWinsock: loading and starting Winsock, the by-name look-up of every bound
// function, error texts and host/address conversion.
#include "net/Mswsock.h"

#include <cstring>
#include <map>

#include "net/WinsockErrorTexts.h"
#include "platform/modules.h"

// Loads wsock32.dll, then ws2_32.dll once the first has started, and calls their functions through
// pointers looked up by name. The destructor takes both down in reverse order, so the object must
// outlive the sockets used through it. The look-up helpers either throw or return a non-null
// pointer, which lets the one-line wrappers call it without a test. Host look-ups are built on
// those wrappers and turn failures into EWinsockError through RaiseError and ErrorText. The two
// module handles are the state they share: zero means absent, and decides which path a call takes.
TmsWinsock* msWinsock = nullptr;

namespace {

// Host texts are copied into 128-byte buffers for Winsock, as the look-up calls
// take NUL-terminated text; longer names cannot be passed on.
constexpr std::size_t kNameBufferSize = 128;

// The scan stops at room, so a field filled to its last byte without a NUL is not read past its
// end. A text of 256 characters comes back as 255.
std::string CutShortString(const char* text, std::size_t room) {
  std::size_t n = strnlen(text, room);
  if (n > 255) n = 255;
  return std::string(text, n);
}

}  // namespace

TmsWinsock::TmsWinsock(std::uint16_t Version) {
  ws::WSADATA data;
  std::memset(&data, 0, sizeof data);
  LoadWinsock();
  // Without the library the object still exists: every later call says so.
  if (!IsLoaded()) return;
  // Starts as a failure, and a throw from the look-up of WSAStartup is folded into the same value,
  // so one test below covers both cases.
  int rc = -1;
  try {
    rc = WSAStartup(Version, &data);
  } catch (...) {
    rc = -1;
  }
  if (rc != 0) {
    // The partly built object is taken down again: clean-up, library freed.
    try {
      WSACleanup();
    } catch (...) {
    }
    // The destructor does not run for an object whose constructor throws, so the library has to be
    // released here.
    UnloadWinsock();
    throw EWinsockError("Invalid winsock version");
  }
  WinsockVersion = data.wVersion;
  HighVersion = data.wHighVersion;
  Description = CutShortString(data.szDescription, sizeof data.szDescription);
  SystemStatus = CutShortString(data.szSystemStatus, sizeof data.szSystemStatus);
  MaxSockets = data.iMaxSockets;
  MaxUdpDg = data.iMaxUdpDg;
  // Comes last, so a non-zero Ws2Handle implies that wsock32.dll is loaded and started.
  LoadWinsock2();
}

TmsWinsock::~TmsWinsock() {
  UnloadWinsock2();
  if (!IsLoaded()) return;
  // WSACleanup throws when its look-up fails, and an exception leaving a destructor would end the
  // program.
  try {
    WSACleanup();
  } catch (...) {
    // A library without WSACleanup is still freed.
  }
  UnloadWinsock();
}

void TmsWinsock::LoadWinsock() {
  // The platform loader keeps the critical-error box away while loading.
  LibHandle = plat::LoadLibrary("wsock32.dll");
}

// Clearing the handle makes a second call do nothing and lets later bound calls report "Winsock
// not loaded" instead of using a freed module.
void TmsWinsock::UnloadWinsock() {
  if (LibHandle != 0) plat::FreeLibrary(LibHandle);
  LibHandle = 0;
}

void TmsWinsock::LoadWinsock2() {
  // Winsock 2 has its own start-up count; a library that lacks it or does not
  // start is given up again, and the sockets stay with IPv4.
  Ws2Handle = plat::LoadLibrary("ws2_32.dll");
  if (Ws2Handle == 0) return;
  auto startup = reinterpret_cast<ws::WSAStartup_fn>(plat::GetProcAddress(Ws2Handle, "WSAStartup"));
  ws::WSADATA data;
  std::memset(&data, 0, sizeof data);
  // 0x0202 asks for version 2.2. A failed start adds nothing to the start-up count, so the library
  // is freed without a WSACleanup.
  if (startup == nullptr || startup(0x0202, &data) != 0) {
    plat::FreeLibrary(Ws2Handle);
    Ws2Handle = 0;
  }
}

void TmsWinsock::UnloadWinsock2() {
  if (Ws2Handle == 0) return;
  // Looked up directly, not through GetWs2Proc, because that would throw on a missing function,
  // and this runs inside the destructor.
  auto cleanup = reinterpret_cast<ws::WSACleanup_fn>(plat::GetProcAddress(Ws2Handle, "WSACleanup"));
  if (cleanup != nullptr) cleanup();
  plat::FreeLibrary(Ws2Handle);
  Ws2Handle = 0;
}

void* TmsWinsock::GetWs2Proc(const char* Name) {
  if (!IsLoaded()) throw EWinsockError("Winsock not loaded");
  // Tested before the look-up so that a system without Winsock 2 reports an unsupported address
  // family, not a missing function.
  if (!HasWinsock2()) RaiseError(ws::WSAEAFNOSUPPORT);
  void* p = plat::GetProcAddress(Ws2Handle, Name);
  if (p == nullptr) throw EWinsockError(std::string("Function ") + Name + " not found");
  return p;
}

void* TmsWinsock::GetWinsockProc(const char* Name) {
  if (!IsLoaded()) throw EWinsockError("Winsock not loaded");
  void* p = plat::GetProcAddress(LibHandle, Name);
  if (p == nullptr) throw EWinsockError(std::string("Function ") + Name + " not found");
  return p;
}

// Each bound method looks its function up anew; nothing is cached.
#define QF_WS_PROC(name) reinterpret_cast<ws::name##_fn>(GetWinsockProc(#name))

ws::TSocket TmsWinsock::accept(ws::TSocket s, ws::sockaddr_in* addr, std::int32_t* addrlen) {
  return QF_WS_PROC(accept)(s, addr, addrlen);
}
int TmsWinsock::bind(ws::TSocket s, const ws::sockaddr_in* addr, std::int32_t namelen) {
  return QF_WS_PROC(bind)(s, addr, namelen);
}
int TmsWinsock::closesocket(ws::TSocket s) { return QF_WS_PROC(closesocket)(s); }
int TmsWinsock::connect(ws::TSocket s, const ws::sockaddr_in* addr, std::int32_t namelen) {
  return QF_WS_PROC(connect)(s, addr, namelen);
}
int TmsWinsock::ioctlsocket(ws::TSocket s, std::int32_t cmd, std::uint32_t* argp) {
  return QF_WS_PROC(ioctlsocket)(s, cmd, argp);
}
int TmsWinsock::getsockname(ws::TSocket s, ws::sockaddr_in* addr, std::int32_t* namelen) {
  return QF_WS_PROC(getsockname)(s, addr, namelen);
}
std::uint16_t TmsWinsock::htons(std::uint16_t hostshort) {
  return QF_WS_PROC(htons)(hostshort);
}
std::uint32_t TmsWinsock::inet_addr(const char* cp) { return QF_WS_PROC(inet_addr)(cp); }
// The text lies in a buffer owned by Winsock that a later call on the same thread may overwrite;
// copy it at once, as ResolveHost does.
char* TmsWinsock::inet_ntoa(ws::in_addr in) { return QF_WS_PROC(inet_ntoa)(in); }
int TmsWinsock::listen(ws::TSocket s, int backlog) { return QF_WS_PROC(listen)(s, backlog); }
int TmsWinsock::recv(ws::TSocket s, char* buf, int len, int flags) {
  return QF_WS_PROC(recv)(s, buf, len, flags);
}
int TmsWinsock::send(ws::TSocket s, const char* buf, int len, int flags) {
  return QF_WS_PROC(send)(s, buf, len, flags);
}
// A handle made by ws2_32.dll is still read, written and closed through the wsock32.dll wrappers;
// only calls that carry an IPv6 record have a second version.
ws::TSocket TmsWinsock::socket(int af, int type, int protocol) {
  // Winsock 1.1 knows IPv4 only: IPv6 sockets come from Winsock 2.
  if (af == ws::AF_INET6)
    return reinterpret_cast<ws::socket_fn>(GetWs2Proc("socket"))(af, type, protocol);
  return QF_WS_PROC(socket)(af, type, protocol);
}
// The result belongs to Winsock: it must not be freed, and is valid only until the thread's next
// Winsock call.
ws::hostent* TmsWinsock::gethostbyname(const char* name) {
  return QF_WS_PROC(gethostbyname)(name);
}
int TmsWinsock::WSAStartup(std::uint16_t wVersionRequired, ws::WSADATA* lpWSAData) {
  return QF_WS_PROC(WSAStartup)(wVersionRequired, lpWSAData);
}
int TmsWinsock::WSACleanup() { return QF_WS_PROC(WSACleanup)(); }
// Read this directly after the call that failed, since another Winsock call can replace the
// thread's code.
int TmsWinsock::WSAGetLastError() { return QF_WS_PROC(WSAGetLastError)(); }
int TmsWinsock::WSACancelBlockingCall() { return QF_WS_PROC(WSACancelBlockingCall)(); }
int TmsWinsock::WSAAsyncSelect(ws::TSocket s, plat::WindowHandle hWnd, std::uint32_t wMsg,
                               std::int32_t lEvent) {
  return QF_WS_PROC(WSAAsyncSelect)(s, hWnd, wMsg, lEvent);
}

int TmsWinsock::shutdown(ws::TSocket s, int how) { return QF_WS_PROC(shutdown)(s, how); }
int TmsWinsock::getsockopt(ws::TSocket s, int level, int optname, char* optval,
                           std::int32_t* optlen) {
  return QF_WS_PROC(getsockopt)(s, level, optname, optval, optlen);
}
int TmsWinsock::setsockopt(ws::TSocket s, int level, int optname, const char* optval,
                           std::int32_t optlen) {
  return QF_WS_PROC(setsockopt)(s, level, optname, optval, optlen);
}

#undef QF_WS_PROC

// The type is given apart from the name because the IPv6 variants differ only in their record
// pointer: accept6 looks up plain "accept" but casts it to accept6_fn.
#define QF_WS2_PROC(type, name) reinterpret_cast<ws::type>(GetWs2Proc(#name))

ws::TSocket TmsWinsock::accept6(ws::TSocket s, ws::sockaddr_in6* addr, std::int32_t* addrlen) {
  return QF_WS2_PROC(accept6_fn, accept)(s, addr, addrlen);
}
int TmsWinsock::bind6(ws::TSocket s, const ws::sockaddr_in6* addr, std::int32_t namelen) {
  return QF_WS2_PROC(bind6_fn, bind)(s, addr, namelen);
}
int TmsWinsock::connect6(ws::TSocket s, const ws::sockaddr_in6* addr, std::int32_t namelen) {
  return QF_WS2_PROC(connect6_fn, connect)(s, addr, namelen);
}
int TmsWinsock::getsockname6(ws::TSocket s, ws::sockaddr_in6* addr, std::int32_t* namelen) {
  return QF_WS2_PROC(getsockname6_fn, getsockname)(s, addr, namelen);
}
int TmsWinsock::getaddrinfo(const char* node, const char* service, const ws::addrinfo* hints,
                            ws::addrinfo** res) {
  return QF_WS2_PROC(getaddrinfo_fn, getaddrinfo)(node, service, hints, res);
}
void TmsWinsock::freeaddrinfo(ws::addrinfo* ai) {
  QF_WS2_PROC(freeaddrinfo_fn, freeaddrinfo)(ai);
}

#undef QF_WS2_PROC

std::string TmsWinsock::ErrorText(int Code) {
  // Where the platform has no resources, the table stands in for them (once).
  static const bool registered = [] {
    // Keys are code plus base, the same sum LoadString is given below; the two must change
    // together.
    std::map<unsigned, std::string> strings;
    for (std::size_t i = 0; i < kWinsockErrorTextCount; ++i)
      strings[kWinsockErrorTexts[i].Code + kWinsockErrorStringBase] = kWinsockErrorTexts[i].Text;
    plat::RegisterResourceStrings(strings);
    return true;
  }();
  (void)registered;
  // Keeps the low 16 bits, so a code of -1 is looked up as 65535, and reads "Winsock error no
  // 65535" if no text exists for it.
  unsigned c = static_cast<unsigned>(Code) & 0xFFFFu;
  std::string text = plat::LoadString(0, c + kWinsockErrorStringBase);
  if (text.empty()) text = "Winsock error no " + std::to_string(c);
  return text;
}

void TmsWinsock::RaiseError(int Code) { throw EWinsockError(ErrorText(Code)); }

std::string TmsWinsock::ResolveHost(const std::string& Name) {
  // A name longer than the look-up buffer is no host that can be found.
  if (Name.size() >= kNameBufferSize) RaiseError(ws::WSAHOST_NOT_FOUND);
  // Zero-filled, and at most 127 bytes are copied in, so the text stays NUL-terminated.
  char buf[kNameBufferSize] = {};
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): buf is zeroed and longer than Name
  std::memcpy(buf, Name.data(), Name.size());
  if (inet_addr(buf) != ws::INADDR_NONE) return Name;
  ws::hostent* h = gethostbyname(buf);
  if (h == nullptr) RaiseError(WSAGetLastError());
  if (h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr)
    RaiseError(ws::WSANO_DATA);  // a name without an address
  ws::in_addr a;
  // Takes the first address only, its four bytes already in network order; ResolveAll is the call
  // that returns the others.
  std::memcpy(&a.s_addr, h->h_addr_list[0], 4);
  const char* dotted = inet_ntoa(a);
  return dotted != nullptr ? std::string(dotted) : std::string();
}

std::uint32_t TmsWinsock::ParseAddress(const std::string& Text) {
  if (Text.size() >= kNameBufferSize) RaiseError(ws::WSAEINVAL);
  char buf[kNameBufferSize] = {};
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): buf is zeroed and longer than Text
  std::memcpy(buf, Text.data(), Text.size());
  std::uint32_t a = inet_addr(buf);
  if (a == ws::INADDR_NONE) {
    // inet_addr leaves the error code alone; a stale 0 would read "no error".
    int code = WSAGetLastError();
    // INADDR_NONE is the only sign of failure here, so a usable code has to be found separately.
    RaiseError(code != 0 ? code : ws::WSAEINVAL);
  }
  return a;
}

std::vector<TmsInetAddress> TmsWinsock::LookUpAll(const std::string& Host, bool NumericOnly) {
  ws::addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // With AI_NUMERICHOST the resolver only parses the text and asks no name server; otherwise both
  // families are requested in one call.
  hints.ai_family = NumericOnly ? ws::AF_INET6 : ws::AF_UNSPEC;
  hints.ai_socktype = ws::SOCK_STREAM;
  hints.ai_protocol = ws::IPPROTO_TCP;
  hints.ai_flags = NumericOnly ? ws::AI_NUMERICHOST : 0;
  ws::addrinfo* res = nullptr;
  const int rc = getaddrinfo(Host.c_str(), nullptr, &hints, &res);
  // Winsock's getaddrinfo returns the error code itself, so WSAGetLastError is not needed, and on
  // failure there is no list to free.
  if (rc != 0) RaiseError(rc);
  std::vector<TmsInetAddress> v4, v6;
  for (const ws::addrinfo* p = res; p != nullptr; p = p->ai_next) {
    if (p->ai_addr == nullptr) continue;
    TmsInetAddress a;
    // The length is checked before the copy, so an entry shorter than its record type is skipped
    // rather than read past its end.
    if (p->ai_family == ws::AF_INET && p->ai_addrlen >= sizeof(ws::sockaddr_in)) {
      ws::sockaddr_in rec;
      std::memcpy(&rec, p->ai_addr, sizeof rec);
      a = TmsInetAddress::FromRecord(rec);
    } else if (p->ai_family == ws::AF_INET6 && p->ai_addrlen >= sizeof(ws::sockaddr_in6)) {
      ws::sockaddr_in6 rec;
      std::memcpy(&rec, p->ai_addr, sizeof rec);
      a = TmsInetAddress::FromRecord(rec);
    } else {
      continue;
    }
    // Each family keeps its own list and drops repeats, the first one staying in place. Results v6
    // A, v4 B, v4 B, v6 C thus end up as B, A, C.
    std::vector<TmsInetAddress>& into = a.IsV4() ? v4 : v6;
    bool seen = false;
    for (const TmsInetAddress& x : into) seen = seen || x == a;
    if (!seen) into.push_back(a);
  }
  // The addresses are copies by now, so the list can go; it must be freed before the RaiseError
  // below, which would otherwise leak it.
  if (res != nullptr) freeaddrinfo(res);
  v4.insert(v4.end(), v6.begin(), v6.end());
  if (v4.empty()) RaiseError(ws::WSANO_DATA);
  return v4;
}

std::vector<TmsInetAddress> TmsWinsock::ResolveAll(const std::string& Host) {
  if (Host.size() >= kNameBufferSize) RaiseError(ws::WSAHOST_NOT_FOUND);
  char buf[kNameBufferSize] = {};
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): buf is zeroed and longer than Host
  std::memcpy(buf, Host.data(), Host.size());
  // A dotted address needs no look-up at all: exactly the Winsock 1.1 path.
  const std::uint32_t dotted = inet_addr(buf);
  if (dotted != ws::INADDR_NONE) return {TmsInetAddress::V4(dotted)};
  // No host name has a colon: such a text is an IPv6 address or nothing.
  if (Host.find(':') != std::string::npos) {
    if (!HasWinsock2()) RaiseError(ws::WSAEAFNOSUPPORT);
    return LookUpAll(Host, true);
  }
  // Both functions must exist, as a list from getaddrinfo could not be released without
  // freeaddrinfo. Testing here selects the older path instead of letting GetWs2Proc throw.
  if (HasWinsock2() && plat::GetProcAddress(Ws2Handle, "getaddrinfo") != nullptr &&
      plat::GetProcAddress(Ws2Handle, "freeaddrinfo") != nullptr)
    return LookUpAll(Host, false);
  ws::hostent* h = gethostbyname(buf);
  if (h == nullptr) RaiseError(WSAGetLastError());
  std::vector<TmsInetAddress> out;
  // The array ends with a null pointer, and a null array counts as empty. Unlike LookUpAll, this
  // path keeps repeated addresses.
  for (char** p = h->h_addr_list; p != nullptr && *p != nullptr; ++p) {
    std::uint32_t a;
    std::memcpy(&a, *p, 4);
    out.push_back(TmsInetAddress::V4(a));
  }
  // Callers can rely on at least one address in a returned list.
  if (out.empty()) RaiseError(ws::WSANO_DATA);
  return out;
}
