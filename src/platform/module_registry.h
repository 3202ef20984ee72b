// Internal to the platform layer: the registry of the project's own modules that
// both backends consult before the system's loader.
#pragma once
#include <string>
#include <vector>

#include "modules.h"

namespace plat::detail {

// The handle of a registered module, or 0. Names compare without regard to case; a
// name without extension also finds the same name with ".dll" (as LoadLibrary does).
ModuleHandle FindRegisteredModule(const std::string& name);
// True and the exports (possibly nullptr once unregistered) when `module` is a handle
// that FindRegisteredModule gave out.
bool IsRegisteredHandle(ModuleHandle module, const ModuleExports** exports);
// True when `module` is a registered handle; `function` is then its export `name`, or
// nullptr when it has none (or the module was unregistered since).
bool FindRegisteredExport(ModuleHandle module, const std::string& name, void*& function);
// This library's own strings filled by RegisterOwnStrings; true when `id` is there.
bool FindOwnString(unsigned id, std::string& out);

// A module that the backend itself provides under a system library's name.
struct BuiltInModule {
  const char* name;
  const ModuleExports* exports;
};
// The backend's own modules, registered when the registry is first used (each
// backend defines this): POSIX provides "wsock32.dll", Win32 none. They can be
// removed and replaced with RegisterModule like any other registered module.
std::vector<BuiltInModule> BuiltInModules();

}  // namespace plat::detail
