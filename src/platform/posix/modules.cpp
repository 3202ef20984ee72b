// Modules on POSIX: the project's own registered modules first (the Winsock
// stand-in is registered as "wsock32.dll" from the start), otherwise dlopen of a
// shared object file.
#include <dlfcn.h>

#include <map>
#include <mutex>

#include "../files.h"
#include "../module_registry.h"
#include "../modules.h"
#include "wsock32.h"

namespace plat {
namespace {

// Handles that dlopen gave out and are still open (with their open count), so that
// a stale or foreign handle never reaches dlsym/dlclose.
// Never destroyed, like the registry.
std::mutex& OpenedMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<ModuleHandle, int>& Opened() {
  static auto* o = new std::map<ModuleHandle, int>;
  return *o;
}

bool IsOpened(ModuleHandle module) {
  std::lock_guard<std::mutex> lock(OpenedMutex());
  return Opened().count(module) != 0;
}

}  // namespace

namespace detail {

// POSIX has no wsock32.dll: the project's own Winsock takes its name (and that of
// ws2_32.dll, for IPv6), so the binding loads it exactly as it loads the system
// libraries on Win32.
std::vector<BuiltInModule> BuiltInModules() {
  return {{"wsock32.dll", &posix::Wsock32Exports()}, {"ws2_32.dll", &posix::Ws2_32Exports()}};
}

}  // namespace detail

ModuleHandle LoadLibrary(const std::string& name) {
  if (name.empty()) return 0;
  if (ModuleHandle h = detail::FindRegisteredModule(name)) return h;
  void* h = dlopen(NativePath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return 0;
  std::lock_guard<std::mutex> lock(OpenedMutex());
  ++Opened()[reinterpret_cast<ModuleHandle>(h)];
  return reinterpret_cast<ModuleHandle>(h);
}

void* GetProcAddress(ModuleHandle module, const std::string& name) {
  void* registered = nullptr;
  if (detail::FindRegisteredExport(module, name, registered)) return registered;
  if (!IsOpened(module)) return nullptr;
  return dlsym(reinterpret_cast<void*>(module), name.c_str());
}

void FreeLibrary(ModuleHandle module) {
  if (detail::IsRegisteredHandle(module, nullptr)) return;  // nothing was loaded
  {
    std::lock_guard<std::mutex> lock(OpenedMutex());
    auto it = Opened().find(module);
    if (it == Opened().end()) return;
    if (--it->second == 0) Opened().erase(it);
  }
  dlclose(reinterpret_cast<void*>(module));
}

void RegisterResourceStrings(const std::map<unsigned, std::string>& strings) {
  RegisterOwnStrings(strings);
}

std::string LoadString(ModuleHandle module, unsigned id) {
  std::string text;
  if (module == 0) {
    detail::FindOwnString(id, text);
    return text;
  }
  const ModuleExports* exports = nullptr;
  if (detail::IsRegisteredHandle(module, &exports) && exports) {
    auto it = exports->strings.find(id);
    if (it != exports->strings.end()) text = it->second;
  }
  return text;
}

}  // namespace plat
