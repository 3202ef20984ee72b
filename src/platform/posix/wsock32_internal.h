// Inside the POSIX Winsock: the socket registry, asynchronous notifications and
// the per-thread error code. Only the wsock32*.cpp files include this.
#pragma once
// The Winsock types come first: several of their names are macros in the system
// headers below, and this order keeps both usable (see winsock_types.h).
#include "platform/winsock_types.h"

#include <cstdint>

#include "platform/plat_types.h"

namespace plat::posix::wsock {

// Winsock values whose names the system headers define as macros, under names of
// their own, for use after those headers.
constexpr int kAfInet = ws::AF_INET;
constexpr int kAfInet6 = ws::AF_INET6;
constexpr int kAfUnspec = ws::AF_UNSPEC;
constexpr int kAiNumericHost = ws::AI_NUMERICHOST;
constexpr int kSockStream = ws::SOCK_STREAM;
constexpr int kIpprotoTcp = ws::IPPROTO_TCP;
constexpr std::uint32_t kInaddrNone = ws::INADDR_NONE;
constexpr std::int32_t kFionbio = ws::FIONBIO;
constexpr std::int32_t kFionread = ws::FIONREAD;
constexpr int kSolSocket = ws::SOL_SOCKET;
constexpr int kSoError = ws::SO_ERROR;
constexpr int kTcpNoDelay = ws::TCP_NODELAY;

// The calling thread's last Winsock error (WSAGetLastError).
void SetLastError(int code);
int LastError();
// errno (after a failed socket call) as a Winsock code.
int FromErrno(int err);
// Sets the last error from errno and returns SOCKET_ERROR.
int FailErrno();

// WSAStartup / WSACleanup bookkeeping; false (and WSANOTINITIALISED set) when
// Winsock has not been started.
bool Started();
int Startup();
int Cleanup();

// What the registry knows of one socket. A Winsock handle is the descriptor itself,
// but only descriptors that socket()/accept() made here are accepted as sockets.
struct SocketInfo {
  int fd = -1;
  int family = kAfInet;  // Winsock's number: AF_INET, or AF_INET6 (ws2_32's socket)
  bool nonblocking = false;
  bool listening = false;
  bool connecting = false;  // a non-blocking connect is under way
  bool connected = false;
  // Notification target (WSAAsyncSelect); mask 0: no notifications.
  plat::WindowHandle wnd = 0;
  std::uint32_t msg = 0;
  std::int32_t mask = 0;
  // Re-enabling state: a notification is posted once and then waits for the call
  // that re-enables it (recv for READ and OOB, send that would block for WRITE,
  // accept for ACCEPT). CONNECT and CLOSE come once per connection.
  bool readArmed = true;
  bool writeArmed = false;
  bool acceptArmed = true;
  bool oobArmed = true;
  bool closeReported = false;
  // A connection reset stays reset: every later recv/send fails with this code,
  // as Winsock's do (the system reports the reset to one call only).
  int resetError = 0;
  // shutdown ended the sending side: later sends fail with WSAESHUTDOWN.
  bool sendShut = false;
  // Set by Register, new for each socket: a descriptor number closed and handed
  // out again names another socket.
  std::uint64_t serial = 0;
};

// Registry operations; all take the registry lock themselves.
void Register(int fd, const SocketInfo& info);
bool Lookup(ws::TSocket s, SocketInfo* out);
// Applies `change` to the socket's record under the lock; false when unknown.
template <typename F>
bool Update(ws::TSocket s, F change);
bool UpdateRaw(ws::TSocket s, void (*fn)(SocketInfo&, void*), void* ctx);
bool Unregister(ws::TSocket s);
// Joins/leaves the message pump's poll hub (with WSAStartup/WSACleanup).
void JoinPump();
void LeavePump();

template <typename F>
bool Update(ws::TSocket s, F change) {
  return UpdateRaw(
      s, [](SocketInfo& i, void* c) { (*static_cast<F*>(c))(i); }, &change);
}

}  // namespace plat::posix::wsock
