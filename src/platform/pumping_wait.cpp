// The bounded pumping wait (pumping_wait.h).
#include "platform/pumping_wait.h"

#include "platform/message_pump.h"

namespace plat {
namespace {

// The sleep of one idle pass: the idle bound, cut at the deadline.
int SleepFor(std::uint64_t deadline, int idle_ms) {
  if (deadline == 0) return idle_ms;
  const std::uint64_t now = TickCount64();
  // At or past the deadline the sleep is 0; returning here also keeps the unsigned subtraction
  // below from wrapping to a huge value.
  if (now >= deadline) return 0;
  const std::uint64_t left = deadline - now;
  // Compared in 64 bits, so the narrowing cast only sees values below idle_ms: 300 ms left with a
  // bound of 1000 gives 300.
  return left < static_cast<std::uint64_t>(idle_ms) ? static_cast<int>(left) : idle_ms;
}

}  // namespace

std::uint64_t DeadlineAfter(std::int32_t seconds) {
  const std::int32_t secs = seconds > 0 ? seconds : 1;
  // Widened before multiplying: 3,000,000 seconds make 3,000,000,000 ms, too many for 32 signed
  // bits.
  return TickCount64() + static_cast<std::uint64_t>(secs) * 1000u;
}

bool DeadlinePassed(std::uint64_t deadline) { return deadline != 0 && TickCount64() >= deadline; }

void EndOfWaitPass(bool progress, bool may_sleep, std::uint64_t deadline, int idle_ms) {
  if (progress) {
    ProcessMessagesAfterProgress();
    return;
  }
  if (may_sleep) {
    const int ms = SleepFor(deadline, idle_ms);
    if (ms > 0) WaitForWork(ms);
  }
  ProcessMessages();
}

bool PumpUntil(std::uint64_t deadline, const std::function<bool()>& done, int idle_ms) {
  for (;;) {
    ProcessMessages();
    if (done()) return true;
    // Tested after done(), so a condition met by the last dispatch still counts as success.
    if (DeadlinePassed(deadline)) return false;
    const int ms = SleepFor(deadline, idle_ms);
    if (ms > 0) WaitForWork(ms);
  }
}

}  // namespace plat
