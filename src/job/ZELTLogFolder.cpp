// The folder of the activity log and the error file (key LogDir): the job writes
// there and --check looks there, so the rule lives apart from the log itself.
#include <string>

#include "job/ZELTunit.h"
#include "platform/files.h"

std::string ResolveLogFolder(const std::string& LogDirKey, const std::string& HostExe) {
  const std::string beside = plat::ExtractFilePath(HostExe);
  if (LogDirKey.empty()) return beside;
  std::string folder = plat::NativePath(LogDirKey);
  if (!plat::IsAbsolutePath(folder)) folder = beside + folder;
  if (!plat::IsPathSeparator(folder.back())) folder += plat::PathDelimiter();
  return folder;
}
