// The loader's entry point of the library DLL.
#include "../library_entry.h"
#include "../win32/win_api.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    plat::LibraryLoaded();
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // FreeLibrary: clean up. When the process ends (reserved set) other threads
    // are already gone and the system takes everything back; Winsock's clean-up
    // must not run from here then, as it may wait for them.
    plat::LibraryUnloading();
  }
  return TRUE;
}
