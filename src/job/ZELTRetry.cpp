// Trying a transfer or a listing again after the line failed: which failures
// count, the pause between tries and the way back to where the job stood.
#include <exception>
#include <string>

#include "ftp/msFTP.h"
#include "job/ZELTunit.h"
#include "net/Mswsock.h"
#include "net/msTlsErrors.h"
#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "platform/pumping_wait.h"

namespace {

// The longest pause between two tries, in seconds.
constexpr std::int32_t kMaxPauseSeconds = 30;

// Replies that say "not now" rather than "no": the service closes (421), the data
// connection could not be opened (425) or broke (426), the file is busy (450), a
// local error of the server (451).
bool IsTransientReply(const std::string& line) {
  if (line.size() < 3) return false;
  const std::string code = line.substr(0, 3);
  return code == "421" || code == "425" || code == "426" || code == "450" || code == "451";
}

enum class Failure { kPermanent, kTransient, kLineLost };

// What a failed step tells about the line. A cancel is never tried again, nor is a
// local fault (a file that cannot be read or written) or a permanent refusal.
Failure Classify(std::exception_ptr e, const TmsFTPClient& client) {
  try {
    std::rethrow_exception(e);
  } catch (const EmsCanceledError&) {
    return Failure::kPermanent;
  } catch (const EmsTimedOutError&) {
    return Failure::kLineLost;
  } catch (const EWinsockError&) {
    return Failure::kLineLost;
  } catch (const EmsTransferSizeError&) {
    // Bytes lost on a data connection that ended as if whole: a cut.
    return Failure::kTransient;
  } catch (const EmsTlsError& t) {
    // A TLS data connection that ended without its close: a cut too.
    return t.Failure == tfCut ? Failure::kTransient : Failure::kPermanent;
  } catch (const EmsServerError& s) {
    if (IsTransientReply(s.Message)) return Failure::kTransient;
    // A control connection that the server closed ends its reply early: the
    // "reply" is then no reply at all.
    if (client.Closed || !client.Connected) return Failure::kLineLost;
    return Failure::kPermanent;
  } catch (...) {
    return Failure::kPermanent;
  }
}

}  // namespace

bool TMainForm::PauseBeforeRetry(std::int32_t seconds) {
  if (CloseRequested_) return false;
  // Paints, timers and the window's close request go on during the pause.
  return !plat::PumpUntil(plat::DeadlineAfter(seconds), [this] { return CloseRequested_; }, 100);
}

bool TMainForm::PauseForRetry() {
  // 1 s before the first try again, then twice the pause before, up to 30 s.
  std::int32_t pause = 1;
  for (std::int32_t i = 1; i < RetriesUsed_ && pause < kMaxPauseSeconds; ++i) pause *= 2;
  if (pause > kMaxPauseSeconds) pause = kMaxPauseSeconds;
  return PauseBeforeRetry(pause);
}

bool TMainForm::Reconnect(bool connection_lost) {
  // A line that still answers is left politely; a lost one is just closed.
  if (!connection_lost) {
    try {
      msFTPClient1->Logout();
    } catch (...) {
    }
  }
  try {
    msFTPClient1->Disconnect();
  } catch (...) {
  }
  if (!PauseForRetry()) return false;
  if (!TryLogin()) return false;
  try {
    msFTPClient1->ChangeDir(Config.Remote);
  } catch (...) {
    return false;
  }
  // The local folder is still current (the client never changes it); made current
  // again all the same, in case something of the host's moved it.
  return Config.Local.empty() || plat::SetCurrentDir(plat::NativePath(Config.Local));
}

void TMainForm::WithRetries(const std::string& what, const std::function<void()>& step) {
  for (;;) {
    try {
      step();
      return;
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      Failure kind = Classify(failure, *msFTPClient1);
      if (kind == Failure::kPermanent || CloseRequested_) throw;
      // What the try met, before it is tried again (the last failure is traced
      // by the step that ends the loop).
      if (RetriesUsed_ < Config.Retries) {
        NoteCause();
        TraceFailure("WithRetries");
      }
      // A failed way back (the server still unreachable) spends the next retry.
      for (;;) {
        if (RetriesUsed_ >= Config.Retries) std::rethrow_exception(failure);
        ++RetriesUsed_;
        LogInfo("Nuovo tentativo " + std::to_string(RetriesUsed_) + " di " +
                std::to_string(Config.Retries) + " - " + what);
        ShowCause();
        if (Reconnect(kind == Failure::kLineLost)) break;
        if (CloseRequested_) std::rethrow_exception(failure);
        kind = Failure::kLineLost;
      }
    }
  }
}
