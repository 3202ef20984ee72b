// The per-thread message pump: hidden windows, posted messages, timers,
// dispatching, a wait that does not spin, and the application-wide error handler.
//
// Win32: real windows and the thread's Windows message queue.
// POSIX: the pump's own queue; poll() drives socket readiness (see posix/poll_hub.h)
// and timers.
#pragma once
#include <exception>
#include <functional>
#include <string>

#include "plat_types.h"

namespace plat {

// Window procedure of a hidden window: (window, message, wParam, lParam) -> result.
using WindowProc = std::function<LResult(WindowHandle, std::uint32_t, WParam, LParam)>;

// The window allocator: a hidden window whose messages go to `proc`.
// Returns 0 only when the system refuses.
WindowHandle AllocateHWnd(WindowProc proc);
// Destroys the window; pending messages for it are dropped. 0 is ignored.
void DeallocateHWnd(WindowHandle wnd);
// DeallocateHWnd for a window that nothing outside this thread's own calls will
// post to any more (no open socket notifies it, no other thread knows it): its
// timers and queued messages go as there, and on Win32 the window itself is kept
// for the thread's next AllocateHWnd (under Wine making and destroying one costs
// some 14 wineserver round trips, and a data connection used five). Kept windows
// are destroyed by ReleaseSpareWindows.
void RecycleHWnd(WindowHandle wnd);
// Destroys the windows that RecycleHWnd kept for this thread (at the end of a job:
// no window of the library outlives the call that made it).
void ReleaseSpareWindows();

// The platform's default window procedure.
LResult DefWindowProc(WindowHandle wnd, std::uint32_t msg, WParam wp, LParam lp);

// Queue a message for the window; delivered when the thread dispatches. Any thread
// may post (the owner's WaitForWork wakes up); the other calls belong to the
// window's own thread. False for a window that does not exist (any more).
bool PostMessage(WindowHandle wnd, std::uint32_t msg, WParam wp, LParam lp);
// Call the window procedure at once and return its result.
LResult SendMessage(WindowHandle wnd, std::uint32_t msg, WParam wp, LParam lp);

// Registered window messages: the same name gives the same number (>= 0xC000).
std::uint32_t RegisterWindowMessage(const std::string& name);

// System timers: WM_TIMER(wParam = id) arrives every `ms` milliseconds while the
// thread dispatches; at most one WM_TIMER of a timer waits in the queue at a time.
// SetTimer replaces an existing timer of the same window and id. Returns false when
// the system refuses.
bool SetTimer(WindowHandle wnd, std::uintptr_t id, std::uint32_t ms);
bool KillTimer(WindowHandle wnd, std::uintptr_t id);
// (Tests count and refuse timers through test_hooks.h.)

// Dispatch every message that is pending now (and due timers), once. An exception
// raised inside a window procedure is carried over the dispatch and raised again
// here, after the message that raised it has been handled; the messages behind it
// stay queued for the next pass. On POSIX a pass takes what was queued when it
// began, so a procedure that keeps posting to itself cannot make a pass endless.
// A procedure may call ProcessMessages again, and may free its own window.
void ProcessMessages();

// ProcessMessages for a wait loop whose last pass moved data. Posted messages and
// due timers are dispatched on every call, as there. On POSIX, where socket events
// are found by asking the system (one poll of every socket of the thread), the
// system is asked at most once per millisecond tick here: a busy transfer passes
// some 40 000 times a second, and a poll per 32 KiB block was a measurable share of
// the CPU an upload costs. A socket event waits at most until the next tick, or
// until the loop's next pass that moves nothing (that pass waits, and the wait
// asks the system). On Win32, where socket events, posted messages and the system's
// timers share the thread's queue, the queue itself is looked at at most every few
// milliseconds here (under Wine each look is a wineserver round trip), and always
// after a wait that queued input woke; the hidden windows' timers are dispatched
// on every call.
void ProcessMessagesAfterProgress();

// Sleep until there is something to dispatch (a posted message, a socket event, a
// due timer) or `max_ms` have passed (-1: no limit beyond the next timer). Wait
// loops call it after a pass that made no progress, so they never spin a core.
void WaitForWork(int max_ms = -1);

// Sleep without dispatching anything.
void Sleep(std::uint32_t ms);

// Monotonic milliseconds, for the pump's timers and for tests.
std::uint64_t TickCount64();

// Used by window procedures that must not let an exception leave them through
// system frames: stores the exception to be raised again by the dispatching code.
void CarryException(std::exception_ptr e);

// The application-wide exception handler: reports the error (standard error
// stream, and the debugger channel on Win32) and never shows a modal box.
void HandleException(const std::exception& e, const void* sender);
// Tests may watch what the application handler reports.
void SetExceptionObserver(std::function<void(const std::string&)> observer);

}  // namespace plat
