// libFuzzer entry: the HostKey list (key HostKey) as the SFTP client and --check
// read it: its entries, the fingerprint form, and a fingerprint found in a list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sftp/msSftpHostKeys.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> entries = HostKeyEntries(list);
  for (const std::string& e : entries) {
    // No empty entry, none with blanks around it, none holding the separator.
    Check(!e.empty() && e.find(';') == std::string::npos);
    Check(e.front() != ' ' && e.back() != ' ' && e.front() != '\t' && e.back() != '\t');
    if (IsSshFingerprint(e)) {
      Check(e.size() == 50);
      // A well-formed entry is found in the list it came from.
      Check(FingerprintListed(list, e));
    }
  }
  // The fingerprint of the input's bytes: well formed, and found once listed.
  const std::string fp = SshFingerprint(data, size);
  Check(IsSshFingerprint(fp));
  Check(FingerprintListed(list + ";" + fp, fp));
  Check(SshBase64(data, size).size() == (size * 4 + 2) / 3);
  return 0;
}
