// Modules on Win32: the project's registered modules first (tests put scripted
// modules in place of system ones), otherwise the system loader with the
// critical-error box suppressed, so a missing library never stops the host with a box.
#include "../module_registry.h"
#include "../modules.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "win_api.h"

namespace plat {
namespace {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

std::string LoadResourceString(HMODULE module, unsigned id) {
  char buf[4096];
  int n = LoadStringA(module, id, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

namespace detail {

// The system provides every library that the project binds.
std::vector<BuiltInModule> BuiltInModules() { return {}; }

}  // namespace detail

ModuleHandle LoadLibrary(const std::string& name) {
  if (name.empty()) return 0;
  if (ModuleHandle h = detail::FindRegisteredModule(name)) return h;
  const UINT old_mode = GetErrorMode();
  SetErrorMode(old_mode | SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibraryA(name.c_str());
  SetErrorMode(old_mode);
  return reinterpret_cast<ModuleHandle>(h);
}

void* GetProcAddress(ModuleHandle module, const std::string& name) {
  // Every Winsock call is looked up right before it is made, and WSAGetLastError
  // right after a failed one: the lookup must leave the thread's last error as it
  // was. A contended lock (the registry's, the loader's: sessions on several
  // threads) may wait on an event, which sets the last error, and a recv's
  // WSAEWOULDBLOCK read afterwards as 0 cut the session.
  const DWORD saved = ::GetLastError();
  void* registered = nullptr;
  void* found = nullptr;
  if (detail::FindRegisteredExport(module, name, registered))
    found = registered;
  else if (module != 0)
    found =
        reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(module), name.c_str()));
  ::SetLastError(saved);
  return found;
}

void FreeLibrary(ModuleHandle module) {
  if (module == 0 || detail::IsRegisteredHandle(module, nullptr)) return;
  ::FreeLibrary(reinterpret_cast<HMODULE>(module));
}

void RegisterResourceStrings(const std::map<unsigned, std::string>&) {}

std::string LoadString(ModuleHandle module, unsigned id) {
  std::string text;
  if (module == 0) {
    if (detail::FindOwnString(id, text)) return text;
    return LoadResourceString(ThisModule(), id);
  }
  const ModuleExports* exports = nullptr;
  if (detail::IsRegisteredHandle(module, &exports)) {
    if (exports) {
      auto it = exports->strings.find(id);
      if (it != exports->strings.end()) text = it->second;
    }
    return text;
  }
  return LoadResourceString(reinterpret_cast<HMODULE>(module), id);
}

}  // namespace plat
