#include "job/ZELTJobLock.h"

#include "job/ZELTKeys.h"
#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/message_pump.h"

std::string JobLockPath(const std::string& ConfigFile) {
  return JobLockFileOf(plat::NativePath(ResolveConfigPath(ConfigFile)));
}

bool TakeJobLock(const std::string& ConfigFile, bool DryRun, std::unique_ptr<plat::FileLock>& lock,
                 std::string& cause) {
  cause.clear();
  if (DryRun) return true;
  const std::string ini = plat::NativePath(ResolveConfigPath(ConfigFile));
  if (!plat::FileExists(ini)) return true;
  // By its row of the key table, so exactly as the job reads it later.
  TZELTConfig keys;
  ReadZELTKey(TIniFile(ini), *FindZELTKey("Lock"), keys);
  if (!keys.Lock) return true;
  const std::string path = JobLockFileOf(ini);
  std::string text;
  plat::FileLockResult got = plat::TryLockFile(path, lock, text);
  // The running job writes its note (start, process) just after it took the lock:
  // a second run that comes in between finds the file still empty and asks again.
  for (int i = 0; i < 25 && got == plat::FileLockResult::kHeld && text.empty(); ++i) {
    plat::Sleep(20);
    got = plat::TryLockFile(path, lock, text);
  }
  switch (got) {
    case plat::FileLockResult::kTaken: return true;
    case plat::FileLockResult::kHeld:
      cause = "another run of this job is under way (" +
              (text.empty() ? "lock file " + path : text) + ")";
      return false;
    case plat::FileLockResult::kFailed: break;
  }
  // Lock=1 asks never to run twice at once: without the lock that cannot be
  // promised, so the job does not run.
  cause = "the lock file " + path + " cannot be made (" + text + "); Lock=1 runs no job without it";
  return false;
}
