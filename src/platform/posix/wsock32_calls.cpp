// POSIX Winsock: the socket calls (socket, bind, listen, accept, connect, send,
// recv, closesocket, ioctlsocket, getsockname, shutdown, getsockopt for SO_ERROR),
// the start-up calls, WSAAsyncSelect
// and the export table that the binding looks functions up in by name.
#include "platform/posix/wsock32_internal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/wsock32.h"

namespace plat::posix::wsock {

// Defined in wsock32_names.cpp.
std::uint16_t QF_STDCALL ws_htons(std::uint16_t v);
std::uint32_t QF_STDCALL ws_inet_addr(const char* cp);
char* QF_STDCALL ws_inet_ntoa(ws::in_addr in);
ws::hostent* QF_STDCALL ws_gethostbyname(const char* name);
int QF_STDCALL ws_getaddrinfo(const char* node, const char* service, const ws::addrinfo* hints,
                              ws::addrinfo** res);
void QF_STDCALL ws_freeaddrinfo(ws::addrinfo* ai);

namespace {

// A registered socket or WSAENOTSOCK (WSANOTINITIALISED before start-up).
bool Known(ws::TSocket s, SocketInfo* info) {
  if (!Started()) return false;
  if (!Lookup(s, info)) {
    SetLastError(ws::WSAENOTSOCK);
    return false;
  }
  return true;
}

// A Winsock address record (IPv4, or IPv6 for sockets of that family) as the
// system's. The record's family must be the socket's.
bool ToPosix(const void* rec, std::int32_t len, int family, sockaddr_storage* out,
             socklen_t* outLen) {
  const auto* a4 = static_cast<const ws::sockaddr_in*>(rec);
  if (rec == nullptr || len < static_cast<std::int32_t>(sizeof(ws::sockaddr_in))) {
    SetLastError(ws::WSAEFAULT);
    return false;
  }
  std::memset(out, 0, sizeof *out);
  if (a4->sin_family == kAfInet && family == kAfInet) {
    auto* p = reinterpret_cast<sockaddr_in*>(out);
    p->sin_family = AF_INET;
    p->sin_port = a4->sin_port;
    p->sin_addr.s_addr = a4->sin_addr.s_addr;
    *outLen = sizeof(sockaddr_in);
    return true;
  }
  if (a4->sin_family == kAfInet6 && family == kAfInet6) {
    if (len < static_cast<std::int32_t>(sizeof(ws::sockaddr_in6))) {
      SetLastError(ws::WSAEFAULT);
      return false;
    }
    const auto* a6 = static_cast<const ws::sockaddr_in6*>(rec);
    auto* p = reinterpret_cast<sockaddr_in6*>(out);
    p->sin6_family = AF_INET6;
    p->sin6_port = a6->sin6_port;
    p->sin6_flowinfo = a6->sin6_flowinfo;
    std::memcpy(&p->sin6_addr, a6->sin6_addr.s6_bytes, 16);
    p->sin6_scope_id = a6->sin6_scope_id;
    *outLen = sizeof(sockaddr_in6);
    return true;
  }
  SetLastError(ws::WSAEAFNOSUPPORT);
  return false;
}

// The room a caller's record must have for an address of the socket's family.
std::int32_t RecordSize(int family) {
  return family == kAfInet6 ? static_cast<std::int32_t>(sizeof(ws::sockaddr_in6))
                            : static_cast<std::int32_t>(sizeof(ws::sockaddr_in));
}

// The system's address as a Winsock record; returns the record's length.
std::int32_t FromPosix(const sockaddr_storage& in, void* rec) {
  if (in.ss_family == AF_INET6) {
    const auto& p = reinterpret_cast<const sockaddr_in6&>(in);
    auto* out = static_cast<ws::sockaddr_in6*>(rec);
    std::memset(out, 0, sizeof *out);
    out->sin6_family = static_cast<std::int16_t>(kAfInet6);
    out->sin6_port = p.sin6_port;
    out->sin6_flowinfo = p.sin6_flowinfo;
    std::memcpy(out->sin6_addr.s6_bytes, &p.sin6_addr, 16);
    out->sin6_scope_id = p.sin6_scope_id;
    return static_cast<std::int32_t>(sizeof *out);
  }
  const auto& p = reinterpret_cast<const sockaddr_in&>(in);
  auto* out = static_cast<ws::sockaddr_in*>(rec);
  std::memset(out, 0, sizeof *out);
  out->sin_family = static_cast<std::int16_t>(kAfInet);
  out->sin_port = p.sin_port;
  out->sin_addr.s_addr = p.sin_addr.s_addr;
  return static_cast<std::int32_t>(sizeof *out);
}

// The buffer of a send or recv: WSAEFAULT for a negative length, or none at all
// for a length above zero.
bool BufferUsable(const char* buf, int len) {
  if (len >= 0 && (buf != nullptr || len == 0)) return true;
  SetLastError(ws::WSAEFAULT);
  return false;
}

// Every descriptor handed out (made or accepted): a send to a peer that went away
// gives an error, never SIGPIPE (each send also asks MSG_NOSIGNAL).
void NoSigPipe(int fd) {
#ifdef SO_NOSIGPIPE
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#else
  (void)fd;
#endif
}

// A non-blocking connect of a socket that gets no FD_CONNECT notification is
// settled by the next call that needs the connection.
void SettleConnect(ws::TSocket s, SocketInfo& i) {
  if (!i.connecting || (i.wnd != 0 && (i.mask & ws::FD_CONNECT))) return;
  pollfd p{i.fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(i.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  i.connecting = false;
  i.connected = err == 0;
  bool ok = i.connected;
  Update(s, [ok](SocketInfo& x) {
    x.connecting = false;
    x.connected = ok;
  });
}

bool SetNonBlocking(int fd, bool on) {
  int fl = ::fcntl(fd, F_GETFL, 0);
  if (fl < 0) return false;
  fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, fl) == 0;
}

// socket of wsock32 (IPv4 only, as Winsock 1.1) and of ws2_32 (IPv4 and IPv6).
ws::TSocket MakeSocket(int af, int type, int protocol, bool ipv6) {
  if (!Started()) return ws::INVALID_SOCKET;
  if (af != kAfInet && !(ipv6 && af == kAfInet6)) {
    SetLastError(ws::WSAEAFNOSUPPORT);
    return ws::INVALID_SOCKET;
  }
  if (type != kSockStream) {
    SetLastError(ws::WSAESOCKTNOSUPPORT);
    return ws::INVALID_SOCKET;
  }
  if (protocol != 0 && protocol != kIpprotoTcp) {
    SetLastError(ws::WSAEPROTONOSUPPORT);
    return ws::INVALID_SOCKET;
  }
  int fd = ::socket(af == kAfInet6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    FailErrno();
    return ws::INVALID_SOCKET;
  }
  NoSigPipe(fd);
  SocketInfo info{fd};
  info.family = af;
  Register(fd, info);
  return static_cast<ws::TSocket>(fd);
}

ws::TSocket QF_STDCALL ws_socket(int af, int type, int protocol) {
  return MakeSocket(af, type, protocol, false);
}

ws::TSocket QF_STDCALL ws2_socket(int af, int type, int protocol) {
  return MakeSocket(af, type, protocol, true);
}

int QF_STDCALL ws_bind(ws::TSocket s, const ws::sockaddr_in* addr, std::int32_t len) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  sockaddr_storage a;
  socklen_t alen = 0;
  if (!ToPosix(addr, len, i.family, &a, &alen)) return ws::SOCKET_ERROR;
  // Windows lets a listener take a port whose old connections still linger in
  // TIME_WAIT; on POSIX that needs SO_REUSEADDR (two listeners still conflict).
  int one = 1;
  ::setsockopt(i.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(i.fd, reinterpret_cast<sockaddr*>(&a), alen) != 0) return FailErrno();
  return 0;
}

int QF_STDCALL ws_listen(ws::TSocket s, int backlog) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (::listen(i.fd, backlog) != 0) return FailErrno();
  Update(s, [](SocketInfo& x) {
    x.listening = true;
    x.acceptArmed = true;
  });
  return 0;
}

ws::TSocket QF_STDCALL ws_accept(ws::TSocket s, ws::sockaddr_in* addr, std::int32_t* addrlen) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::INVALID_SOCKET;
  if (!i.listening) {
    SetLastError(ws::WSAEINVAL);
    return ws::INVALID_SOCKET;
  }
  if (addr != nullptr && (addrlen == nullptr || *addrlen < RecordSize(i.family))) {
    SetLastError(ws::WSAEFAULT);
    return ws::INVALID_SOCKET;
  }
  sockaddr_storage peer{};
  socklen_t plen = sizeof peer;
  int fd;
  do {
    fd = ::accept4(i.fd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !i.nonblocking);
  // accept re-enables FD_ACCEPT, whether or not a connection was there.
  Update(s, [](SocketInfo& x) { x.acceptArmed = true; });
  if (fd < 0) {
    FailErrno();
    return ws::INVALID_SOCKET;
  }
  NoSigPipe(fd);
  // The accepted socket has the listener's properties: its mode and its
  // notification target, with WRITE due at once since it can take data.
  SocketInfo n;
  n.fd = fd;
  n.family = i.family;
  n.connected = true;
  n.nonblocking = i.nonblocking;
  n.wnd = i.wnd;
  n.msg = i.msg;
  n.mask = i.mask;
  n.writeArmed = true;
  if (n.nonblocking) SetNonBlocking(fd, true);
  Register(fd, n);
  if (addr != nullptr) *addrlen = FromPosix(peer, addr);
  return static_cast<ws::TSocket>(fd);
}

int QF_STDCALL ws_connect(ws::TSocket s, const ws::sockaddr_in* addr, std::int32_t len) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (i.connecting) {
    SetLastError(ws::WSAEALREADY);
    return ws::SOCKET_ERROR;
  }
  if (i.connected) {
    SetLastError(ws::WSAEISCONN);
    return ws::SOCKET_ERROR;
  }
  sockaddr_storage a;
  socklen_t alen = 0;
  if (!ToPosix(addr, len, i.family, &a, &alen)) return ws::SOCKET_ERROR;
  int rc;
  do {
    rc = ::connect(i.fd, reinterpret_cast<sockaddr*>(&a), alen);
  } while (rc != 0 && errno == EINTR && !i.nonblocking);
  if (rc == 0 && !i.nonblocking) {
    Update(s, [](SocketInfo& x) { x.connected = true; });
    return 0;
  }
  if (rc == 0 || errno == EINPROGRESS || errno == EAGAIN) {
    // Non-blocking: Winsock always answers "would block" and reports the outcome
    // with FD_CONNECT (also when the connection was made at once).
    Update(s, [](SocketInfo& x) { x.connecting = true; });
    SetLastError(ws::WSAEWOULDBLOCK);
    return ws::SOCKET_ERROR;
  }
  return FailErrno();
}

