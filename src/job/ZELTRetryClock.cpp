// The real retry clock: a pause is a wait to a deadline taken when it begins, so
// paints, timers and the window's close request go on during it.
#include "job/ZELTRetryClock.h"

#include <atomic>

#include "net/msDeadline.h"
#include "platform/pumping_wait.h"

namespace {

class TRealRetryClock : public TZELTRetryClock {
 public:
  bool Pause(std::int32_t Seconds, const std::function<bool()>& Stop) override {
    const TmsDeadline end = TmsDeadline::After(Seconds);
    // PumpUntil is true only when Stop held before the deadline.
    return !plat::PumpUntil(end.Tick(), Stop, 100);
  }
};

TRealRetryClock real_clock;
std::atomic<TZELTRetryClock*> test_clock{nullptr};

}  // namespace

TZELTRetryClock& RetryClock() {
  TZELTRetryClock* const clock = test_clock.load();
  return clock ? *clock : real_clock;
}

void SetRetryClockForTests(TZELTRetryClock* Clock) { test_clock.store(Clock); }
