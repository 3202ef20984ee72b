// The protocols' rules that the selection and --check apply without a client: the
// names an upload can take, and key HostKey's list. Part of the check's target
// (src/job/CMakeLists.txt), so these link no client.
#include <string>
#include <vector>

#include "ftp/msFTP.h"
#include "job/ZELTSessionFactory.h"
#include "sftp/msSftpHostKeys.h"

std::string UploadNameRefusal(const TZELTSessionKeys& Keys, const std::string& Name) {
  if (Keys.sftp) {
    // SFTP carries any byte of a name but NUL (a local file name holds neither
    // NUL nor "/"); a CR or LF would still break the activity log's line of the
    // file, so such a name is passed over as before.
    return Name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos
               ? std::string()
               : "unsafe name: a line break cannot stand in the activity log";
  }
  // The name goes into the "STOR" line.
  return !Name.empty() && IsCommandText(Name) ? std::string()
                                              : "unsafe name: it cannot travel in an FTP command";
}

std::vector<std::string> HostKeyListEntries(const std::string& List) {
  return HostKeyEntries(List);
}

bool IsHostKeyFingerprint(const std::string& Entry) { return IsSshFingerprint(Entry); }
