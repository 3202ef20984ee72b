// Trying a transfer or a listing again after the line failed: which failures
// count, the pause between tries and the way back to where the job stood.
#include <exception>
#include <string>

#include "job/ZELTFileSteps.h"
#include "job/ZELTRetryClock.h"
#include "job/ZELTunit.h"
#include "net/Mswsock.h"
#include "net/msRemoteSession.h"
#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace {

// The longest pause between two tries, in seconds.
constexpr std::int32_t kMaxPauseSeconds = 30;

// What a failed step tells about the line: the error's own retry kind, decided
// where it was raised. Anything that is not one of the system's errors is a fault
// of our own and never tried again.
TRetryKind Classify(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const Exception& error) {
    return error.Retry;
  } catch (...) {
    return rkPermanent;
  }
}

}  // namespace

TRetryKind RetryKindOf(std::exception_ptr failure, const TmsRemoteSession& session) {
  return session.FailureRetryKind(failure, Classify(failure));
}

bool TMainForm::PauseBeforeRetry(std::int32_t seconds) {
  if (CloseRequested_) return false;
  // Paints, timers and the window's close request go on during the pause.
  return RetryClock().Pause(seconds, [this] { return CloseRequested_; });
}

std::int32_t RetryPauseSeconds(std::int32_t retry) {
  // 1 s before the first try again, then twice the pause before, up to 30 s.
  std::int32_t pause = 1;
  for (std::int32_t i = 1; i < retry && pause < kMaxPauseSeconds; ++i) pause *= 2;
  if (pause > kMaxPauseSeconds) pause = kMaxPauseSeconds;
  return pause;
}

bool TMainForm::PauseForRetry() { return PauseBeforeRetry(RetryPauseSeconds(RetriesUsed_)); }

void LeaveSessionOf(TmsRemoteSession& session, bool connection_lost) {
  // A line that still answers is left politely; a lost one is just closed.
  if (!connection_lost) {
    try {
      session.CloseSession();
    } catch (...) {
    }
  }
  try {
    session.DropSession();
  } catch (...) {
  }
}

void TMainForm::LeaveSession(bool connection_lost) { LeaveSessionOf(*Session_, connection_lost); }

bool TMainForm::Reconnect(bool connection_lost, std::int32_t retry) {
  LeaveSession(connection_lost);
  if (!PauseBeforeRetry(RetryPauseSeconds(retry))) return false;
  if (!TryLogin()) return false;
  try {
    Session_->ChangeDir(Config.Remote);
  } catch (...) {
    return false;
  }
  // The local folder is still current (the client never changes it); made current
  // again all the same, in case something of the host's moved it.
  return Config.Local.empty() || plat::SetCurrentDir(plat::NativePath(Config.Local));
}

void RunWithRetries(const TZELTRetrySession& session, const std::string& what,
                    const std::function<void()>& step) {
  for (;;) {
    try {
      step();
      return;
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      TRetryKind kind = session.kind(failure);
      if (kind == rkPermanent || session.canceled()) throw;
      // What the try met, before it is tried again (the last failure is told by
      // the step that ends the loop).
      if (session.used < Config.Retries) session.note(failure);
      // A failed way back (the server still unreachable) spends the next retry.
      for (;;) {
        if (session.used >= Config.Retries) std::rethrow_exception(failure);
        ++session.used;
        session.announce("Nuovo tentativo " + std::to_string(session.used) + " di " +
                         std::to_string(Config.Retries) + " - " + what);
        if (session.reconnect(kind == rkLineLost, session.used)) break;
        if (session.canceled()) std::rethrow_exception(failure);
        kind = rkLineLost;
      }
    }
  }
}

void TMainForm::WithRetries(const std::string& what, const std::function<void()>& step) {
  const TZELTRetrySession own{
      RetriesUsed_,
      [this](std::exception_ptr failure) { return RetryKindOf(failure, *Session_); },
      [this] { return CloseRequested_; },
      [this](std::exception_ptr) {
        NoteCause();
        TraceFailure("WithRetries");
      },
      [this](const std::string& line) {
        LogInfo(line);
        ShowCause();
      },
      [this](bool connection_lost, std::int32_t retry) {
        return Reconnect(connection_lost, retry);
      }};
  RunWithRetries(own, what, step);
}