int QF_STDCALL ws_send(ws::TSocket s, const char* buf, int len, int flags) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (!BufferUsable(buf, len)) return ws::SOCKET_ERROR;
  SettleConnect(s, i);
  if (i.resetError != 0) {
    SetLastError(i.resetError);
    return ws::SOCKET_ERROR;
  }
  if (i.connecting || !i.connected) {
    SetLastError(i.connecting ? ws::WSAEWOULDBLOCK : ws::WSAENOTCONN);
    return ws::SOCKET_ERROR;
  }
  if (i.sendShut) {
    SetLastError(ws::WSAESHUTDOWN);
    return ws::SOCKET_ERROR;
  }
  ssize_t n;
  do {
    // MSG_NOSIGNAL: a peer that went away gives an error, never SIGPIPE.
    n = ::send(i.fd, buf, static_cast<size_t>(len), (flags & MSG_OOB) | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK)
      Update(s, [](SocketInfo& x) { x.writeArmed = true; });  // FD_WRITE once writable
    if (err == ECONNRESET || err == EPIPE)
      Update(s, [](SocketInfo& x) { x.resetError = ws::WSAECONNRESET; });
    errno = err;
    return FailErrno();
  }
  return static_cast<int>(n);
}

int QF_STDCALL ws_recv(ws::TSocket s, char* buf, int len, int flags) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (!BufferUsable(buf, len)) return ws::SOCKET_ERROR;
  SettleConnect(s, i);
  if (i.listening || (!i.connected && !i.connecting)) {
    SetLastError(ws::WSAENOTCONN);
    return ws::SOCKET_ERROR;
  }
  if (i.connecting) {
    SetLastError(ws::WSAEWOULDBLOCK);
    return ws::SOCKET_ERROR;
  }
  if (i.resetError != 0) {
    SetLastError(i.resetError);
    return ws::SOCKET_ERROR;
  }
  int pflags = 0;
  if (flags & 1) pflags |= MSG_OOB;   // Winsock MSG_OOB
  if (flags & 2) pflags |= MSG_PEEK;  // Winsock MSG_PEEK
  ssize_t n;
  do {
    n = ::recv(i.fd, buf, static_cast<size_t>(len), pflags);
  } while (n < 0 && errno == EINTR);
  // recv re-enables FD_READ (and FD_OOB): posted again while data remains.
  const int err = errno;
  Update(s, [n, err](SocketInfo& x) {
    x.readArmed = true;
    x.oobArmed = true;
    if (n < 0 && err == ECONNRESET) x.resetError = ws::WSAECONNRESET;
  });
  errno = err;
  if (n < 0) return FailErrno();
  return static_cast<int>(n);
}

