// Where a host's argument puts the INI file. Apart from the reading of the keys,
// so that the host program can resolve a file exactly as the job does.
#include <string>

#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/local_names.h"
#include "platform/streams.h"

namespace {

// Separators of a configuration argument: the platform's rule (Windows "\" and the
// drive colon; POSIX "\" for INI files written for Windows, and "/").
bool IsConfigSeparator(char c) { return plat::IsConfigSeparator(c); }

bool HasSeparator(const std::string& s) {
  for (char c : s)
    if (IsConfigSeparator(c)) return true;
  return false;
}

// Up to and including the last separator; empty when there is none.
std::string FolderPart(const std::string& s) {
  for (std::size_t i = s.size(); i > 0; --i)
    if (IsConfigSeparator(s[i - 1])) return s.substr(0, i);
  return std::string();
}

// The path with its extension (from the last "." after the last separator) cut off.
std::string WithoutExt(const std::string& s) {
  for (std::size_t i = s.size(); i > 0; --i) {
    const char c = s[i - 1];
    if (IsConfigSeparator(c)) break;
    if (c == '.') return s.substr(0, i - 1);
  }
  return s;
}

}  // namespace

std::string ResolveConfigPath(const std::string& ConfigFile, const std::string& HostExe) {
  const bool no_file_name = ConfigFile.empty() || IsConfigSeparator(ConfigFile.back());
  if (no_file_name) return WithoutExt(HostExe) + ".INI";
  if (!HasSeparator(ConfigFile)) return FolderPart(HostExe) + ConfigFile;
  return ConfigFile;
}

std::string ResolveBesideHost(const std::string& Value, const std::string& HostExe) {
  if (Value.empty()) return std::string();
  const std::string name = plat::NativePath(Value);
  // Beside the host executable, where the activity log lies, unless absolute.
  if (plat::IsAbsolutePath(name)) return name;
  return plat::ExtractFilePath(HostExe) + name;
}

bool CanReadFile(const std::string& path) {
  if (path.empty() || !plat::FileExists(path)) return false;
  try {
    TFileStream probe(path, fmOpenRead);
    return true;
  } catch (...) {
    return false;
  }
}

std::string ResolveConfigPath(const std::string& ConfigFile) {
  return ResolveConfigPath(ConfigFile, plat::HostExePath());
}

std::string ResolveTracePath(const std::string& TraceKey, const std::string& HostExe) {
  return ResolveBesideHost(TraceKey, HostExe);
}

std::string ResolveReportPath(const std::string& ReportKey) {
  return ResolveBesideHost(ReportKey, plat::HostExePath());
}

std::string JobLockFileOf(const std::string& JobFile) { return JobFile + ".lock"; }
