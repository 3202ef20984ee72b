// TmsWinsock: loading and starting Winsock, the by-name look-up of every bound
// function, error texts and host/address conversion.
#include "net/Mswsock.h"

#include <cstring>
#include <map>

#include "net/WinsockErrorTexts.h"
#include "platform/modules.h"

TmsWinsock* msWinsock = nullptr;

namespace {

// Host texts are copied into 128-byte buffers for Winsock, as the look-up calls
// take NUL-terminated text; longer names cannot be passed on.
constexpr std::size_t kNameBufferSize = 128;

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
    UnloadWinsock();
    throw EWinsockError("Invalid winsock version");
  }
  WinsockVersion = data.wVersion;
  HighVersion = data.wHighVersion;
  Description = CutShortString(data.szDescription, sizeof data.szDescription);
  SystemStatus = CutShortString(data.szSystemStatus, sizeof data.szSystemStatus);
  MaxSockets = data.iMaxSockets;
  MaxUdpDg = data.iMaxUdpDg;
}

TmsWinsock::~TmsWinsock() {
  if (!IsLoaded()) return;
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

void TmsWinsock::UnloadWinsock() {
  if (LibHandle != 0) plat::FreeLibrary(LibHandle);
  LibHandle = 0;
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
char* TmsWinsock::inet_ntoa(ws::in_addr in) { return QF_WS_PROC(inet_ntoa)(in); }
int TmsWinsock::listen(ws::TSocket s, int backlog) { return QF_WS_PROC(listen)(s, backlog); }
int TmsWinsock::recv(ws::TSocket s, char* buf, int len, int flags) {
  return QF_WS_PROC(recv)(s, buf, len, flags);
}
int TmsWinsock::send(ws::TSocket s, const char* buf, int len, int flags) {
  return QF_WS_PROC(send)(s, buf, len, flags);
}
ws::TSocket TmsWinsock::socket(int af, int type, int protocol) {
  return QF_WS_PROC(socket)(af, type, protocol);
}
ws::hostent* TmsWinsock::gethostbyname(const char* name) {
  return QF_WS_PROC(gethostbyname)(name);
}
int TmsWinsock::WSAStartup(std::uint16_t wVersionRequired, ws::WSADATA* lpWSAData) {
  return QF_WS_PROC(WSAStartup)(wVersionRequired, lpWSAData);
}
int TmsWinsock::WSACleanup() { return QF_WS_PROC(WSACleanup)(); }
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

#undef QF_WS_PROC

std::string TmsWinsock::ErrorText(int Code) {
  // Where the platform has no resources, the table stands in for them (once).
  static const bool registered = [] {
    std::map<unsigned, std::string> strings;
    for (std::size_t i = 0; i < kWinsockErrorTextCount; ++i)
      strings[kWinsockErrorTexts[i].Code + kWinsockErrorStringBase] = kWinsockErrorTexts[i].Text;
    plat::RegisterResourceStrings(strings);
    return true;
  }();
  (void)registered;
  unsigned c = static_cast<unsigned>(Code) & 0xFFFFu;
  std::string text = plat::LoadString(0, c + kWinsockErrorStringBase);
  if (text.empty()) text = "Winsock error no " + std::to_string(c);
  return text;
}

void TmsWinsock::RaiseError(int Code) { throw EWinsockError(ErrorText(Code)); }

std::string TmsWinsock::ResolveHost(const std::string& Name) {
  // A name longer than the look-up buffer is no host that can be found.
  if (Name.size() >= kNameBufferSize) RaiseError(ws::WSAHOST_NOT_FOUND);
  char buf[kNameBufferSize] = {};
  std::memcpy(buf, Name.data(), Name.size());
  if (inet_addr(buf) != ws::INADDR_NONE) return Name;
  ws::hostent* h = gethostbyname(buf);
  if (h == nullptr) RaiseError(WSAGetLastError());
  if (h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr)
    RaiseError(ws::WSANO_DATA);  // a name without an address
  ws::in_addr a;
  std::memcpy(&a.s_addr, h->h_addr_list[0], 4);
  const char* dotted = inet_ntoa(a);
  return dotted != nullptr ? std::string(dotted) : std::string();
}

std::uint32_t TmsWinsock::ParseAddress(const std::string& Text) {
  if (Text.size() >= kNameBufferSize) RaiseError(ws::WSAEINVAL);
  char buf[kNameBufferSize] = {};
  std::memcpy(buf, Text.data(), Text.size());
  std::uint32_t a = inet_addr(buf);
  if (a == ws::INADDR_NONE) {
    // inet_addr leaves the error code alone; a stale 0 would read "no error".
    int code = WSAGetLastError();
    RaiseError(code != 0 ? code : ws::WSAEINVAL);
  }
  return a;
}
