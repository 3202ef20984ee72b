#include "library/HostString.h"

#include <cstring>

namespace qf {

namespace {

// The header words sit just before the characters: [-8] ref count, [-4] length.
// They are read and written with memcpy, since the host gives no alignment promise.
std::int32_t ReadWord(const char* text, int offset) {
  std::int32_t value;
  std::memcpy(&value, text + offset, sizeof value);
  return value;
}

void WriteWord(const char* text, int offset, std::int32_t value) {
  // The block belongs to the host, which hands over a writable header; only the
  // count word is ever touched, and it is restored before the call returns.
  std::memcpy(const_cast<char*>(text) + offset, &value, sizeof value);
}

constexpr int kRefOffset = -8;
constexpr int kLengthOffset = -4;

}  // namespace

HostStringHold::HostStringHold(const char* text) : text_(text), counted_(false) {
  if (text_ == nullptr) return;
  std::int32_t refs = ReadWord(text_, kRefOffset);
  // A negative count is a constant (-1) that must stay as it is; the top positive
  // value is left alone too rather than let it wrap into the constant range.
  if (refs >= 0 && refs < INT32_MAX) {
    WriteWord(text_, kRefOffset, refs + 1);
    counted_ = true;
  }
}

HostStringHold::~HostStringHold() {
  if (!counted_) return;
  WriteWord(text_, kRefOffset, ReadWord(text_, kRefOffset) - 1);
}

std::string HostStringHold::Text() const {
  if (text_ == nullptr) return std::string();
  std::int32_t length = ReadWord(text_, kLengthOffset);
  // A negative length cannot come from a well-formed host string; treat it as empty
  // rather than read far outside the block.
  if (length <= 0) return std::string();
  return std::string(text_, static_cast<std::size_t>(length));
}

}  // namespace qf
