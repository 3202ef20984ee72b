// The shared object's load and unload hooks.
//
// dlopen runs the constructor, dlclose the destructor, after which the library's
// static objects are destroyed. At the process's end the order is the other way
// round: exit() destroys every static object first and runs the destructor last,
// when the objects that the clean-up would use are gone. The clean-up is then
// skipped; the process's end gives everything back anyway.
#include <cstdlib>

#include "../library_entry.h"

namespace {
bool process_exiting = false;
void NoteProcessExit() { process_exiting = true; }
}  // namespace

__attribute__((constructor)) static void QuorinLibraryLoaded() {
  plat::LibraryLoaded();
  std::atexit(NoteProcessExit);
}
__attribute__((destructor)) static void QuorinLibraryUnloaded() {
  if (!process_exiting) plat::LibraryUnloading();
}
