// The job configuration: reading section "ZELT" (through the key table, ZELTKeys).
#include <cstdint>
#include <exception>
#include <string>

#include "job/ZELTKeys.h"
#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/name_encoding.h"
#include "platform/streams.h"

TZELTConfig& Config = *new TZELTConfig();

bool TMainForm::LoadConfig(const std::string& ConfigFile) {
  plat::SetUtf8FileNames(false);  // the INI file is named in the system's code page
  const std::string path = plat::NativePath(ResolveConfigPath(ConfigFile));
  if (!plat::FileExists(path)) {
    Cause_ = "no such file: " + path;
    return false;
  }
  const TIniFile ini(path);
  ReadZELTKeys(ini, Config);
  Config.ParallelKey = ini.ReadInteger(kZELTSection, "Parallel", INT32_MIN) != INT32_MIN;
  std::string config_path = path;
  // A protocol whose names are always UTF-8 (SFTP) works in UTF-8 names, key Utf8
  // or not; any other with Utf8. POSIX names are bytes: nothing changes there.
  KeysRead_ = false;
  ReadKeysOnce();
  if (Keys_.known && (Keys_.utf8_names || Config.Utf8))
    UseUtf8Names(config_path, !StartsWithUtf8Bom(path));
  StartTrace(config_path);
  Report.job = config_path;
  return true;
}

void TMainForm::UseUtf8Names(std::string& ConfigPath, bool ValuesInCodePage) {
  // From here on every name and path of the job is UTF-8, the names that the
  // server sends as well as those the job already holds: the paths taken before
  // the key was known, and the INI's values unless the file is UTF-8 already.
  plat::SetUtf8FileNames(true);
  for (std::string* text :
       {&Config.ErrFile, &Config.LogFile, &SavedDir, &PlanFile_, &ConfigPath})
    *text = plat::SystemToUtf8(*text);
  if (!ValuesInCodePage) return;
  for (std::string* text :
       {&Config.Local, &Config.DirLog, &Config.Remote, &Config.Mask, &Config.Trace, &Config.DryRun,
        &Config.Report, &Config.KnownHosts, &Config.KeyFile})
    *text = plat::SystemToUtf8(*text);
}

bool StartsWithUtf8Bom(const std::string& path) {
  char head[3] = {};
  try {
    TFileStream file(path, fmOpenRead);
    return file.Read(head, 3) == 3 && std::string(head, 3) == "\xEF\xBB\xBF";
  } catch (const std::exception&) {
    return false;
  }
}

void ReleaseJobConfig() {
  // Swapping with empty strings gives the memory back, not just the length.
  // The password is wiped first, so it does not linger in freed memory.
  for (char& c : Config.Pwd) c = '\0';
  TZELTConfig empty;
  std::swap(Config, empty);
  std::string().swap(SavedDir);
}
