/*
 * Compares a local stream's digest with the server's as hex text, after bringing the server's
 * spelling to the local one, and throws when they differ.
 */
#include "net/msDigestCheck.h"

#include <cctype>

#include "platform/ascii_case.h"

namespace {

bool AllHex(const std::string& text) {
  // The loop would let an empty text through, and IsDigestHex would then take it for a CRC-32.
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The server's digits as ours are written: lower case, a CRC-32 with its leading
// zeros.
std::string Normal(plat::DigestKind Kind, const std::string& hex) {
  std::string out = plat::AsciiLower(hex);
  // "1A2B3C" ends as "001a2b3c"; the size test also keeps 8 - size from wrapping on longer text.
  if (Kind == plat::DigestKind::kCrc32 && out.size() < 8) out.insert(0, 8 - out.size(), '0');
  return out;
}

}  // namespace

bool IsDigestHex(plat::DigestKind Kind, const std::string& Text) {
  if (!AllHex(Text)) return false;
  if (Kind == plat::DigestKind::kCrc32) return Text.size() <= 8;
  return Text.size() == 2 * plat::DigestSize(Kind);
}

void HoldDigest(const std::string& Name, plat::DigestKind Kind, const std::string& ServerHex,
                TStream& Local) {
  const std::string here = plat::StreamDigestHex(Kind, Local);
  const std::string there = Normal(Kind, ServerHex);
  if (here == there) return;
  throw EmsDigestMismatchError(std::string(plat::DigestName(Kind)) + " of \"" + Name +
                               "\" differs: server " + there + ", here " + here);
}
