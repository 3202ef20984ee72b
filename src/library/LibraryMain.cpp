#include "library/LibraryMain.h"

#include <exception>

#include "job/ZELTunit.h"
#include "net/WinsockStartup.h"
#include "platform/library_entry.h"
#include "platform/message_pump.h"

namespace qf {

namespace {

// The loader must never see an exception: on Windows it would unwind through the
// system's loader frames, on POSIX it would end the host process. A failure is
// reported through the application handler and loading goes on.
template <typename F>
void Guarded(F step) {
  try {
    step();
  } catch (const std::exception& e) {
    plat::HandleException(e, nullptr);
  } catch (...) {
  }
}

bool started = false;

}  // namespace

void LibraryStart() {
  if (started) return;
  started = true;
  Guarded([] { StartWinsock(); });
}

void LibraryStop() {
  if (!started) return;
  started = false;
  Guarded([] { StopWinsock(); });
  Guarded([] { ReleaseJobConfig(); });
}

}  // namespace qf

// The platform's loader entry, compiled into this library, calls these.
void plat::LibraryLoaded() { qf::LibraryStart(); }
void plat::LibraryUnloading() { qf::LibraryStop(); }
