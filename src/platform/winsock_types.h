// Winsock 1.1 types and constants as the bound "wsock32.dll" uses them.
//
// The components never include a system socket header: these are the values and
// record layouts of Windows Sockets 1.1, written out here so that the same code
// talks to the real wsock32.dll on Win32 and to the project's own stand-in on
// POSIX. Everything lives in namespace ws, because several of these names are
// macros in the system headers; a file that needs both (the POSIX stand-in, test
// peers, benchmarks) includes this header first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/plat_types.h"

namespace ws {

// A socket handle: an unsigned number as wide as a pointer (SOCKET).
using TSocket = std::uintptr_t;
constexpr TSocket INVALID_SOCKET = ~static_cast<TSocket>(0);
constexpr int SOCKET_ERROR = -1;

// Address families, socket types and protocols that occur in this system.
constexpr int AF_UNSPEC = 0;
constexpr int AF_INET = 2;
constexpr int AF_INET6 = 23;  // Windows' number (POSIX systems use their own)
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;

// getaddrinfo flags: the text must be a numeric address (no name look-up).
constexpr int AI_NUMERICHOST = 0x04;

// Addresses in network byte order.
constexpr std::uint32_t INADDR_ANY = 0x00000000u;
constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFFu;
constexpr std::uint32_t INADDR_LOOPBACK_NET = 0x0100007Fu;  // 127.0.0.1 as stored

// ioctlsocket command that switches non-blocking mode: _IOW('f', 126, u_long).
constexpr std::int32_t FIONBIO = static_cast<std::int32_t>(0x8004667Eu);
// ioctlsocket command that gives the bytes waiting to be read: _IOR('f', 127, u_long).
constexpr std::int32_t FIONREAD = 0x4004667F;

// shutdown: which direction of a connection ends.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// getsockopt: the socket level and its pending-error option.
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_ERROR = 0x1007;
// setsockopt: Nagle's algorithm off (level IPPROTO_TCP).
constexpr int TCP_NODELAY = 0x0001;

// WSAAsyncSelect events (low word of the notification's lParam).
constexpr std::int32_t FD_READ = 1;
constexpr std::int32_t FD_WRITE = 2;
constexpr std::int32_t FD_OOB = 4;
constexpr std::int32_t FD_ACCEPT = 8;
constexpr std::int32_t FD_CONNECT = 16;
constexpr std::int32_t FD_CLOSE = 32;

// Winsock error codes.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEDISCON = 10101;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// An IPv4 address, network byte order.
struct in_addr {
  std::uint32_t s_addr;
};

// The 16-byte address record of family AF_INET.
struct sockaddr_in {
  std::int16_t sin_family;
  std::uint16_t sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16, "sockaddr_in must be the 16-byte record");

// An IPv6 address and the 28-byte address record of family AF_INET6 (Winsock 2).
struct in6_addr {
  std::uint8_t s6_bytes[16];  // (s6_addr is a macro in system headers)
};
struct sockaddr_in6 {
  std::int16_t sin6_family;
  std::uint16_t sin6_port;  // network byte order
  std::uint32_t sin6_flowinfo;
  in6_addr sin6_addr;
  std::uint32_t sin6_scope_id;
};
static_assert(sizeof(sockaddr_in6) == 28, "sockaddr_in6 must be the 28-byte record");

// The generic address record that getaddrinfo's results point at.
struct sockaddr {
  std::int16_t sa_family;
  char sa_data[14];
};

// One result of getaddrinfo, in the field order of Winsock 2 (ai_canonname comes
// before ai_addr there, unlike on most POSIX systems).
struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  std::size_t ai_addrlen;
  char* ai_canonname;
  sockaddr* ai_addr;
  addrinfo* ai_next;
};

// Host entry as gethostbyname returns it (owned by Winsock, per thread).
struct hostent {
  char* h_name;
  char** h_aliases;
  std::int16_t h_addrtype;
  std::int16_t h_length;
  char** h_addr_list;
};

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