int QF_STDCALL ws_closesocket(ws::TSocket s) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  Unregister(s);
  if (::close(i.fd) != 0 && errno != EINTR) return FailErrno();
  return 0;
}

int QF_STDCALL ws_ioctlsocket(ws::TSocket s, std::int32_t cmd, std::uint32_t* argp) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (argp == nullptr) {
    SetLastError(ws::WSAEFAULT);
    return ws::SOCKET_ERROR;
  }
  if (cmd == kFionbio) {
    bool on = *argp != 0;
    // As in Winsock: notifications keep a socket non-blocking until they are off.
    if (!on && i.mask != 0) {
      SetLastError(ws::WSAEINVAL);
      return ws::SOCKET_ERROR;
    }
    if (!SetNonBlocking(i.fd, on)) return FailErrno();
    Update(s, [on](SocketInfo& x) { x.nonblocking = on; });
    return 0;
  }
  if (cmd == kFionread) {
    int n = 0;
    if (::ioctl(i.fd, FIONREAD, &n) != 0) return FailErrno();
    *argp = static_cast<std::uint32_t>(n);
    return 0;
  }
  SetLastError(ws::WSAEINVAL);
  return ws::SOCKET_ERROR;
}

int QF_STDCALL ws_getsockname(ws::TSocket s, ws::sockaddr_in* addr, std::int32_t* len) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (addr == nullptr || len == nullptr || *len < RecordSize(i.family)) {
    SetLastError(ws::WSAEFAULT);
    return ws::SOCKET_ERROR;
  }
  sockaddr_storage a{};
  socklen_t alen = sizeof a;
  if (::getsockname(i.fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0) return FailErrno();
  *len = FromPosix(a, addr);
  return 0;
}

