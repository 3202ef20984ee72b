// Bringing Winsock up and down for the whole library.
//
// StartWinsock creates the shared binding msWinsock (Winsock 1.1, version 0x0101),
// which loads "wsock32.dll" (on POSIX the platform's own module of that name).
// StopWinsock destroys msWinsock (WSACleanup, library freed). The library's
// start and stop code and the test programs call these; both may be called again
// after a stop.
#pragma once

void StartWinsock();
void StopWinsock();
