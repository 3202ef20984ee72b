// TmsListenerSocketBase and TmsSimpleListenerSocket: listening on a port and
// handing the one accepted connection to an owned TmsSocket.
#include <cstring>

#include "net/Mssocket.h"
#include "net/MssocketInternal.h"
#include "platform/message_pump.h"

using mssocket_detail::NetToHost16;
using mssocket_detail::Winsock;

TmsListenerSocketBase::TmsListenerSocketBase(TComponent* Owner) : TmsSocketBase(Owner) {
  ServerSocketTimeOut = wait_bounds::kSocketTimeOutSeconds;
  BlockingServerSockets = false;
}

// Order matters: the socket is made, bound, registered for FD_ACCEPT and only then set listening,
// so no connection can arrive before its notification has a window to go to. Any failing step goes
// through fail(), which leaves SocketHandle at INVALID_SOCKET.
void TmsListenerSocketBase::Listen() {
  TmsWinsock& w = Winsock();
  AcceptError = 0;
  // A failing step gives up the socket made so far before it raises.
  auto fail = [&]() {
    // Read before closesocket, which may itself set the thread's last error and hide the cause.
    const int code = w.WSAGetLastError();
    if (SocketHandle != ws::INVALID_SOCKET) {
      w.closesocket(SocketHandle);
      SocketHandle = ws::INVALID_SOCKET;
    }
    RaiseSocketError(code);
  };
  const bool v6 = BindInet.IsV6();
  SocketHandle = w.socket(v6 ? ws::AF_INET6 : ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
  if (SocketHandle == ws::INVALID_SOCKET) fail();
  HandleClosed_ = false;

  if (v6) {
    ws::sockaddr_in6 addr6;
    BindInet.ToRecord(static_cast<std::uint16_t>(Port), addr6);
    LastResult = w.bind6(SocketHandle, &addr6, sizeof addr6);
  } else {
    ws::sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = ws::AF_INET;
    // BindAddress goes in unchanged, so it must already be in network order; only the port is
    // converted.
    addr.sin_addr.s_addr = BindAddress;
    addr.sin_port = w.htons(static_cast<std::uint16_t>(Port));
    LastResult = w.bind(SocketHandle, &addr, sizeof addr);
  }
  if (LastResult == ws::SOCKET_ERROR) fail();

  // WSAAsyncSelect also makes the socket non-blocking. Connections are then accepted only while
  // this thread dispatches messages.
  SelectResult = w.WSAAsyncSelect(SocketHandle, WindowHandle, plat::WM_SOCKET, ws::FD_ACCEPT);
  if (SelectResult == ws::SOCKET_ERROR) fail();

  LastResult = w.listen(SocketHandle, 5);
  if (LastResult == ws::SOCKET_ERROR) fail();

  // Raised last, so a handler can already ask LocalPort for the bound port.
  if (OnStart) OnStart(this);
}

// If closesocket fails this raises first: HandleClosed_ stays as it was and OnStop is not called.
void TmsListenerSocketBase::StopListening() {
  TmsWinsock& w = Winsock();
  LastResult = w.closesocket(SocketHandle);
  if (LastResult == ws::SOCKET_ERROR) RaiseSocketError(w.WSAGetLastError());
  HandleClosed_ = true;
  if (OnStop) OnStop(this);
}

// Asks the system instead of returning Port, because a bind to port 0 lets the system choose. The
// record holds network order: port 8080 is the bytes 0x1F 0x90, read back as 31 * 256 + 144.
std::uint16_t TmsListenerSocketBase::LocalPort() {
  TmsWinsock& w = Winsock();
  // The record of the listener's family: IPv4, or IPv6 (Winsock 2).
  const bool v6 = BindInet.IsV6();
  ws::sockaddr_in addr{};
  ws::sockaddr_in6 addr6{};
  std::int32_t len = v6 ? sizeof addr6 : sizeof addr;
  const int rc = v6 ? w.getsockname6(SocketHandle, &addr6, &len)
                    : w.getsockname(SocketHandle, &addr, &len);
  if (rc == ws::SOCKET_ERROR) RaiseSocketError(w.WSAGetLastError());
  return NetToHost16(v6 ? addr6.sin6_port : addr.sin_port);
}

plat::LResult TmsListenerSocketBase::HandleSocketMessage(std::uint32_t Msg, plat::WParam WParam,
                                                         plat::LParam LParam) {
  if (Msg != plat::WM_SOCKET) return plat::DefWindowProc(WindowHandle, Msg, WParam, LParam);
  // Winsock packs the event into the low 16 bits and the error into the high 16, so 32 bits hold
  // all of it.
  const auto lp = static_cast<std::int32_t>(LParam);
  ErrorCode = TmsWinsock::GetSelectError(lp);
  if (ErrorCode == 0 && TmsWinsock::GetSelectEvent(lp) == ws::FD_ACCEPT) {
    // A failed accept is reported by the application's handler; the code that
    // waits for the connection just keeps waiting.
    try {
      AcceptConnection();
    } catch (const std::exception& e) {
      plat::HandleException(e, this);
    }
  }
  return 0;
}

// Returns a socket the caller must close or hand on, or INVALID_SOCKET when the filter refused the
// peer. A failed accept raises instead, leaving its code in AcceptError, since HandleSocketMessage
// catches the exception.
ws::TSocket TmsListenerSocketBase::AcceptPeer() {
  TmsWinsock& w = Winsock();
  const bool v6 = BindInet.IsV6();
  ws::sockaddr_in addr{};
  ws::sockaddr_in6 addr6{};
  std::int32_t len = v6 ? sizeof addr6 : sizeof addr;
  const ws::TSocket s = v6 ? w.accept6(SocketHandle, &addr6, &len)
                           : w.accept(SocketHandle, &addr, &len);
  if (s == ws::INVALID_SOCKET) {
    AcceptError = w.WSAGetLastError();
    RaiseSocketError(AcceptError);
  }
  const TmsInetAddress peer =
      v6 ? TmsInetAddress::FromRecord(addr6) : TmsInetAddress::FromRecord(addr);
  if (OnAcceptFilter && !OnAcceptFilter(peer)) {
    w.closesocket(s);
    return ws::INVALID_SOCKET;
  }
  // Set only after the filter agreed, so a refused caller leaves the previous peer's data in
  // place.
  PeerInet = peer;
  PeerAddress = peer.V4Address();
  PeerPort = NetToHost16(v6 ? addr6.sin6_port : addr.sin_port);
  return s;
}

TmsSimpleListenerSocket::TmsSimpleListenerSocket(TComponent* Owner)
    : TmsListenerSocketBase(Owner) {
  ServerSocket = new TmsSocket(this);
}

TmsSimpleListenerSocket::~TmsSimpleListenerSocket() {
  // Runs before the base destructor, while the owner is still whole.
  delete ServerSocket;
  ServerSocket = nullptr;
}

void TmsSimpleListenerSocket::AcceptConnection() {
  const ws::TSocket s = AcceptPeer();
  if (s == ws::INVALID_SOCKET) return;  // refused by OnAcceptFilter; keep waiting
  if (ServerSocket->SocketHandle != ws::INVALID_SOCKET) {
    // The one connection is taken: a later caller must not replace it (and the
    // first socket must not be lost).
    Winsock().closesocket(s);
    return;
  }
  // The handle goes in before SelectEvents, which works on the socket's own state. An accepted
  // socket inherits the listener's event selection, so it needs its own registration before the
  // handler starts using it.
  ServerSocket->SocketHandle = s;
  ServerSocket->SelectEvents();
  if (OnSLSConnectionRequested) OnSLSConnectionRequested(this);
}
