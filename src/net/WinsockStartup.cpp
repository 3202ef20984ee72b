// Start and stop of the shared Winsock binding.
#include "net/WinsockStartup.h"

#include "net/Mswsock.h"
#include "platform/modules.h"
#if !defined(_WIN32)
#include "platform/posix/wsock32.h"  // the project's own Winsock (no system headers)
#endif

void StartWinsock() {
  if (msWinsock != nullptr) return;
#if !defined(_WIN32)
  // POSIX has no wsock32.dll: the project's own module takes its name.
  plat::RegisterModule("wsock32.dll", &plat::posix::Wsock32Exports());
#endif
  msWinsock = new TmsWinsock(0x0101);
}

void StopWinsock() {
  delete msWinsock;
  msWinsock = nullptr;
}
