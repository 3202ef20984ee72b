// libFuzzer entry: the file-mask matcher. The input is "mask\nname"; an invalid
// mask may raise EMaskException and nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/masks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = text.find('\n');
  const std::string mask = text.substr(0, nl == std::string::npos ? text.size() : nl);
  const std::string name = nl == std::string::npos ? std::string() : text.substr(nl + 1);
  try {
    const bool a = MatchesMask(name, mask);
    // The mask is compiled at each call: the same question gives the same answer.
    if (MatchesMask(name, mask) != a) __builtin_trap();
    // "*" takes every name.
    if (!MatchesMask(name, "*")) __builtin_trap();
  } catch (const EMaskException&) {
  }
  return 0;
}
