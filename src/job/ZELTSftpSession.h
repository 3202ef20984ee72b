// The job's SFTP side: the one place that knows the SFTP client is
// ZELTSftpSession.cpp. The job itself talks to the session through TmsRemoteSession only.
#pragma once
#include <exception>
#include <string>
#include <vector>

#include "platform/exceptions.h"

class TComponent;
class TmsRemoteSession;
struct TZELTConfig;

// Makes the form's SFTP session, a component of Owner.
TmsRemoteSession* NewSftpSession(TComponent* Owner);

// Hands the job's settings to the session before a login attempt: Server (port
// 22 when it names none), User, Pwd, KeyFile, HostKey and KnownHosts (the files
// resolved beside HostExe), the time-out. A key file or known_hosts file that
// cannot be read raises here, before anything is sent.
void SetUpSftpSession(TmsRemoteSession& Session, const TZELTConfig& Config,
                      const std::string& HostExe);

// What a failed SFTP login attempt tells. A refused host key or a refused login
// never may pass; for anything else `MayPass` is left to the job's own rules and
// false is returned. `Cause` gets what a person needs where the SFTP side knows
// more than the error's own text: for an untrusted host key, the server's
// fingerprint and what to write into the job file.
bool SftpLoginFailure(std::exception_ptr Error, const TmsRemoteSession& Session,
                      const TZELTConfig& Config, bool& MayPass, std::string& Cause);

// What an SFTP failure of a listing or a transfer tells about the line: a failure
// that is no refused request and that ended the session is a lost line (a new
// login first); a refused request keeps its own kind.
TRetryKind SftpRetryKind(std::exception_ptr Error, TRetryKind Kind, const TmsRemoteSession& Session);

// The trace's note before a login attempt: where the session connects.
std::string SftpConnectNote(const TmsRemoteSession& Session);

// The trace's notes of a login that went through: the server's key and what
// trusted it, the login method.
std::vector<std::string> SftpLoginNotes(const TmsRemoteSession& Session, const TZELTConfig& Config);
