// Bringing Winsock up and down for the whole library.
//
// StartWinsock creates the shared binding msWinsock (Winsock 1.1, version 0x0101).
// On POSIX it first registers the project's own Winsock module under the name
// "wsock32.dll", so the binding loads it exactly as it loads the system library on
// Win32. StopWinsock destroys msWinsock (WSACleanup, library freed). The library's
// start and stop code and the test programs call these; both may be called again
// after a stop.
#pragma once

void StartWinsock();
void StopWinsock();
