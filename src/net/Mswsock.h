// TmsWinsock: the run-time binding of "wsock32.dll" (and, for IPv6 and name
// resolution of every address family, of "ws2_32.dll" beside it).
//
// The library never links Winsock: the binding loads the library by name, starts
// Winsock 1.1 and offers one method per Winsock function that the sockets use.
// Every method looks its function up by name at the moment of the call (no cache),
// so a missing function is reported where it is needed. The methods hand Winsock's
// results back unchanged; error handling is the callers' business (RaiseError).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/MssocketAddress.h"
#include "platform/winsock_types.h"
#include "platform/exceptions.h"
#include "platform/plat_types.h"

// A socket call failed: the line is taken as lost.
class EWinsockError : public Exception {
 public:
  explicit EWinsockError(std::string message) : Exception(std::move(message), rkLineLost) {}
  const char* ClassName() const override { return "EWinsockError"; }
};

class TmsWinsock {
 public:
  // Loads and starts Winsock. A missing library is not an error here: the object
  // exists and every bound call raises "Winsock not loaded". A failing WSAStartup
  // raises "Invalid winsock version" (after cleaning up).
  explicit TmsWinsock(std::uint16_t Version);
  virtual ~TmsWinsock();
  TmsWinsock(const TmsWinsock&) = delete;
  TmsWinsock& operator=(const TmsWinsock&) = delete;

  plat::ModuleHandle LibHandle = 0;
  std::uint16_t WinsockVersion = 0;
  std::uint16_t HighVersion = 0;
  std::string Description;   // up to 255 characters
  std::string SystemStatus;  // up to 255 characters
  std::uint16_t MaxSockets = 0;
  std::uint16_t MaxUdpDg = 0;
  // "ws2_32.dll", loaded and started (Winsock 2.2) beside "wsock32.dll"; 0 when the
  // system has none or it does not start: then only IPv4 is spoken, as before.
  plat::ModuleHandle Ws2Handle = 0;

  // The bound functions. socket of family AF_INET6, and the address calls with
  // IPv6 records (accept6 ... below), are looked up in "ws2_32.dll".
  ws::TSocket accept(ws::TSocket s, ws::sockaddr_in* addr, std::int32_t* addrlen);
  int bind(ws::TSocket s, const ws::sockaddr_in* addr, std::int32_t namelen);
  int closesocket(ws::TSocket s);
  int connect(ws::TSocket s, const ws::sockaddr_in* addr, std::int32_t namelen);
  int ioctlsocket(ws::TSocket s, std::int32_t cmd, std::uint32_t* argp);
  int getsockname(ws::TSocket s, ws::sockaddr_in* addr, std::int32_t* namelen);
  std::uint16_t htons(std::uint16_t hostshort);
  std::uint32_t inet_addr(const char* cp);
  char* inet_ntoa(ws::in_addr in);
  int listen(ws::TSocket s, int backlog);
  int recv(ws::TSocket s, char* buf, int len, int flags);
  int send(ws::TSocket s, const char* buf, int len, int flags);
  ws::TSocket socket(int af, int type, int protocol);
  ws::hostent* gethostbyname(const char* name);
  int WSAStartup(std::uint16_t wVersionRequired, ws::WSADATA* lpWSAData);
  int WSACleanup();
  int WSAGetLastError();
  int WSACancelBlockingCall();
  int WSAAsyncSelect(ws::TSocket s, plat::WindowHandle hWnd, std::uint32_t wMsg,
                     std::int32_t lEvent);
  // Bound the same way, for the end of a data connection: the sending side shut
  // down, and the pending error (SO_ERROR) that tells a reset from a clean close.
  int shutdown(ws::TSocket s, int how);
  int getsockopt(ws::TSocket s, int level, int optname, char* optval, std::int32_t* optlen);
  // Bound the same way; for TCP_NODELAY (see TmsSftpClient).
  int setsockopt(ws::TSocket s, int level, int optname, const char* optval, std::int32_t optlen);
  // Winsock 2 only ("ws2_32.dll"): without it, "[10047] Address family not
  // supported by protocol family". accept, bind, connect and getsockname of
  // ws2_32 with IPv6 records (for IPv6 sockets).
  ws::TSocket accept6(ws::TSocket s, ws::sockaddr_in6* addr, std::int32_t* addrlen);
  int bind6(ws::TSocket s, const ws::sockaddr_in6* addr, std::int32_t namelen);
  int connect6(ws::TSocket s, const ws::sockaddr_in6* addr, std::int32_t namelen);
  int getsockname6(ws::TSocket s, ws::sockaddr_in6* addr, std::int32_t* namelen);
  int getaddrinfo(const char* node, const char* service, const ws::addrinfo* hints,
                  ws::addrinfo** res);
  void freeaddrinfo(ws::addrinfo* ai);

  // Parts of an asynchronous notification's lParam.
  static std::uint16_t GetSelectError(std::int32_t LParam) {
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(LParam) >> 16) & 0xFFFFu);
  }
  static std::uint16_t GetSelectEvent(std::int32_t LParam) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(LParam) & 0xFFFFu);
  }

  // Dotted address of a host name or dotted text (returned unchanged then).
  // Raises EWinsockError when the name does not resolve, and for texts longer than
  // 127 characters ("[11001] Host not found": no host has such a name).
  std::string ResolveHost(const std::string& Name);
  // Network-order address of a dotted text. Raises EWinsockError when it is none
  // (and for texts longer than 127 characters).
  std::uint32_t ParseAddress(const std::string& Text);
  // Every address of a host, in the order to try them. A dotted IPv4 text is
  // itself (no look-up, as ResolveHost). A text with a colon is an IPv6 address
  // and must be one (numeric only, never looked up as a name). A name goes through
  // getaddrinfo when Winsock 2 has it -- its IPv4 addresses first, in the
  // resolver's order, then its IPv6 ones, so that a name that worked over IPv4
  // keeps working the same way -- otherwise through gethostbyname (IPv4 only).
  // Raises EWinsockError when there is none (texts of 128 characters or more
  // included, as in ResolveHost).
  std::vector<TmsInetAddress> ResolveAll(const std::string& Host);
  bool HasWinsock2() const { return Ws2Handle > 0; }

  // Raises EWinsockError with the text of a Winsock error code; never returns.
  [[noreturn]] void RaiseError(int Code);
  // The message RaiseError would raise (the table text or "Winsock error no N").
  static std::string ErrorText(int Code);

  bool IsLoaded() const { return LibHandle > 0; }

 private:
  void LoadWinsock();
  void UnloadWinsock();
  void* GetWinsockProc(const char* Name);
  void* GetWs2Proc(const char* Name);
  void LoadWinsock2();
  void UnloadWinsock2();
  // getaddrinfo's addresses of a host, IPv4 ones first (`NumericOnly`: an IPv6 text).
  std::vector<TmsInetAddress> LookUpAll(const std::string& Host, bool NumericOnly);
};

// The one binding of the process; created by StartWinsock (WinsockStartup.h).
extern TmsWinsock* msWinsock;
