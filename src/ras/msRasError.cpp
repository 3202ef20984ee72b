// EmsRASError: a service error code and the service's own text for it.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/modules.h"
#include "ras/msRasCmp.h"

namespace {

// The text is looked up in a library opened just for this, so that an error can
// be built whether or not any component still holds the library open.
std::string RasErrorText(std::uint32_t code) {
  char buffer[256];
  std::memset(buffer, 0, sizeof buffer);
  plat::ModuleHandle lib = plat::LoadLibrary(msras::kRasLibraryName);
  if (lib != 0) {
    auto get_text = reinterpret_cast<msras::TRasGetErrorStringA>(
        plat::GetProcAddress(lib, msras::kRasGetErrorStringA));
    if (get_text != nullptr) {
      if (get_text(code, buffer, sizeof buffer) != 0) {
        std::memset(buffer, 0, sizeof buffer);
        std::string fallback = "RAS error no " + std::to_string(code);
        std::memcpy(buffer, fallback.data(), fallback.size());
      }
    }
    plat::FreeLibrary(lib);
  }
  // The service may fill the whole buffer: never read past it.
  return std::string(buffer, std::find(buffer, buffer + sizeof buffer, '\0'));
}

}  // namespace

EmsRASError::EmsRASError(std::uint32_t code)
    : Exception(RasErrorText(code)), ErrorCode(static_cast<std::int32_t>(code)) {}

EmsRASError::EmsRASError(const std::string& text) : Exception(text), ErrorCode(0) {}