// WSADATA in the field order of 32-bit Winsock 1.1.
struct WSADATA {
  std::uint16_t wVersion;
  std::uint16_t wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  std::uint16_t iMaxSockets;
  std::uint16_t iMaxUdpDg;
  char* lpVendorInfo;
};

// The functions as "wsock32.dll" exports them.
using accept_fn = TSocket(QF_STDCALL*)(TSocket s, sockaddr_in* addr, std::int32_t* addrlen);
using bind_fn = int(QF_STDCALL*)(TSocket s, const sockaddr_in* addr, std::int32_t namelen);
using closesocket_fn = int(QF_STDCALL*)(TSocket s);
using connect_fn = int(QF_STDCALL*)(TSocket s, const sockaddr_in* addr, std::int32_t namelen);
using ioctlsocket_fn = int(QF_STDCALL*)(TSocket s, std::int32_t cmd, std::uint32_t* argp);
using getsockname_fn = int(QF_STDCALL*)(TSocket s, sockaddr_in* addr, std::int32_t* namelen);
using htons_fn = std::uint16_t(QF_STDCALL*)(std::uint16_t hostshort);
using inet_addr_fn = std::uint32_t(QF_STDCALL*)(const char* cp);
using inet_ntoa_fn = char*(QF_STDCALL*)(in_addr in);
using listen_fn = int(QF_STDCALL*)(TSocket s, int backlog);
using recv_fn = int(QF_STDCALL*)(TSocket s, char* buf, int len, int flags);
using send_fn = int(QF_STDCALL*)(TSocket s, const char* buf, int len, int flags);
using socket_fn = TSocket(QF_STDCALL*)(int af, int type, int protocol);
using gethostbyname_fn = hostent*(QF_STDCALL*)(const char* name);
using WSAStartup_fn = int(QF_STDCALL*)(std::uint16_t wVersionRequested, WSADATA* lpWSAData);
using WSACleanup_fn = int(QF_STDCALL*)();
using WSAGetLastError_fn = int(QF_STDCALL*)();
using WSACancelBlockingCall_fn = int(QF_STDCALL*)();
using WSAAsyncSelect_fn = int(QF_STDCALL*)(TSocket s, plat::WindowHandle hWnd,
                                           std::uint32_t wMsg, std::int32_t lEvent);
// Used to end a data connection cleanly: the sending side is shut down, and a
// peer's reset is told from its orderly close by the socket's pending error.
using shutdown_fn = int(QF_STDCALL*)(TSocket s, int how);
using getsockopt_fn = int(QF_STDCALL*)(TSocket s, int level, int optname, char* optval,
                                       std::int32_t* optlen);
// Used by connections whose small requests must not wait for the peer's ACK.
using setsockopt_fn = int(QF_STDCALL*)(TSocket s, int level, int optname, const char* optval,
                                       std::int32_t optlen);

// Winsock 2 ("ws2_32.dll"): name resolution for every address family, and the
// calls above with IPv6 address records (the same exports, taking 28-byte records).
// getaddrinfo returns 0 or a Winsock error code (WSAHOST_NOT_FOUND, ...).
using getaddrinfo_fn = int(QF_STDCALL*)(const char* node, const char* service,
                                        const addrinfo* hints, addrinfo** res);
using freeaddrinfo_fn = void(QF_STDCALL*)(addrinfo* ai);
using accept6_fn = TSocket(QF_STDCALL*)(TSocket s, sockaddr_in6* addr, std::int32_t* addrlen);
using bind6_fn = int(QF_STDCALL*)(TSocket s, const sockaddr_in6* addr, std::int32_t namelen);
using connect6_fn = int(QF_STDCALL*)(TSocket s, const sockaddr_in6* addr, std::int32_t namelen);
using getsockname6_fn = int(QF_STDCALL*)(TSocket s, sockaddr_in6* addr, std::int32_t* namelen);

}  // namespace ws
