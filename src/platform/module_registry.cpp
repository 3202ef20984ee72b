// The registry of the project's own modules (RegisterModule) and of this library's
// own string table on platforms without resources (RegisterOwnStrings).
//
// A registered module's handle is the address of its record. Records are never
// freed, so a handle stays recognisable after its module was removed (it then finds
// no functions), and it cannot equal a real module's handle: the record lives in this
// process's heap, where no module image is mapped.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ascii_case.h"
#include "module_registry.h"

namespace plat {
namespace {

struct Record {
  std::string name;                        // upper-case key
  const ModuleExports* exports = nullptr;  // nullptr once removed
};

// Never destroyed: objects destroyed at exit may still unregister their modules.
std::mutex& Mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::string Key(const std::string& name);

// Starts with the backend's own modules.
std::vector<std::unique_ptr<Record>>* NewRecords() {
  auto* r = new std::vector<std::unique_ptr<Record>>;
  for (const detail::BuiltInModule& m : detail::BuiltInModules()) {
    r->push_back(std::make_unique<Record>());
    r->back()->name = Key(m.name);
    r->back()->exports = m.exports;
  }
  return r;
}
std::vector<std::unique_ptr<Record>>& Records() {
  static auto* r = NewRecords();
  return *r;
}
std::map<unsigned, std::string>& OwnStrings() {
  static auto* s = new std::map<unsigned, std::string>;
  return *s;
}

std::string Key(const std::string& name) { return AsciiUpper(name); }

bool HasExtension(const std::string& name) {
  const auto dot = name.find_last_of('.');
  const auto sep = name.find_last_of("\\/:");
  return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

Record* FindLocked(const std::string& key) {
  for (auto& r : Records())
    if (r->name == key) return r.get();
  return nullptr;
}

}  // namespace

void RegisterModule(const std::string& name, const ModuleExports* exports) {
  const std::string key = Key(name);
  std::lock_guard<std::mutex> lock(Mutex());
  Record* r = FindLocked(key);
  const bool remove = exports == nullptr || (exports->functions.empty() && exports->strings.empty());
  if (!r) {
    if (remove) return;
    Records().push_back(std::make_unique<Record>());
    r = Records().back().get();
    r->name = key;
  }
  r->exports = remove ? nullptr : exports;
}

void RegisterOwnStrings(const std::map<unsigned, std::string>& strings) {
  std::lock_guard<std::mutex> lock(Mutex());
  for (const auto& [id, text] : strings) OwnStrings()[id] = text;
}

namespace detail {

ModuleHandle FindRegisteredModule(const std::string& name) {
  std::string key = Key(name);
  std::lock_guard<std::mutex> lock(Mutex());
  Record* r = FindLocked(key);
  if ((!r || !r->exports) && !HasExtension(key)) r = FindLocked(key + ".DLL");
  if (!r || !r->exports) return 0;
  return reinterpret_cast<ModuleHandle>(r);
}

bool IsRegisteredHandle(ModuleHandle module, const ModuleExports** exports) {
  if (module == 0) return false;
  std::lock_guard<std::mutex> lock(Mutex());
  for (auto& r : Records()) {
    if (reinterpret_cast<ModuleHandle>(r.get()) == module) {
      if (exports) *exports = r->exports;
      return true;
    }
  }
  return false;
}

bool FindRegisteredExport(ModuleHandle module, const std::string& name, void*& function) {
  const ModuleExports* exports = nullptr;
  if (!IsRegisteredHandle(module, &exports)) return false;
  function = nullptr;
  if (exports) {
    auto it = exports->functions.find(name);
    if (it != exports->functions.end()) function = it->second;
  }
  return true;
}

bool FindOwnString(unsigned id, std::string& out) {
  std::lock_guard<std::mutex> lock(Mutex());
  auto it = OwnStrings().find(id);
  if (it == OwnStrings().end()) return false;
  out = it->second;
  return true;
}

}  // namespace detail
}  // namespace plat
