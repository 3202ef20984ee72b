// The job configuration: reading section "ZELT" (through the key table, ZELTKeys).
#include <string>

#include "job/ZELTKeys.h"
#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/ini_file.h"

TZELTConfig& Config = *new TZELTConfig();

bool TMainForm::LoadConfig(const std::string& ConfigFile) {
  const std::string path = plat::NativePath(ResolveConfigPath(ConfigFile));
  if (!plat::FileExists(path)) return false;
  const TIniFile ini(path);
  ReadZELTKeys(ini, Config);
  StartTrace(path);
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
