// The library's entry from the system's loader.
//
// The backend's entry code (entry/win32.cpp: DllMain; entry/posix.cpp: the shared
// object's constructor and destructor) is compiled into the library module itself
// (target qf_platform_library_entry) and calls these two, which the library
// defines. Unloading is reported only when the module is unloaded while the
// process goes on (FreeLibrary, dlclose), never at the process's end: other
// threads and static objects are gone by then, and the system takes everything
// back anyway. Neither may throw.
#pragma once

namespace plat {

void LibraryLoaded();
void LibraryUnloading();

}  // namespace plat
