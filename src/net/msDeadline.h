// TmsDeadline: the end of a wait that must end as a whole, taken once when the
// wait begins. A time counter that starts again whenever a byte moves lets a peer
// that trickles its bytes keep a wait going for ever; a deadline does not move.
// Every pass of the wait asks it what is left (the sleep of an idle pass is cut
// there) and whether it has passed, the way libssh2's BLOCK_ADJUST and curl's
// Curl_timeleft bound their blocking calls.
#pragma once
#include <cstdint>
#include <functional>

#include "net/msWaitBounds.h"

class TmsDeadline {
 public:
  // No deadline: Passed() is never true.
  TmsDeadline() = default;
  // `Seconds` from now (at least one second: a time-out of 0 or less still lets
  // one pass run, as the time counter does).
  static TmsDeadline After(std::int32_t Seconds);
  // `Ms` milliseconds from now (a share of a longer wait); 0 or less: passed at once.
  static TmsDeadline AfterMs(std::int64_t Ms);
  // The deadline at platform tick `Tick` (TickCount64 ms); 0: none.
  static TmsDeadline AtTick(std::uint64_t Tick) { return TmsDeadline(Tick); }

  bool IsSet() const { return at_ != 0; }
  bool Passed() const;
  // Milliseconds left, 0 once passed; `IdleMs` when there is no deadline.
  // At most `IdleMs`, so a wait's sleep is LeftMs(its idle bound).
  int LeftMs(int IdleMs) const;
  // The earlier of the two (an unset one is later than any).
  static TmsDeadline Earlier(const TmsDeadline& A, const TmsDeadline& B);
  // The earlier of this one and `Seconds` from now: a step inside a phase that
  // must end as a whole gets its own bound, never beyond the phase's.
  TmsDeadline Within(std::int32_t Seconds) const { return Earlier(*this, After(Seconds)); }
  // The platform tick (TickCount64 milliseconds) of the deadline, 0 for none.
  std::uint64_t Tick() const { return at_; }
  // The pumping wait up to this deadline: dispatches the thread's messages and
  // tests `Done` (the caller's flags, its cancelation among them) until it holds
  // (true) or the deadline passes (false); each idle sleep at most `IdleMs`.
  bool PumpUntil(const std::function<bool()>& Done, int IdleMs = wait_bounds::kIdlePassMs) const;

 private:
  explicit TmsDeadline(std::uint64_t At) : at_(At) {}
  std::uint64_t at_ = 0;
};
