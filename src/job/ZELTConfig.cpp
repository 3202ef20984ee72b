// The job configuration: where the INI file is, and reading section "ZELT".
#include <string>

#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/local_names.h"

TZELTConfig& Config = *new TZELTConfig();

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

std::string ResolveConfigPath(const std::string& ConfigFile) {
  return ResolveConfigPath(ConfigFile, plat::HostExePath());
}

bool TMainForm::LoadConfig(const std::string& ConfigFile) {
  const std::string path = plat::NativePath(ResolveConfigPath(ConfigFile));
  if (!plat::FileExists(path)) return false;
  const TIniFile ini(path);
  const char* const S = "ZELT";
  Config.Local = ini.ReadString(S, "Local", "");
  Config.DirLog = ini.ReadString(S, "DirLog", "..\\");
  Config.LocalInbox = ini.ReadBool(S, "LocalInbox", false);
  Config.Remote = ini.ReadString(S, "Remote", "");
  Config.Operation = ini.ReadString(S, "Operation", "").substr(0, 2);
  Config.Server = ini.ReadString(S, "Server", "");
  Config.User = ini.ReadString(S, "User", "");
  Config.Pwd = ini.ReadString(S, "Pwd", "");
  Config.Passive = ini.ReadBool(S, "Passive", false);
  Config.Overwrite = ini.ReadBool(S, "Overwrite", false);
  Config.Disconnect = ini.ReadBool(S, "Disconnect", false);
  Config.Connect = ini.ReadBool(S, "Connect", false);
  Config.DeleteS = ini.ReadBool(S, "DeleteS", false);
  Config.DeleteC = ini.ReadBool(S, "DeleteC", false);
  Config.Service = ini.ReadInteger(S, "Service", 0);
  Config.Mask = ini.ReadString(S, "Mask", "*.*");
  Config.Retries = ini.ReadInteger(S, "Retries", 0);
  if (Config.Retries < 0) Config.Retries = 0;
  Config.Resume = ini.ReadBool(S, "Resume", false);
  Config.Atomic = ini.ReadBool(S, "Atomic", false);
  Config.Mlsd = ini.ReadBool(S, "Mlsd", false);
  Config.Utf8 = ini.ReadBool(S, "Utf8", false);
  Config.KeepTime = ini.ReadBool(S, "KeepTime", false);
  Config.Newer = ini.ReadBool(S, "Newer", false);
  Config.Trace = ini.ReadString(S, "Trace", "");
  Config.Secure = ini.ReadString(S, "Secure", "");
  Config.Certificate = ini.ReadString(S, "Certificate", "");
  StartTrace(path);
  return true;
}

bool ParseSecureMode(const std::string& text, int& mode) {
  if (text.empty() || text == "0") {
    mode = 0;
  } else if (text == "1") {
    mode = 1;
  } else if (text == "2") {
    mode = 2;
  } else {
    return false;
  }
  return true;
}

void ReleaseJobConfig() {
  // Swapping with empty strings gives the memory back, not just the length.
  // The password is wiped first, so it does not linger in freed memory.
  for (char& c : Config.Pwd) c = '\0';
  TZELTConfig empty;
  std::swap(Config, empty);
  std::string().swap(SavedDir);
}
