// libFuzzer entry: a job file of the fuzzer's bytes read through the key table, as
// LoadConfig and --check read it: every row's rule (kept lengths, floors, choices),
// each value given back as text, and a key looked up by a name from the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "job/ZELTKeys.h"
#include "platform/ini_file.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string& FilePath() {
  static std::string path;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::random_device seed;
  char name[64];
  std::snprintf(name, sizeof name, "/tmp/qf-fuzz-keys-%08x%08x.ini", seed(), seed());
  FilePath() = name;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (!f) return 0;
  // The section header first, so that the keys of the input are read as the job's.
  std::fputs("[ZELT]\n", f);
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  const TIniFile ini(FilePath());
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
