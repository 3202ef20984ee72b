#include "library/LibraryMain.h"

#include <exception>

#include "job/ZELTunit.h"
#include "net/WinsockStartup.h"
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

#if defined(_WIN32)

// The loader's entry point, declared with plain C types so that no system header
// is needed here: BOOL is int, DWORD is unsigned long, HINSTANCE a pointer.
namespace {
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
}  // namespace

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
  if (reason == kProcessAttach) {
    qf::LibraryStart();
  } else if (reason == kProcessDetach && reserved == nullptr) {
    // FreeLibrary: clean up. When the process ends (reserved set) other threads
    // are already gone and the system takes everything back; Winsock's clean-up
    // must not run from here then, as it may wait for them.
    qf::LibraryStop();
  }
  return 1;
}

#else

#include <cstdlib>

// dlopen runs the constructor, dlclose the destructor, after which the library's
// static objects are destroyed. At the process's end the order is the other way
// round: exit() destroys every static object first and runs the destructor last,
// when the objects that the clean-up would use are gone. The clean-up is then
// skipped; the process's end gives everything back anyway.
namespace {
bool process_exiting = false;
void NoteProcessExit() { process_exiting = true; }
}  // namespace

__attribute__((constructor)) static void QuorinLibraryLoaded() {
  qf::LibraryStart();
  std::atexit(NoteProcessExit);
}
__attribute__((destructor)) static void QuorinLibraryUnloaded() {
  if (!process_exiting) qf::LibraryStop();
}

#endif
