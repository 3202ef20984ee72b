// The job configuration: reading section "ZELT" (through the key table, ZELTKeys).
#include <string>

#include "job/ZELTKeys.h"
#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/name_encoding.h"

TZELTConfig& Config = *new TZELTConfig();

bool TMainForm::LoadConfig(const std::string& ConfigFile) {
  plat::SetUtf8FileNames(false);  // the INI file is named in the system's code page
  const std::string path = plat::NativePath(ResolveConfigPath(ConfigFile));
  if (!plat::FileExists(path)) return false;
  const TIniFile ini(path);
  ReadZELTKeys(ini, Config);
  std::string config_path = path;
  if (Config.Utf8) UseUtf8Names(config_path);
  StartTrace(config_path);
  return true;
}

void TMainForm::UseUtf8Names(std::string& ConfigPath) {
  // From here on every name and path of the job is UTF-8, the names that the
  // server sends as well as those the job already holds: the INI's values (read
  // in the system's code page) and the paths taken before the key was known.
  plat::SetUtf8FileNames(true);
  for (std::string* text : {&Config.Local, &Config.DirLog, &Config.Remote, &Config.Mask,
                            &Config.Trace, &Config.DryRun, &Config.ErrFile, &Config.LogFile,
                            &SavedDir, &ConfigPath})
    *text = plat::SystemToUtf8(*text);
}

void ReleaseJobConfig() {
  // Swapping with empty strings gives the memory back, not just the length.
  // The password is wiped first, so it does not linger in freed memory.
  for (char& c : Config.Pwd) c = '\0';
  TZELTConfig empty;
  std::swap(Config, empty);
  std::string().swap(SavedDir);
}
