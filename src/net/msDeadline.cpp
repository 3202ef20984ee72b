// TmsDeadline: see msDeadline.h.
#include "net/msDeadline.h"

#include "platform/pumping_wait.h"
#include "platform/message_pump.h"

TmsDeadline TmsDeadline::After(std::int32_t Seconds) { return TmsDeadline(plat::DeadlineAfter(Seconds)); }

bool TmsDeadline::Passed() const { return plat::DeadlinePassed(at_); }

int TmsDeadline::LeftMs(int IdleMs) const {
  if (at_ == 0) return IdleMs;
  const std::uint64_t now = plat::TickCount64();
  if (now >= at_) return 0;
  const std::uint64_t left = at_ - now;
  return left < static_cast<std::uint64_t>(IdleMs) ? static_cast<int>(left) : IdleMs;
}

TmsDeadline TmsDeadline::Earlier(const TmsDeadline& A, const TmsDeadline& B) {
  if (A.at_ == 0) return B;
  if (B.at_ == 0) return A;
  return A.at_ < B.at_ ? A : B;
}
