// libFuzzer entry: a resume record file of the fuzzer's bytes, read back as the
// job reads it before it asks for the rest of a download. Whatever the file holds,
// a record taken is one the job could have written: a safe remote name, a size, a
// time word or none, and a temporary name of ours (never a path).
#include <cstddef>
#include <cstdint>
#include <string>

#include "job/ZELTResumeRecord.h"
#include "job/ZELTunit.h"
#include "platform/temp_files.h"
#include "support/fuzz_input_file.h"

using qffuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = qffuzz::WriteInput("resume", ".rsm", "", data, size);
  if (file.empty()) return 0;
  TZELTResumeRecord r;
  if (ReadResumeRecord(file, r)) {
    Check(IsSafeDownloadName(r.name));
    Check(r.size >= 0);
    Check(plat::IsTempFileName(r.partial));
    Check(r.partial.find('/') == std::string::npos && r.partial.find('\\') == std::string::npos);
  }
  return 0;
}
