// libFuzzer entry: a resume record file of the fuzzer's bytes, read back as the
// job reads it before it asks for the rest of a download. Whatever the file holds,
// a record taken is one the job could have written: a safe remote name, a size, a
// time word or none, and a temporary name of ours (never a path).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "job/ZELTResumeRecord.h"
#include "job/ZELTunit.h"
#include "platform/temp_files.h"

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
  std::snprintf(name, sizeof name, "/tmp/qf-fuzz-resume-%08x%08x.rsm", seed(), seed());
  FilePath() = name;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  TZELTResumeRecord r;
  if (ReadResumeRecord(FilePath(), r)) {
    Check(IsSafeDownloadName(r.name));
    Check(r.size >= 0);
    Check(plat::IsTempFileName(r.partial));
    Check(r.partial.find('/') == std::string::npos && r.partial.find('\\') == std::string::npos);
  }
  return 0;
}
