// The pause between two tries of a step (Retries), through a clock that a test
// program may replace: a whole job with many retries and long pauses then runs at
// the speed of its line, while the product always waits real time.
#pragma once
#include <cstdint>
#include <functional>

class TZELTRetryClock {
 public:
  virtual ~TZELTRetryClock() = default;
  // Waits `Seconds`, dispatching the calling thread's messages; false when `Stop`
  // held first (tested at once and after every dispatch). Called from the job's
  // thread and from the lanes of a Parallel job alike.
  virtual bool Pause(std::int32_t Seconds, const std::function<bool()>& Stop) = 0;
};

// The clock every retry pause of the job goes through: the real one, unless a
// test program set another.
TZELTRetryClock& RetryClock();

// For test programs that link the job itself: `Clock` stands in for the real
// clock until this is called again with nullptr. The product never calls it, and
// no key, file or variable reaches it.
void SetRetryClockForTests(TZELTRetryClock* Clock);
