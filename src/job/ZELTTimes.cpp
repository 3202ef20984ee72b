// KeepTime: a received file takes the sender's last-modified time. Down, the local
// file gets the server's time, asked before the transfer (a file that changes on
// the server meanwhile then looks older here than it is, and a later Newer job
// fetches it again rather than missing the change); a listing's exact UTC time
// (FTP: an MLSD "modify" fact) stands in for the question. Up, the server's file
// gets the local time where the session can set times (FTP: "MFMT", sent only to
// servers whose features list it). Times are UTC and in whole seconds. A time that
// cannot be had or set is traced and never fails the transfer: the bytes are whole.
#include <string>

#include "job/ZELTFileSteps.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "platform/ascii_case.h"
#include "platform/file_times.h"

bool JobUploads() { return OperationUploads(ParseOperation(Config.Operation)); }

void TMainForm::AskRemoteTime(int at, const std::string& name, TRemoteTime& time) {
  if (time.asked) return;
  if (at >= 0 && Session_->ListedUtcTime(at, time.seconds)) {
    time.asked = time.known = true;
    return;
  }
  // Marked as asked only once answered: a try that the line lost asks again.
  const bool known = Session_->RemoteTime(name, time.seconds);
  time.asked = true;
  time.known = known;
  if (!time.known) TraceNote("the server gives no time for " + name);
}

void TMainForm::KeepRemoteTime(const std::string& path, const TRemoteTime& time) {
  if (!time.known) return;  // traced when asked
  if (!plat::SetFileTimeUtc(path, time.seconds))
    TraceNote("KeepTime: the time of " + path + " could not be set");
}

void TMainForm::KeepLocalTime(const std::string& name) {
  KeepLocalTimeOn(*Session_, name, NoMfmtTraced_,
                  [this](const std::string& text) { TraceNote(text); });
}

void KeepLocalTimeOn(TmsRemoteSession& session, const std::string& name, bool& no_mfmt_told,
                     const std::function<void(const std::string&)>& note) {
  if (!session.CanSetRemoteTime()) {
    if (!no_mfmt_told)
      note("KeepTime: the server lists no MFMT; sent files keep the server's times");
    no_mfmt_told = true;
    return;
  }
  std::int64_t seconds = 0;
  if (!plat::GetFileTimeUtc(name, seconds)) {
    note("KeepTime: the time of " + name + " could not be read");
    return;
  }
  if (!session.SetRemoteTime(name, seconds))
    note("KeepTime: the server did not set the time of " + name);
}
