// SocketWait: see MssocketWait.h.
#include "net/MssocketWait.h"

#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "platform/pumping_wait.h"

namespace mssocket_detail {

SocketWait::SocketWait(TmsSocket& Socket, const TmsDeadline& Own, Bound How)
    : s_(Socket),
      deadline_(TmsDeadline::Earlier(TmsDeadline::Earlier(Own, Socket.PhaseDeadline),
                                     Socket.WaitDeadline_)),
      outer_(Socket.WaitDeadline_),
      idle_(How == Bound::kIdle) {
  ++s_.WaitDepth_;
  s_.WaitDeadline_ = deadline_;
  if (idle_) s_.StartTimeOut();
}

SocketWait::~SocketWait() { Leave(); }

void SocketWait::Leave() {
  if (left_) return;
  left_ = true;
  s_.WaitDeadline_ = outer_;
  // No ticks run on for a wait that has ended; an inner wait leaves them to the
  // loop it runs in.
  if (--s_.WaitDepth_ == 0) s_.StopTimeOut();
}

void SocketWait::Progress() {
  if (idle_) s_.RestartTimeOut();
}

bool SocketWait::Over() const {
  return s_.Canceled || (idle_ && s_.TimedOut()) || deadline_.Passed();
}

void SocketWait::EndPass(bool Progress, bool Done) {
  // A canceled socket has no timer left to wake the sleep, and a loop that ends
  // anyway has nothing to sleep for.
  if (!s_.Blocking)
    plat::EndOfWaitPass(Progress, !Done && !s_.Canceled && !(idle_ && s_.TimedOut()),
                        deadline_.Tick());
  if (s_.SleepDelay >= 0) plat::Sleep(static_cast<std::uint32_t>(s_.SleepDelay));
}

void SocketWait::Finish(bool Done) {
  Leave();
  if (idle_ && s_.TimedOut()) throw EmsTimedOutError();
  if (s_.Canceled) throw EmsCanceledError();
  if (!Done && deadline_.Passed()) throw EmsTimedOutError();
}

}  // namespace mssocket_detail
