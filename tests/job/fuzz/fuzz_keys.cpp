// libFuzzer entry: a job file of the fuzzer's bytes read through the key table, as
// LoadConfig and --check read it: every row's rule (kept lengths, floors, choices),
// each value given back as text, and a key looked up by a name from the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "job/ZELTKeys.h"
#include "platform/ini_file.h"
#include "support/fuzz_input_file.h"

using qffuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The section header first, so that the keys of the input are read as the job's.
  const std::string file = qffuzz::WriteInput("keys", ".ini", "[ZELT]\n", data, size);
  if (file.empty()) return 0;
  const TIniFile ini(file);
  TZELTConfig config;
  ReadZELTKeys(ini, config);
  for (const TZELTKey& k : ZELTKeys()) {
    const std::string value = ZELTKeyValue(k, config);
    if (k.Keep > 0) Check(value.size() <= k.Keep);
    if (k.Number != nullptr) Check(config.*k.Number >= k.Floor);
    if (k.Flag != nullptr) Check(value == "0" || value == "1");
    Check(FindZELTKey(k.Name) == &k);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TZELTKey* found = FindZELTKey(text.substr(0, text.find('=')));
  if (found != nullptr) Check(FindZELTKey(found->Name) == found);
  return 0;
}
