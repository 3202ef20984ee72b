// Start and stop of the shared Winsock binding.
#include "net/WinsockStartup.h"

#include "net/Mswsock.h"

void StartWinsock() {
  if (msWinsock != nullptr) return;
  msWinsock = new TmsWinsock(0x0101);
}

void StopWinsock() {
  delete msWinsock;
  msWinsock = nullptr;
}
