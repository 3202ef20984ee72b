// A whole file's bytes (files.h), read with the C library, as std::ifstream reads
// underneath: the stream classes would bring the whole locale machinery of the C++
// library into every program that reads a job file or a key file (the host
// program's --check among them).
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace plat {

std::string ReadWholeFile(const std::string& path, bool& ok, std::size_t most) {
  std::FILE* in = std::fopen(NativePath(path).c_str(), "rb");
  ok = in != nullptr;
  if (!ok) return std::string();
  std::string text;
  char buffer[8192];
  while (text.size() < most) {
    const std::size_t want =
        most - text.size() < sizeof buffer ? most - text.size() : sizeof buffer;
    const std::size_t n = std::fread(buffer, 1, want, in);
    if (n == 0) break;
    text.append(buffer, n);
  }
  std::fclose(in);
  return text;
}

}  // namespace plat
