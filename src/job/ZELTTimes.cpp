// KeepTime: a received file takes the sender's last-modified time. Down, the local
// file gets the server's "MDTM" time, asked before the transfer (a file that
// changes on the server meanwhile then looks older here than it is, and a later
// Newer job fetches it again rather than missing the change); an MLSD listing's
// "modify" fact stands in for "MDTM". Up, the server's file gets the local time
// with "MFMT", sent only to servers whose features list it. Times are UTC on the
// wire and in whole seconds. A time that cannot be had or set is traced and never
// fails the transfer: the bytes are whole.
#include <string>

#include "ftp/msFTP.h"
#include "ftp/msFtpCls.h"
#include "ftp/msFtpTimes.h"
#include "job/ZELTunit.h"
#include "platform/ascii_case.h"
#include "platform/file_times.h"

bool JobUploads() {
  const std::string op = plat::AsciiUpper(Config.Operation);
  return op == "UL" || op == "SY";
}

void TMainForm::AskRemoteTime(int at, const std::string& name, TRemoteTime& time) {
  if (time.asked) return;
  const TmsFTPDirList& list = *msFTPClient1->DirList;
  if (at >= 0 && list.DateUtcAt(at)) {
    time.asked = time.known = true;
    time.seconds = UtcSecondsOf(list.DateAt(at));
    return;
  }
  // Marked as asked only once answered: a try that the line lost asks again.
  const std::string value = msFTPClient1->GetModTime(name);
  time.asked = true;
  time.known = ParseFtpTimeValue(value, time.seconds);
  if (!time.known) TraceNote("the server gives no time for " + name);
}

void TMainForm::KeepRemoteTime(const std::string& path, const TRemoteTime& time) {
  if (!time.known) return;  // traced when asked
  if (!plat::SetFileTimeUtc(path, time.seconds))
    TraceNote("KeepTime: the time of " + path + " could not be set");
}

void TMainForm::KeepLocalTime(const std::string& name) {
  if (!msFTPClient1->HasFeature("MFMT")) {
    if (!NoMfmtTraced_) TraceNote("KeepTime: the server lists no MFMT; sent files keep the server's times");
    NoMfmtTraced_ = true;
    return;
  }
  std::int64_t seconds = 0;
  if (!plat::GetFileTimeUtc(name, seconds)) {
    TraceNote("KeepTime: the time of " + name + " could not be read");
    return;
  }
  if (!msFTPClient1->SetModTime(name, seconds))
    TraceNote("KeepTime: the server did not set the time of " + name);
}
