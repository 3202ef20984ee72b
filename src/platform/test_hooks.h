// Switches and counters of the platform layer for the test programs only. The
// product never calls these; they are compiled into the platform library so that
// tests reach them in the same code that the product runs.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/datetime.h"

namespace plat {

// The clock behind Now(); nullptr restores the system's.
void SetClockForTests(std::function<TDateTime()> clock);

// How many system timers SetTimer has armed in this process so far, and a switch
// that makes SetTimer refuse, as a system without free timers would.
std::uint64_t TimersArmedForTests();
void RefuseTimersForTests(bool refuse);

}  // namespace plat
