// One login attempt over SFTP: the session made and set up from the job's keys,
// then opened; the attempt's failure judged as FTP's are (may it pass?), with
// the SFTP side's word on host keys and refused logins, and the trace told what
// no command line shows.
#include <exception>
#include <memory>
#include <string>

#include "job/ZELTSessionTrace.h"
#include "job/ZELTSftpSession.h"
#include "job/ZELTunit.h"
#include "net/Mssocket.h"
#include "net/msRemoteSession.h"
#include "platform/exceptions.h"
#include "platform/files.h"

bool TMainForm::TrySftpLogin() {
  try {
    if (!Sftp_) {
      Sftp_ = NewSftpSession(this);
      const TmsRemoteProgressEvent progress = [this](void*, std::int64_t ByteCount) {
        ShowProgress(ByteCount);
      };
      if (Trace.Active()) {
        // The traced session passes the client's progress on.
        TracedSftp_ = std::make_unique<TZELTTracedSession>(
            *Sftp_, [this](const std::string& Text) { TraceNote(Text); });
        TracedSftp_->OnRemoteProgress = progress;
      } else {
        Sftp_->OnRemoteProgress = progress;
      }
    }
    Session_ = TracedSftp_ ? TracedSftp_.get() : Sftp_;
    // A bare IPv6 address would reach another host through its first colon.
    const std::string bare = BareIPv6Problem(Config.Server);
    if (!bare.empty()) throw EArgumentError(bare);
    SetUpSftpSession(*Sftp_, Config, plat::HostExePath());
    TraceNote(SftpConnectNote(*Sftp_));
    Session_->OpenSession();
    for (const std::string& note : SftpLoginNotes(*Sftp_, Config)) TraceNote(note);
    Cause_.clear();  // an earlier attempt's cause is no longer one
    return true;
  } catch (...) {
    NoteCause();
    if (Sftp_) {
      std::string cause;
      if (SftpLoginFailure(std::current_exception(), *Sftp_, Config, LoginMayPass_, cause)) {
        if (!cause.empty()) Cause_ = cause;
      } else {
        NoteLoginFailure();
      }
    }
    TraceFailure("TryLogin");
    return false;
  }
}