int QF_STDCALL ws_shutdown(ws::TSocket s, int how) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  int native;
  switch (how) {
    case ws::SD_RECEIVE: native = SHUT_RD; break;
    case ws::SD_SEND: native = SHUT_WR; break;
    case ws::SD_BOTH: native = SHUT_RDWR; break;
    default:
      SetLastError(ws::WSAEINVAL);
      return ws::SOCKET_ERROR;
  }
  SettleConnect(s, i);
  if (i.listening || !i.connected) {
    SetLastError(ws::WSAENOTCONN);
    return ws::SOCKET_ERROR;
  }
  if (::shutdown(i.fd, native) != 0) return FailErrno();
  if (how != ws::SD_RECEIVE) Update(s, [](SocketInfo& x) { x.sendShut = true; });
  return 0;
}

// Only the one option the sockets set: TCP_NODELAY (an int, 0 or not).
int QF_STDCALL ws_setsockopt(ws::TSocket s, int level, int optname, const char* optval,
                             std::int32_t optlen) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (optval == nullptr || optlen < static_cast<std::int32_t>(sizeof(int))) {
    SetLastError(ws::WSAEFAULT);
    return ws::SOCKET_ERROR;
  }
  if (level != kIpprotoTcp || optname != kTcpNoDelay) {
    SetLastError(ws::WSAENOPROTOOPT);
    return ws::SOCKET_ERROR;
  }
  int on = 0;
  std::memcpy(&on, optval, sizeof on);
  on = on != 0;
  if (::setsockopt(i.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return FailErrno();
  return 0;
}

// Only the one option the sockets ask for: SO_ERROR, the pending error. A reset
// that this module has seen stays the answer (as for recv and send); otherwise the
// system's pending error, which reading clears, as in Winsock.
int QF_STDCALL ws_getsockopt(ws::TSocket s, int level, int optname, char* optval,
                             std::int32_t* optlen) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (optval == nullptr || optlen == nullptr || *optlen < static_cast<std::int32_t>(sizeof(int))) {
    SetLastError(ws::WSAEFAULT);
    return ws::SOCKET_ERROR;
  }
  if (level != kSolSocket || optname != kSoError) {
    SetLastError(ws::WSAENOPROTOOPT);
    return ws::SOCKET_ERROR;
  }
  int code = i.resetError;
  if (code == 0) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(i.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return FailErrno();
    code = err == 0 ? 0 : FromErrno(err);
  }
  std::memcpy(optval, &code, sizeof code);
  *optlen = static_cast<std::int32_t>(sizeof code);
  return 0;
}

