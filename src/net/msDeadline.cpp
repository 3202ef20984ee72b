// TmsDeadline: see msDeadline.h.
#include "net/msDeadline.h"

#include "platform/message_pump.h"
#include "platform/pumping_wait.h"

TmsDeadline TmsDeadline::After(std::int32_t Seconds) {
  return TmsDeadline(plat::DeadlineAfter(Seconds));
}

TmsDeadline TmsDeadline::AfterMs(std::int64_t Ms) {
  // A tick of 0 would be "no deadline": one already passed is the tick now.
  const std::uint64_t now = plat::TickCount64();
  return TmsDeadline(Ms > 0 ? now + static_cast<std::uint64_t>(Ms) : (now > 0 ? now : 1));
}

bool TmsDeadline::Passed() const { return plat::DeadlinePassed(at_); }

int TmsDeadline::LeftMs(int IdleMs) const {
  if (at_ == 0) return IdleMs;
  const std::uint64_t now = plat::TickCount64();
  // Leaving here once the tick is reached keeps the unsigned subtraction below from wrapping to a
  // huge rest.
  if (now >= at_) return 0;
  const std::uint64_t left = at_ - now;
  // Compared in 64 bits, so the cast only narrows values below IdleMs: with IdleMs 50, 3000 left
  // gives 50 and 20 left gives 20.
  return left < static_cast<std::uint64_t>(IdleMs) ? static_cast<int>(left) : IdleMs;
}

TmsDeadline TmsDeadline::Earlier(const TmsDeadline& A, const TmsDeadline& B) {
  // Unset is 0 and would win the comparison below, so it is handled first; two unset ones give
  // unset.
  if (A.at_ == 0) return B;
  if (B.at_ == 0) return A;
  return A.at_ < B.at_ ? A : B;
}

bool TmsDeadline::PumpUntil(const std::function<bool()>& Done, int IdleMs) const {
  return plat::PumpUntil(at_, Done, IdleMs);
}
