// For the fuzzers whose rule reads a file (the INI reader, the key table, the
// resume record): the input written to a file of this fuzzing process's own
// (parallel fuzzing jobs each have theirs), and the check that stops the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace qffuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Writes `head` and then the input's bytes to "/tmp/qf-fuzz-<stem>-<random><ext>",
// named once per process; the file's name, or empty when it cannot be written.
inline std::string WriteInput(const char* stem, const char* ext, const char* head,
                              const std::uint8_t* data, std::size_t size) {
  static const std::string path = [&] {
    std::random_device seed;
    char name[96];
    std::snprintf(name, sizeof name, "/tmp/qf-fuzz-%s-%08x%08x%s", stem, seed(), seed(), ext);
    return std::string(name);
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::string();
  std::fputs(head, f);
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

}  // namespace qffuzz
