// Inside TmsSftpClient: the wait scope of one operation and the loops that drive
// a non-blocking libssh2 call to its end. Only the msSftp*.cpp files include this.
#pragma once
#include "platform/libssh2_headers.h"

#include "sftp/msSftpClient.h"

// One operation's time-out: started when the operation begins (the callbacks
// restart it whenever bytes move) and stopped however it ends.
class SessionWait {
 public:
  explicit SessionWait(TmsSftpClient& c) : c_(c) { c_.StartTimeOut(); }
  ~SessionWait() { c_.StopTimeOut(); }
  SessionWait(const SessionWait&) = delete;
  SessionWait& operator=(const SessionWait&) = delete;

 private:
  TmsSftpClient& c_;
};

template <class Step>
int TmsSftpClient::Drive(Step step) {
  for (;;) {
    const int rc = static_cast<int>(step());
    if (rc != LIBSSH2_ERROR_EAGAIN) return rc;
    WaitForSession();
  }
}

template <class T, class Step>
T* TmsSftpClient::DriveOpen(const char* What, const std::string& Path, Step step) {
  for (;;) {
    if (T* p = step()) return p;
    const int code = libssh2_session_last_errno(Session_);
    if (code != LIBSSH2_ERROR_EAGAIN) RaiseSftp(What, Path, code);
    WaitForSession();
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
  } catch (...) {
    // A time-out, Cancel or an SSH failure can leave a packet half sent or
    // requests unanswered: this session is not used again.
    Abandon();
    throw;
  }
}
