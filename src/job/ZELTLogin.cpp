// Getting in: five attempts one after the other and, with Retries, further rounds
// of five after the retry pause while the failure is one that may pass.
#include <exception>
#include <string>

#include "job/ZELTCause.h"
#include "job/ZELTunit.h"
#include "net/Mswsock.h"
#include "net/msRemoteSession.h"
#include "net/msutils.h"
#include "platform/winsock_types.h"

namespace {

// What a server that is down for a while, restarting or overloaded gives: no
// answer in time, a refused or reset connection, a line closed before the reply,
// "421". A wrong password (530), a refused certificate, an unknown host or a bad
// setting stays as it is however often the job asks again.
bool MayPass(std::exception_ptr e, const TmsRemoteSession& session) {
  try {
    std::rethrow_exception(e);
  } catch (const EmsTimedOutError&) {
    return true;
  } catch (const EWinsockError& w) {
    switch (WinsockCodeOf(w.Message)) {
      case ws::WSAECONNREFUSED:
      case ws::WSAECONNRESET:
      case ws::WSAECONNABORTED:
      case ws::WSAETIMEDOUT:
        return true;
      default:
        return false;
    }
  } catch (const EmsServerError& s) {
    if (s.Message.compare(0, 3, "421") == 0) return true;
    const bool no_reply = s.Message.empty() || s.Message[0] < '0' || s.Message[0] > '9';
    return no_reply && !session.SessionUsable();
  } catch (...) {
    return false;
  }
}

}  // namespace

void TMainForm::NoteLoginFailure() { LoginMayPass_ = MayPass(std::current_exception(), *Session_); }

bool TMainForm::LogIn() {
  for (;;) {
    // Tried again only when every attempt of the round met a failure that may pass.
    bool may_pass = true;
    for (int n = 1; n <= 5; ++n) {
      LogInfo("Tentativo di connessione N" + std::to_string(n) + " ...");
      if (TryLogin()) return true;
      may_pass = may_pass && LoginMayPass_;
    }
    // Without Retries this is the end, as it always was.
    if (!may_pass || CloseRequested_ || RetriesUsed_ >= Config.Retries) return false;
    ++RetriesUsed_;
    LogInfo("Nuovo tentativo " + std::to_string(RetriesUsed_) + " di " +
            std::to_string(Config.Retries) + " - connessione al server");
    ShowCause();
    if (!PauseForRetry()) return false;
  }
}