int QF_STDCALL ws_WSAAsyncSelect(ws::TSocket s, plat::WindowHandle wnd, std::uint32_t msg,
                                 std::int32_t mask) {
  SocketInfo i;
  if (!Known(s, &i)) return ws::SOCKET_ERROR;
  if (mask != 0 && wnd == 0) {
    SetLastError(ws::WSAEINVAL);
    return ws::SOCKET_ERROR;
  }
  if (mask != 0) JoinPump();
  // Asking for notifications makes the socket non-blocking (also with mask 0).
  if (!i.nonblocking && !SetNonBlocking(i.fd, true)) return FailErrno();
  Update(s, [&](SocketInfo& x) {
    x.nonblocking = true;
    x.wnd = wnd;
    x.msg = msg;
    x.mask = mask;
    // A new selection reports the present state again: data waiting, a pending
    // connection, and a connected socket that can take data.
    x.readArmed = true;
    x.acceptArmed = true;
    x.oobArmed = true;
    x.writeArmed = x.connected;
  });
  return 0;
}

int QF_STDCALL ws_WSAStartup(std::uint16_t version, ws::WSADATA* data) {
  if (data == nullptr) return ws::WSAEFAULT;
  std::uint8_t major = static_cast<std::uint8_t>(version & 0xFF);
  std::uint8_t minor = static_cast<std::uint8_t>(version >> 8);
  if (major < 1 || (major == 1 && minor < 1)) return ws::WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof *data);
  data->wVersion = 0x0101;
  data->wHighVersion = 0x0101;
  std::strncpy(data->szDescription, "QuorinFTP Winsock 1.1 over POSIX sockets",
               ws::WSADESCRIPTION_LEN);
  std::strncpy(data->szSystemStatus, "Running", ws::WSASYS_STATUS_LEN);
  data->iMaxSockets = 32767;
  data->iMaxUdpDg = 65467;
  return Startup();
}

