// TmsSocket: the end of a connection that carried a whole transfer. A stream of
// data ends where the sender closes the connection, so the close itself is part of
// the data: an orderly close says "that was all", a reset says "something broke".
// These two operations make sure which one it was before a transfer counts.
#include "net/Mssocket.h"
#include "net/MssocketInternal.h"
#include "net/MssocketStreamLayer.h"
#include "net/MssocketWait.h"
#include "net/msWaitBounds.h"
#include "net/msutils.h"
#include "platform/message_pump.h"
#include "platform/pumping_wait.h"

using mssocket_detail::SocketWait;
using mssocket_detail::Winsock;

void TmsSocket::CheckPeerClose() {
  // After the peer's close_notify every byte it sent is known to be here. Our
  // answer to it may reach a peer that closed at once and draw a reset: that is
  // no lost data, and waiting for the close would only add the notice's bound.
  if (Layer().EndConfirmed()) {
    if (Canceled) throw EmsCanceledError();
    return;
  }
  JudgePeerClose(true);
}

void TmsSocket::JudgePeerClose(bool ProbeBySend) {
  TmsWinsock& w = Winsock();
  // Windows lets the close notification carry a reset that recv reported as a
  // plain end of data.
  if (!Blocking) {
    const SocketWait notice(*this, TmsDeadline::AfterMs(wait_bounds::kCloseNoticeMs),
                            SocketWait::Bound::kDeadlineOnly);
    notice.Deadline().PumpUntil([this] { return CloseNotified || Canceled; },
                                wait_bounds::kCloseNoticePassMs);
  }
  if (Canceled) throw EmsCanceledError();
  int code = CloseNotified ? CloseError : 0;
  if (code == 0) {
    // The error the system still holds for the connection, if any.
    int pending = 0;
    std::int32_t len = sizeof pending;
    if (w.getsockopt(SocketHandle, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char*>(&pending),
                     &len) == 0)
      code = pending;
  }
  if (code == 0) {
    // A reset that neither of the above showed may still fail the next recv.
    char b;
    if (w.recv(SocketHandle, &b, 1, 0) == ws::SOCKET_ERROR) {
      const int e = w.WSAGetLastError();
      if (e != ws::WSAEWOULDBLOCK) code = e;
    }
  }
  if (code == 0 && ProbeBySend) {
    // Wine reports a reset that came in while nobody was reading as a clean close
    // everywhere above; only a send then still fails. A send of no bytes puts
    // nothing on the wire and succeeds on a connection that the peer merely closed.
    char none = 0;
    if (w.send(SocketHandle, &none, 0, 0) == ws::SOCKET_ERROR) {
      const int e = w.WSAGetLastError();
      if (e != ws::WSAEWOULDBLOCK) code = e;
    }
  }
  if (code != 0) RaiseSocketError(code);
}

void TmsSocket::FinishSending(std::int32_t Seconds) {
  TmsWinsock& w = Winsock();
  // Over TLS the end of our data is our close_notify, before the TCP end. Then the
  // peer's end, with or without its own close_notify, is all that is awaited: we
  // were the sender, nothing of ours can be lost in what it no longer sends (and
  // the session ticket it may still send is read on the way).
  SendTlsClose();
  if (w.shutdown(SocketHandle, ws::SD_SEND) == ws::SOCKET_ERROR) {
    const int code = w.WSAGetLastError();
    if (!Canceled) RaiseSocketError(code);
  }
  if (Canceled) throw EmsCanceledError();
  {
    // The peer's end is awaited as a whole, however its last bytes trickle.
    SocketWait wait(*this, TmsDeadline::After(Seconds), SocketWait::Bound::kDeadlineOnly);
    char buffer[4096];
    for (;;) {
      LastResult = RecvBuffer(buffer, sizeof buffer);
      if (Canceled) throw EmsCanceledError();
      if (LastResult == 0) {
        Closed = true;
        break;
      }
      if (LastResult > 0) {
        // Nothing is due from the peer on this connection; what comes is dropped.
        wait.EndPass(true, false);
        if (wait.Over()) wait.Finish(false);
        continue;
      }
      const int code = w.WSAGetLastError();
      if (code != ws::WSAEWOULDBLOCK) RaiseSocketError(code);
      if (CloseNotified && CloseError != 0) RaiseSocketError(CloseError);
      if (wait.Over()) wait.Finish(false);
      wait.EndPass(false, false);
    }
  }
  // Our own sending side is shut down, so the send probe would only report that.
  JudgePeerClose(false);
}
