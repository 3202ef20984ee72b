// The fixed bounds of the library's waits, in one place. Everything else a wait
// is bounded by is a time-out the user sets (TimeOut) or one derived from it.
#pragma once
#include <cstdint>

#include "platform/pumping_wait.h"

namespace wait_bounds {

// Longest sleep of a wait's pass that moved nothing: a wait looks at its flags at
// least this often, whatever else wakes it.
constexpr int kIdlePassMs = plat::kIdleWaitMs;

// How long the close notification may lag behind the recv that saw the close.
// It is posted by the time the recv returns on every system we know, so the wait
// is normally one pass of the pump; the bound only keeps a notification that never
// comes from holding up each transfer for long. Its passes are short.
constexpr std::int64_t kCloseNoticeMs = 1000;
constexpr int kCloseNoticePassMs = 10;

// A host with several addresses: each address but the last gets its share of the
// time left, never less than this (unless less is left).
constexpr std::int64_t kAddressShareMinMs = 2000;

}  // namespace wait_bounds