int QF_STDCALL ws_WSACleanup() { return Cleanup(); }

int QF_STDCALL ws_WSAGetLastError() { return LastError(); }

// Blocking calls here are plain system calls on the one thread, so there is never
// a blocking call that another piece of code could interrupt: Winsock's answer for
// that case is WSAEINVAL.
int QF_STDCALL ws_WSACancelBlockingCall() {
  if (!Started()) return ws::SOCKET_ERROR;
  SetLastError(ws::WSAEINVAL);
  return ws::SOCKET_ERROR;
}

plat::ModuleExports BuildExports() {
  plat::ModuleExports e;
  auto& f = e.functions;
  f["accept"] = reinterpret_cast<void*>(&ws_accept);
  f["bind"] = reinterpret_cast<void*>(&ws_bind);
  f["closesocket"] = reinterpret_cast<void*>(&ws_closesocket);
  f["connect"] = reinterpret_cast<void*>(&ws_connect);
  f["ioctlsocket"] = reinterpret_cast<void*>(&ws_ioctlsocket);
  f["getsockname"] = reinterpret_cast<void*>(&ws_getsockname);
  f["htons"] = reinterpret_cast<void*>(&ws_htons);
  f["inet_addr"] = reinterpret_cast<void*>(&ws_inet_addr);
  f["inet_ntoa"] = reinterpret_cast<void*>(&ws_inet_ntoa);
  f["listen"] = reinterpret_cast<void*>(&ws_listen);
  f["recv"] = reinterpret_cast<void*>(&ws_recv);
  f["send"] = reinterpret_cast<void*>(&ws_send);
  f["socket"] = reinterpret_cast<void*>(&ws_socket);
  f["gethostbyname"] = reinterpret_cast<void*>(&ws_gethostbyname);
  f["WSAStartup"] = reinterpret_cast<void*>(&ws_WSAStartup);
  f["WSACleanup"] = reinterpret_cast<void*>(&ws_WSACleanup);
  f["WSAGetLastError"] = reinterpret_cast<void*>(&ws_WSAGetLastError);
  f["WSACancelBlockingCall"] = reinterpret_cast<void*>(&ws_WSACancelBlockingCall);
  f["WSAAsyncSelect"] = reinterpret_cast<void*>(&ws_WSAAsyncSelect);
  f["shutdown"] = reinterpret_cast<void*>(&ws_shutdown);
  f["getsockopt"] = reinterpret_cast<void*>(&ws_getsockopt);
  f["setsockopt"] = reinterpret_cast<void*>(&ws_setsockopt);
  return e;
}

plat::ModuleExports BuildWs2Exports() {
  plat::ModuleExports e = BuildExports();
  e.functions["socket"] = reinterpret_cast<void*>(&ws2_socket);
  e.functions["getaddrinfo"] = reinterpret_cast<void*>(&ws_getaddrinfo);
  e.functions["freeaddrinfo"] = reinterpret_cast<void*>(&ws_freeaddrinfo);
  return e;
}

}  // namespace
}  // namespace plat::posix::wsock

namespace plat::posix {

const plat::ModuleExports& Wsock32Exports() {
  static const plat::ModuleExports exports = wsock::BuildExports();
  return exports;
}

const plat::ModuleExports& Ws2_32Exports() {
  static const plat::ModuleExports exports = wsock::BuildWs2Exports();
  return exports;
}

}  // namespace plat::posix
