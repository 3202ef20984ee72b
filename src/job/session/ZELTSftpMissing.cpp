// The job's SFTP side in a build without SFTP: no session can be made, so a job
// with Protocol=SFTP fails each login attempt with a cause that says why.
#include "job/ZELTSftpSession.h"

#include "job/ZELTunit.h"

TmsRemoteSession* NewSftpSession(TComponent*) { throw Exception("this build has no SFTP"); }

void SetUpSftpSession(TmsRemoteSession&, const TZELTConfig&, const std::string&) {}

bool SftpLoginFailure(std::exception_ptr, const TmsRemoteSession&, const TZELTConfig&, bool&,
                      std::string&) {
  return false;
}

TRetryKind SftpRetryKind(std::exception_ptr, TRetryKind Kind, const TmsRemoteSession&) {
  return Kind;
}

std::string SftpConnectNote(const TmsRemoteSession&) { return std::string(); }

std::vector<std::string> SftpLoginNotes(const TmsRemoteSession&, const TZELTConfig&) { return {}; }
