// TmsSocketBase: hidden window, mode switching, time-out counter, socket errors;
// TmsSocket's construction, notifications, Cancel, Disconnect and SelectEvents.
#include "net/Mssocket.h"
#include "net/MssocketStreamLayer.h"

#include "net/MssocketInternal.h"
#include "net/msutils.h"
#include "platform/message_pump.h"

using mssocket_detail::Winsock;

namespace {

plat::WindowHandle SocketWindow(TmsSocketBase* socket) {
  return plat::AllocateHWnd(
      [socket](plat::WindowHandle, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        return socket->HandleSocketMessage(msg, wp, lp);
      });
}

// Gives the socket's window up. Once the socket is closed nothing posts to the
// window any more (accepted sockets, which start on their listener's window, take
// their own at once): its queue is dropped and the window kept for the thread's
// next one, which under Wine saves making and destroying a window per data
// connection. A window whose socket is still open is destroyed: the socket may
// notify it until its owner closes it.
void GiveUpWindow(plat::WindowHandle wnd, ws::TSocket socket, bool closed) {
  if (socket == ws::INVALID_SOCKET || closed) {
    plat::RecycleHWnd(wnd);
  } else {
    plat::DeallocateHWnd(wnd);
  }
}

}  // namespace

TmsSocketBase::TmsSocketBase(TComponent* Owner) : TComponent(Owner) {
  WindowHandle = SocketWindow(this);
  TimeCounter = std::make_unique<TmsTimeCounter>();
  TimeCounter->TimeOut = TimeOut_;
}

TmsSocketBase::~TmsSocketBase() {
  TimeCounter.reset();
  GiveUpWindow(WindowHandle, SocketHandle, HandleClosed_);
  WindowHandle = 0;
}

void TmsSocketBase::RenewWindow() {
  const plat::WindowHandle fresh = SocketWindow(this);
  GiveUpWindow(WindowHandle, SocketHandle, HandleClosed_);
  WindowHandle = fresh;
}

void TmsSocketBase::SetTimeOut(std::int32_t Value) {
  TimeOut_ = Value;
  if (TimeCounter != nullptr) TimeCounter->TimeOut = Value;
}

void TmsSocketBase::SetBlockingMode(bool Value) {
  TmsWinsock& w = Winsock();
  if (Value) {
    // Notifications off first: Winsock keeps a selected socket non-blocking.
    if (w.WSAAsyncSelect(SocketHandle, WindowHandle, plat::WM_SOCKET, 0) == ws::SOCKET_ERROR)
      RaiseSocketError(w.WSAGetLastError());
    std::uint32_t arg = 0;
    if (w.ioctlsocket(SocketHandle, ws::FIONBIO, &arg) == ws::SOCKET_ERROR)
      RaiseSocketError(w.WSAGetLastError());
    TimeCounter.reset();
  } else {
    std::uint32_t arg = 1;
    if (w.ioctlsocket(SocketHandle, ws::FIONBIO, &arg) == ws::SOCKET_ERROR)
      RaiseSocketError(w.WSAGetLastError());
    if (TimeCounter == nullptr) {
      TimeCounter = std::make_unique<TmsTimeCounter>();
      TimeCounter->TimeOut = TimeOut_;
    }
  }
}

void TmsSocketBase::StartTimeOut() {
  if (TimeCounter != nullptr) TimeCounter->Start();
}

void TmsSocketBase::StopTimeOut() {
  if (TimeCounter != nullptr) TimeCounter->Stop();
}

void TmsSocketBase::RestartTimeOut() {
  if (TimeCounter != nullptr) TimeCounter->Restart();
}

bool TmsSocketBase::TimedOut() const { return TimeCounter != nullptr && TimeCounter->TimedOut; }

void TmsSocketBase::RaiseSocketError(int Code) { Winsock().RaiseError(Code); }

std::int64_t ProgressBytes(void* Sender, std::int64_t ByteCount) {
  if (ByteCount >= INT32_MAX && Sender) return static_cast<TmsSocket*>(Sender)->StreamPosition;
  return ByteCount;
}

TmsSocket::TmsSocket(TComponent* Owner) : TmsSocketBase(Owner) {}

TmsSocket::~TmsSocket() = default;

plat::LResult TmsSocket::HandleSocketMessage(std::uint32_t Msg, plat::WParam WParam,
                                             plat::LParam LParam) {
  if (Msg != plat::WM_SOCKET) return plat::DefWindowProc(WindowHandle, Msg, WParam, LParam);
  const auto lp = static_cast<std::int32_t>(LParam);
  ErrorCode = TmsWinsock::GetSelectError(lp);
  if (TmsWinsock::GetSelectEvent(lp) == ws::FD_CLOSE) {
    // Kept apart: a later notification must not wipe out how the connection ended.
    CloseNotified = true;
    CloseError = ErrorCode;
  }
  if (ErrorCode != 0) return 0;  // the waiting loop reads ErrorCode
  switch (TmsWinsock::GetSelectEvent(lp)) {
    case ws::FD_READ:
      if (OnRead) OnRead(this);
      break;
    case ws::FD_WRITE:
      if (OnWrite) OnWrite(this);
      break;
    case ws::FD_OOB:
      if (OnOutOfBand) OnOutOfBand(this);
      break;
    case ws::FD_CONNECT:
      Connected = true;
      if (OnConnected) OnConnected(this);
      break;
    case ws::FD_CLOSE:
      Closed = true;
      if (OnDisconnected) OnDisconnected(this);
      break;
    default:
      break;
  }
  return 0;
}

void TmsSocket::SelectEvents() {
  if (Blocking) return;
  TmsWinsock& w = Winsock();
  constexpr std::int32_t kEvents =
      ws::FD_READ | ws::FD_WRITE | ws::FD_OOB | ws::FD_CONNECT | ws::FD_CLOSE;  // 55
  if (w.WSAAsyncSelect(SocketHandle, WindowHandle, plat::WM_SOCKET, kEvents) == ws::SOCKET_ERROR)
    RaiseSocketError(w.WSAGetLastError());
}

void TmsSocket::ResetState() {
  DropReadAhead();
  DropTls();
  Connected = false;
  Closed = false;
  Canceled = false;
  ErrorCode = 0;
  CloseNotified = false;
  CloseError = 0;
  RestartTimeOut();
}

void TmsSocket::Cancel() {
  if (Blocking) {
    // Interrupts a blocked call; its result does not matter here.
    Winsock().WSACancelBlockingCall();
  } else {
    StopTimeOut();
  }
  Canceled = true;
  Disconnect();
}

void TmsSocket::Disconnect() {
  if (SocketHandle == ws::INVALID_SOCKET) return;
  // A TLS session ends with our close_notify, so that the peer can tell our end of
  // the data from a cut; one try without waiting, and none after Cancel.
  if (!Canceled) Layer().TryEnd();
  const ws::TSocket s = SocketHandle;
  // The handle is given up before the event, so a handler that disconnects again
  // finds nothing left to close.
  SocketHandle = ws::INVALID_SOCKET;
  DropReadAhead();
  DropTls();
  LastResult = Winsock().closesocket(s);
  if (OnDisconnected) OnDisconnected(this);
}
