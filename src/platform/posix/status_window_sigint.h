// Ctrl-C as the close request of the terminal status view. The signal handler only
// sets a flag and writes a byte to a pipe (both async-signal-safe); the pipe is
// watched by the message pump, which turns it into a WM_CLOSE for the newest
// watching window on the thread that dispatches. The handler resets itself on
// delivery, so a second Ctrl-C ends the process the usual way.
#pragma once
#include "platform/plat_types.h"

namespace plat::posix {

// The window `wnd` (a pump window of this thread) gets WM_CLOSE on Ctrl-C. The first
// watcher installs the handler; the last one to leave puts the old one back.
void WatchInterrupts(WindowHandle wnd);
void UnwatchInterrupts(WindowHandle wnd);

}  // namespace plat::posix
