// Internal to the platform layer: helpers that the pump backends share.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace plat::detail {

// Takes the exception carried over a dispatch (nullptr when there is none).
std::exception_ptr TakeCarriedException();
// Raises the carried exception, if any, and clears it.
void RaiseCarriedException();
// Carries the exception being handled (call inside a catch block).
void CarryCurrentException();
// The backend's debugger channel (OutputDebugStringA on Win32, nothing on POSIX).
void WriteDebugChannel(const std::string& text);

// Test hooks of the timers (see test_hooks.h).
extern std::atomic<bool> g_refuse_timers;
extern std::atomic<std::uint64_t> g_timers_armed;

}  // namespace plat::detail
