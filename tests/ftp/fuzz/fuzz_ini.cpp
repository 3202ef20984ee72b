// libFuzzer entry: the INI reader over a file of the fuzzer's bytes, and the
// integer rule of its values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ini_file.h"
#include "support/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string file = qffuzz::WriteInput("ini", ".ini", "", data, size);
  if (file.empty()) return 0;
  TIniFile ini(file);
  // The job's own section and keys, and a section and key named by the input.
  for (const char* key : {"Host", "UserName", "Password", "Operation", "Service", "Connect"}) {
    const std::string v = ini.ReadString("ZELT", key, "default");
    if (v.size() > 1023) __builtin_trap();
    ini.ReadInteger("ZELT", key, -7);
    ini.ReadBool("ZELT", key, true);
  }
  const std::size_t nl = text.find('\n');
  const std::string first = text.substr(0, nl == std::string::npos ? text.size() : nl);
  const std::size_t eq = first.find('=');
  ini.ReadString(first.substr(0, eq == std::string::npos ? first.size() : eq),
                 eq == std::string::npos ? std::string() : first.substr(eq + 1), "");
  int n = 0;
  IniTextToInt(text, n);
  return 0;
}
