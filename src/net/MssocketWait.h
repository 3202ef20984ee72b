// The one wait of every socket loop: sending, reading a line or a stream, the
// TLS handshake, the end of a connection (not part of the components' interface).
//
// A wait has two bounds. Its deadline is taken once when the wait begins -- the
// earliest of the loop's own, the socket's phase deadline (a login attempt that
// must end as a whole) and that of a wait it runs inside -- and it does not move,
// however the bytes trickle in. The idle count (TimeOut without progress, the time
// counter) runs for the time of the wait and starts again whenever bytes move: a
// transfer of hours goes on as long as it moves. Each pass that moved nothing
// sleeps in the pump's wait, never past the deadline, then dispatches.
//
// Waits nest (a TLS read answers the peer through the send loop): the inner one
// ends by the outer one's deadline too, and only the outermost stops the counter,
// so the loop it runs in keeps counting.
#pragma once
#include "net/Mssocket.h"
#include "net/msDeadline.h"

namespace mssocket_detail {

class SocketWait {
 public:
  // kIdle: the time counter bounds the wait too; kDeadlineOnly: only the deadline.
  enum class Bound { kIdle, kDeadlineOnly };

  SocketWait(TmsSocket& Socket, const TmsDeadline& Own, Bound How = Bound::kIdle);
  ~SocketWait();
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;

  const TmsDeadline& Deadline() const { return deadline_; }
  // Bytes moved: the idle count starts again; the deadline stays.
  void Progress();
  // The loop ends now: the idle count ran out, Cancel, or the deadline passed.
  bool Over() const;
  // The end of one pass: in non-blocking mode it sleeps when nothing moved and the
  // loop goes on (until something is due, never past the deadline), then
  // dispatches the thread's messages; then the socket's SleepDelay.
  void EndPass(bool Progress, bool Done);
  // Leaves the wait: EmsTimedOutError when the idle count ran out (or, unless
  // `Done`, the deadline passed), EmsCanceledError after Cancel.
  void Finish(bool Done);

 private:
  void Leave();

  TmsSocket& s_;
  TmsDeadline deadline_;
  TmsDeadline outer_;  // the deadline of the wait this one runs inside
  bool idle_;
  bool left_ = false;
};

}  // namespace mssocket_detail
