// The parts of the TLS engine interface that do not depend on a backend.
#include <cctype>

#include "platform/tls.h"

namespace plat {

std::string NormalizeFingerprint(const std::string& text) {
  // Users copy fingerprints from tools that print "AB:CD:...", "ab cd ..." or one
  // run of digits; separators and case carry no meaning.
  std::string hex;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == ':' || c == ' ' || c == '\t') continue;
    if (!std::isxdigit(u)) return std::string();
    hex += static_cast<char>(std::tolower(u));
  }
  if (hex.size() != 64) return std::string();
  return hex;
}

}  // namespace plat
