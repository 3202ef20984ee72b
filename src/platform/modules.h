// Loading a library by name and looking up its functions by name.
//
// Win32: LoadLibraryA / GetProcAddress / FreeLibrary, with the critical-error box
// suppressed (SEM_NOOPENFILEERRORBOX) while loading.
// POSIX: first the project's own modules registered under a Windows library name
// (the backend's own Winsock stands as "wsock32.dll" from the start), otherwise
// dlopen of a file.
// Tests use RegisterModule to put a scripted module in place of a system one.
#pragma once
#include <map>
#include <string>

#include "plat_types.h"

namespace plat {

// A module of the project's own: exported names to function addresses.
struct ModuleExports {
  std::map<std::string, void*> functions;
  // String resources of the module (LoadString), by id.
  std::map<unsigned, std::string> strings;
};

ModuleHandle LoadLibrary(const std::string& name);
void* GetProcAddress(ModuleHandle module, const std::string& name);
void FreeLibrary(ModuleHandle module);

// Load string resource `id` of the module (0: this library's own resources).
// Returns the empty string when there is none.
std::string LoadString(ModuleHandle module, unsigned id);

// Registers (or, with an empty map / nullptr, removes) a module of the project's own
// under a library name; names compare without regard to case. On Win32 registered
// modules take precedence over the system's files as well (used by tests only).
void RegisterModule(const std::string& name, const ModuleExports* exports);

// Adds strings to this library's own string table, read by LoadString(0, id). On
// POSIX this table is the only one; on Win32 it is consulted before the resources
// of the module that holds this code.
void RegisterOwnStrings(const std::map<unsigned, std::string>& strings);

// A component's string resources, for platforms that have none: on POSIX they join
// this library's own string table (RegisterOwnStrings); on Win32 the resource script
// compiled into the module holds the same texts, and nothing happens. Either way
// LoadString(0, id) finds them afterwards.
void RegisterResourceStrings(const std::map<unsigned, std::string>& strings);

}  // namespace plat
