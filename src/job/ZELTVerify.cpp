// Verified transfers (key Verify): each file, once the session judged it whole by
// its size, is held against the server's digest of its copy; the session chooses
// which digest and how to ask for it. A difference fails the transfer as a size
// that does not match does (transient: Retries fetch or send it again; the source
// is kept). A download takes its name only once it matched, so no file with
// other bytes than the server's ever stands under a real name. A server that
// offers no digest is said once per job; its files count by their size alone.
#include <string>

#include "job/ZELTFileSteps.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "platform/status_window.h"
#include "platform/streams.h"
#include "platform/temp_files.h"

void TMainForm::RetrieveWhole(const std::string& name, const TmsExpectedSize& expected) {
  RetrieveWholeOn(*Session_, name, expected,
                  [this](const std::string& why) { NoteUnverified(why); });
}

void RetrieveWholeOn(TmsRemoteSession& session, const std::string& name,
                     const TmsExpectedSize& expected, const TZELTNote& unverified) {
  if (!Config.Verify) {
    session.Retrieve(name, name, expected);
    return;
  }
  plat::FillThroughHiddenTempFile(name, [&](TFileStream& file) {
    session.Retrieve(name, &file, 0, expected);
    VerifyReceivedOn(session, name, file, unverified);
  });
}

void VerifyReceivedOn(TmsRemoteSession& session, const std::string& name, TStream& local,
                      const TZELTNote& unverified) {
  std::string why;
  if (!session.VerifyFile(name, local, why)) unverified(why);
}

void VerifySentOn(TmsRemoteSession& session, const std::string& local, const std::string& remote,
                  const TZELTNote& unverified) {
  // Read as the upload read it: others may read, nobody may write meanwhile.
  TFileStream file(local, fmOpenRead | fmShareDenyWrite);
  std::string why;
  if (!session.VerifyFile(remote, file, why)) unverified(why);
}

void TMainForm::NoteUnverified(const std::string& why) {
  if (UnverifiedTraced_.insert(why).second)
    TraceNote("Verify: " + why + "; judged by its size only");
  if (UnverifiedWarned_) return;
  UnverifiedWarned_ = true;
  const std::string text = "Verify=1: " + why + "; files are judged by their size only";
  TellPerson(text, text);
}

void TMainForm::PlanDigest() {
  std::string offered;
  try {
    offered = Session_->OfferedDigest();
  } catch (...) {
    NoteCause();
    TraceFailure("PlanDigest");
    Plan("verify", "?", "the server could not be asked which digest it offers");
    return;
  }
  if (offered.empty())
    Plan("verify", "none", "the server offers no digest: files are judged by their size only");
  else
    Plan("verify", offered, "each file is held against the server's digest");
}
