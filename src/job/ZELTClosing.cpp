// The job's closing steps. Neither changes the job's outcome, so their errors are
// ignored here.
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "ras/msRasCmp.h"

void TMainForm::Logout() {
  EndParallel();
  try {
    Session_->CloseSession();
  } catch (...) {
    // A refused or broken logout changes nothing of the job's outcome.
    TraceFailure("Logout");
  }
}

void TMainForm::HangUp() {
  // A dry run dialed nothing, so it hangs nothing up.
  if (DryRun()) return;
  try {
    msRas1->Disconnect();
  } catch (...) {
    TraceFailure("Disconnect");
  }
}
