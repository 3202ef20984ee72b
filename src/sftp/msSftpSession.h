// Inside TmsSftpClient: the loops that drive a non-blocking libssh2 call to its
// end. Only the msSftp*.cpp files include this.
#pragma once
#include "platform/libssh2_headers.h"

#include "net/msListingBounds.h"
#include "sftp/msSftpClient.h"

// Why a name cannot name a file of the current folder ("" when it can; null for
// "." and "..", the folder itself and its parent): for listed names (skipped) and
// the names the job gives (FileInFolder refuses them) alike.
inline const char* UnusableName(const std::string& Name) {
  if (Name.empty()) return "an empty name";
  if (Name == "." || Name == "..") return nullptr;  // the folder itself and its parent
  if (Name.find('/') != std::string::npos) return "a name holding \"/\"";
  if (Name.find('\0') != std::string::npos) return "a name holding a NUL byte";
  return "";
}

// Each call of Drive is one request and its reply (a libssh2 call run to its
// end): it ends within TimeOut from its start, or the phase's deadline.
template <class Step>
int TmsSftpClient::Drive(Step step) {
  const TmsDeadline deadline = StepDeadline();
  const StepBound bound(*this, deadline);
  for (;;) {
    const int rc = static_cast<int>(OnePass(step));
    if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
    WaitForSession(deadline);
  }
}

template <class Step>
auto TmsSftpClient::OnePass(Step& step) -> decltype(step()) {
  const PassScope pass(*this);
  return step();
}

template <class T, class Step>
T* TmsSftpClient::DriveOpen(const char* What, const std::string& Path, Step step) {
  const TmsDeadline deadline = StepDeadline();
  const StepBound bound(*this, deadline);
  for (;;) {
    if (T* p = OnePass(step)) return p;
    const int code = libssh2_session_last_errno(Session_);
    if (code != LIBSSH2_ERROR_EAGAIN) RaiseSftp(What, Path, code);
    WaitForSession(deadline);
  }
}

template <class Op>
auto TmsSftpClient::Guarded(Op op) -> decltype(op()) {
  try {
    return op();
  } catch (const EmsSftpStatusError& e) {
    // The server refused one request; the session is sound, unless the status
    // says the server's side of it is gone.
    if (e.Retry == rkLineLost) Abandon();
    throw;
  } catch (const EStreamError&) {
    // The local file failed; WithHandle closed the remote one in order, or ended
    // the session where it could not.
    throw;
  } catch (const EmsListingTooLarge&) {
    // Every readdir was answered; WithHandle closed the folder's handle.
    throw;
  } catch (...) {
    // A time-out, Cancel or an SSH failure can leave a packet half sent or
    // requests unanswered: this session is not used again.
    Abandon();
    throw;
  }
}
