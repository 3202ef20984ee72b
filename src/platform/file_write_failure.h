// Internal to the platform layer: the text of TFileStream::WriteFailure, the same
// from both backends. A full disk reads alike on every system; any other cause is
// the system's own text, begun in lower case as the other causes are.
#pragma once
#include <string>

#include "ascii_case.h"

namespace plat::detail {

inline std::string WriteFailureText(const std::string& name, bool disk_full,
                                    const std::string& system_text) {
  std::string text = disk_full ? std::string("no space left on device") : system_text;
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return "cannot write " + name + ": " + text;
}

}  // namespace plat::detail
