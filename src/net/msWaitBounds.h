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

// The time-outs a component starts with, until its owner sets its own (the job
// sets every one from TimeOut): a socket's idle and reply bound, and a dial-up's.
constexpr std::int32_t kSocketTimeOutSeconds = 60;
constexpr std::int32_t kDialTimeOutSeconds = 120;

// A host with several addresses: each address but the last gets its share of the
// time left, never less than this (unless less is left).
constexpr std::int64_t kAddressShareMinMs = 2000;

}  // namespace wait_bounds
