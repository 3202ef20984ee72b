// The job's log: the activity log (every line of every job, stamped), the error
// file (the last error of this job alone) and the pane of the status window.
#include <cstdio>
#include <string>

#include "job/ZELTKeys.h"
#include "job/ZELTunit.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/ini_file.h"

std::string& SavedDir = *new std::string();

std::string StampedLine(const std::string& message) {
  // One instant for both parts, so a line written across midnight cannot mix days.
  const TDateTime now = plat::Now();
  return plat::ShortDateStamp(now) + " " + plat::LongTimeStamp(now) + " " + message;
}

std::string ReadLogDirKey(const std::string& ConfigFile) {
  const std::string path = plat::NativePath(ResolveConfigPath(ConfigFile));
  if (!plat::FileExists(path)) return std::string();
  // Read by its row of the key table, so exactly as the job reads it later.
  TZELTConfig keys;
  ReadZELTKey(TIniFile(path), *FindZELTKey("LogDir"), keys);
  return keys.LogDir;
}

void TMainForm::PrepareLogFiles() {
  SavedDir = plat::GetCurrentDir();
  const std::string exe = plat::HostExePath();
  // Named after the host executable, in its folder or in the one LogDir names.
  const std::string folder = ResolveLogFolder(Config.LogDir, exe);
  Config.ErrFile = folder + plat::ExtractFileName(plat::ChangeFileExt(exe, ".ERR"));
  Config.LogFile = folder + plat::ExtractFileName(plat::ChangeFileExt(exe, ".LOG"));
  // A dry run leaves the activity log and the last job's error file as they are:
  // its lines go to the window (or the terminal) alone.
  if (DryRun()) return;
  plat::DeleteFile(Config.ErrFile);
  if (!plat::FileExists(Config.LogFile)) plat::CreateEmptyFile(Config.LogFile);
  // The job runs without a log it cannot write (an installed host's read-only
  // folder, a LogDir that does not exist), but whoever runs it is told, once, so
  // that the missing log is not found out only when it is needed.
  if (!plat::AppendText(Config.LogFile, "")) {
    if (Memo1) Memo1->Add("Impossibile scrivere il file di log " + Config.LogFile);
    std::fprintf(stderr, "QuorinFTP: the activity log %s cannot be written; the job runs without it "
                 "(key LogDir puts it elsewhere)\n", Config.LogFile.c_str());
    std::fflush(stderr);
  }
}

void TMainForm::LogInfo(const std::string& Msg) {
  if (Memo1) Memo1->Add(Msg);
  // Opened and closed for every line: nothing stays open while the job waits.
  // A log file that cannot be written is simply left out.
  if (!DryRun()) plat::AppendText(Config.LogFile, StampedLine(Msg) + "\r\n");
  // The trace shows the job's progress among the protocol lines.
  Trace.Log(Msg);
}

void TMainForm::LogError(const std::string& Msg) {
  LogInfo("Errore: " + Msg);
  if (!DryRun()) plat::WriteText(Config.ErrFile, StampedLine(Msg) + "\r\n");
  Report.errors.push_back({Msg, Cause_});
  // Why, for the person, under the job's own line (never in the two files).
  ShowCause();
}
