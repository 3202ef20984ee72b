// The one shape of every wait of the library. Nothing blocks the thread: a wait
// is a loop whose passes test the caller's flags (connected, closed, an error,
// canceled, timed out), and between passes that moved nothing it sleeps in the
// pump's wait until something is due -- a socket event, a timer tick, a posted
// message, a handler's Cancel -- never longer than its idle bound and never past
// its deadline, then dispatches the thread's messages (which is where those
// flags change). Deadlines are points in time (TickCount64 ms): a wait whose
// bytes trickle in still ends when its deadline passes.
#pragma once
#include <cstdint>
#include <functional>

namespace plat {

// Longest sleep of a pass that made no progress, when the caller names none.
constexpr int kIdleWaitMs = 1000;

// The deadline `seconds` from now (at least one second); 0 is "no deadline".
std::uint64_t DeadlineAfter(std::int32_t seconds);
bool DeadlinePassed(std::uint64_t deadline);

// The end of one pass of a caller's loop. `progress`: the pass moved something
// (the lighter dispatch, no sleep); otherwise, when `may_sleep`, sleeps until
// something is due (at most `idle_ms`, never past `deadline`), then dispatches.
void EndOfWaitPass(bool progress, bool may_sleep, std::uint64_t deadline = 0,
                   int idle_ms = kIdleWaitMs);

// Dispatches and tests `done` until it holds (true) or `deadline` passes (false;
// 0: none). `done` holds the caller's flags, its cancelation among them; it is
// tested after every dispatch, first right away.
bool PumpUntil(std::uint64_t deadline, const std::function<bool()>& done,
               int idle_ms = kIdleWaitMs);

}  // namespace plat
