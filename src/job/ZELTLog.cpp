// The job's log: the activity log (every line of every job, stamped), the error
// file (the last error of this job alone) and the pane of the status window.
#include <string>

#include "job/ZELTunit.h"
#include "platform/datetime.h"
#include "platform/files.h"

std::string& SavedDir = *new std::string();

std::string StampedLine(const std::string& message) {
  // One instant for both parts, so a line written across midnight cannot mix days.
  const TDateTime now = plat::Now();
  return plat::ShortDateStamp(now) + " " + plat::LongTimeStamp(now) + " " + message;
}

void TMainForm::PrepareLogFiles() {
  SavedDir = plat::GetCurrentDir();
  const std::string exe = plat::HostExePath();
  Config.ErrFile = plat::ChangeFileExt(exe, ".ERR");
  Config.LogFile = plat::ChangeFileExt(exe, ".LOG");
  // A dry run leaves the activity log and the last job's error file as they are:
  // its lines go to the window (or the terminal) alone.
  if (DryRun()) return;
  plat::DeleteFile(Config.ErrFile);
  if (!plat::FileExists(Config.LogFile)) plat::CreateEmptyFile(Config.LogFile);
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
}
