// The host hands its configuration file name over as its own reference-counted
// 8-bit string: a pointer to the first character, with a 32-bit length in the 4
// bytes before it and a 32-bit reference count in the 4 bytes before that, and a
// NUL after the last character. A null pointer is the empty string; a reference
// count of -1 marks a constant that nobody counts.
//
// HostStringHold keeps one reference for as long as it lives, so the host cannot
// free the block under a running job, and gives the count back on destruction:
// the header is exactly as it was before. It never writes the characters or the
// length and never frees the block (the host's allocator owns it).
#pragma once
#include <cstdint>
#include <string>

namespace qf {

class HostStringHold {
 public:
  explicit HostStringHold(const char* text);
  ~HostStringHold();
  HostStringHold(const HostStringHold&) = delete;
  HostStringHold& operator=(const HostStringHold&) = delete;

  // A copy of the characters (the length field decides, embedded NULs included).
  std::string Text() const;

 private:
  const char* text_;
  // Set when this object added one to the reference count and must take it off.
  bool counted_;
};

}  // namespace qf
