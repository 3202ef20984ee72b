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
  } else if (reason == kProcessDetach) {
    qf::LibraryStop();
  }
  return 1;
}

#else

// dlopen runs the constructor, dlclose (or the process's end) the destructor.
__attribute__((constructor)) static void QuorinLibraryLoaded() { qf::LibraryStart(); }
__attribute__((destructor)) static void QuorinLibraryUnloaded() { qf::LibraryStop(); }

#endif
