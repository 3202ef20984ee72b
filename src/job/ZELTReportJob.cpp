// The job's side of the report (key Report): what the transfer loops tell it about
// each file, the login and the end of the job, where the report is written; and
// what a person is told beside the log about files that stay in Local, selections
// that took nothing and a run that only planned.
#include <string>

#include "job/ZELTReport.h"
#include "job/ZELTunit.h"
#include "platform/ascii_case.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/name_encoding.h"
#include "platform/status_window.h"
#include "platform/temp_files.h"

void TMainForm::ReportFile(const std::string& name, bool upload, std::int64_t bytes,
                           const char* outcome, const std::string& why) {
  TReportFile f;
  f.name = name;
  f.upload = upload;
  f.bytes = bytes;
  f.outcome = outcome;
  f.why = why;
  Report.files.push_back(f);
  // A file that is about to move stays the pending one until its loop pass ends.
  ReportPending_ = f.outcome == "failed" ? static_cast<int>(Report.files.size()) - 1 : -1;
}

void TMainForm::ReportDone(const char* outcome, std::int64_t bytes) {
  if (ReportPending_ < 0) return;
  TReportFile& f = Report.files[static_cast<std::size_t>(ReportPending_)];
  f.outcome = outcome;
  f.bytes = bytes;
}

void TMainForm::ReportMovedTo(const std::string& path) {
  if (ReportPending_ >= 0) Report.files[static_cast<std::size_t>(ReportPending_)].movedTo = path;
}

void TMainForm::ReportDeleted(const char* where) {
  if (ReportPending_ >= 0) Report.files[static_cast<std::size_t>(ReportPending_)].deleted = where;
}

void TMainForm::ReportFailure() {
  // The file under way failed, or a step after its transfer (its deletion on the
  // server) did: either way the cause belongs to it.
  if (ReportPending_ >= 0) Report.files[static_cast<std::size_t>(ReportPending_)].cause = Cause_;
  ReportPending_ = -1;
}

void TMainForm::KeptInLocal(const std::string& name, const std::string& inbox) {
  const std::string folder = plat::ExtractFilePath(inbox);
  const std::string why = !plat::DirectoryExists(folder) ? "no inbox folder " + folder
                          : plat::FileExists(inbox)      ? "the inbox already holds " + inbox
                                                         : "it could not be moved to " + inbox;
  ++Tally.KeptInLocal;
  if (ReportPending_ >= 0) {
    TReportFile& f = Report.files[static_cast<std::size_t>(ReportPending_)];
    f.outcome = "kept";
    f.why = why;
  }
  // In SY the file is a candidate of the next upload, which sends it back unless the
  // server still holds a copy that Overwrite=0 leaves alone.
  const bool back = ParseOperation(Config.Operation) == TZELTOperation::kSync &&
                    (Config.DeleteS || Config.Overwrite);
  const std::string note = "kept in Local: " + name + " (" + why + ")" +
                           (back ? "; a later SY sends it back to the server" : "");
  if (window_) window_->AddNote(note);
  TraceNote("LocalInbox: " + note);
}

void TMainForm::NothingMatched(bool server, const std::string& folder) {
  Tally.NothingMatched.push_back({server, folder});
  Tally.Mask = Config.Mask;
}

std::string TMainForm::SkipStaysOnServer() const {
  return Config.DeleteS
             ? ", stays on the server although DeleteS=1: only received files are deleted there"
             : "";
}

void TMainForm::ReportLogin(bool LoggedIn) {
  Report.loginTried = true;
  Report.loggedIn = LoggedIn;
  if (!LoggedIn) Report.loginCause = Cause_.empty() ? SecureCauseLine_ : Cause_;
}

void TMainForm::ShowDryRunNote() {
  if (!DryRun()) return;
  if (!Config.Report.empty())
    Plan("report", ResolveReportPath(Config.Report), "not written in a dry run");
  if (window_)
    window_->AddNote(
        "dry run (key DryRun): the job only planned; nothing was transferred, deleted "
        "or created");
}

void TMainForm::WriteReport(std::int32_t ResultCode) {
  // A dry run creates nothing, and the last real job's report stays what it was.
  if (Config.Report.empty() || DryRun()) return;
  const std::string path = ResolveReportPath(Config.Report);
  // The files the host and the job read or write themselves are never replaced.
  for (const std::string& taken : {Config.LogFile, Config.ErrFile, Report.job,
                                   ResolveTracePath(Config.Trace, plat::HostExePath())}) {
    if (!taken.empty() && plat::SameTextAscii(path, plat::NativePath(taken))) {
      if (window_)
        window_->AddNote("QuorinFTP: no report written: " + path + " is a file of the job's own");
      return;
    }
  }
  Report.host = Config.Server;
  // The protocol as the report names it, from the keys as the login reads them.
  ReadKeysOnce();
  Report.protocol = Keys_.report_name;
  Report.operation = Config.Operation;
  Report.codePage = !plat::Utf8FileNames();
  const std::string json = ReportJson(Report, Tally, NowUtcSeconds(), ResultCode);
  try {
    plat::FillThroughHiddenTempFile(path, [&](TFileStream& file) {
      file.WriteBuffer(json.data(), static_cast<std::int64_t>(json.size()));
    });
  } catch (const std::exception& e) {
    if (window_)
      window_->AddNote("QuorinFTP: the report " + path + " cannot be written (" + e.what() + ")");
  }
}
