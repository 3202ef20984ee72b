// The job's SFTP side: the SFTP client made, set up from the job's keys and its
// failures judged for the job. Every other step talks to it as a TmsRemoteSession.
#include "job/ZELTSftpSession.h"

#include <string>

#include "job/ZELTunit.h"
#include "net/Mssocket.h"
#include "net/msRemoteSession.h"
#include "platform/files.h"
#include "platform/name_encoding.h"
#include "sftp/msSftpClient.h"
#include "sftp/msSftpErrors.h"
#include "sftp/msSftpHostKeys.h"

namespace {

// The job's component is always an SFTP client: NewSftpSession made it.
TmsSftpClient& Client(TmsRemoteSession& Session) { return dynamic_cast<TmsSftpClient&>(Session); }
const TmsSftpClient& Client(const TmsRemoteSession& Session) {
  return dynamic_cast<const TmsSftpClient&>(Session);
}

// A file the session will read: one that cannot be opened is a bad setting,
// told before the server hears anything.
std::string ReadableFile(const char* Key, const std::string& Value, const std::string& HostExe) {
  const std::string path = ResolveBesideHost(Value, HostExe);
  if (!path.empty() && !CanReadFile(path))
    throw EFOpenError(std::string(Key) + ": cannot read the file " + path);
  return path;
}

// The host as a person writes it before a port: an IPv6 address in brackets.
std::string HostText(const TmsSftpClient& c) {
  return c.Host().find(':') != std::string::npos ? "[" + c.Host() + "]" : c.Host();
}

std::string PortText(const TmsSftpClient& c) {
  return std::to_string(static_cast<std::uint16_t>(c.Port));
}

// Where the server's fingerprint can be had to compare it: the port the
// session used, the host as Server names it.
std::string KeyscanHint(const TmsSftpClient& c) {
  return "ssh-keyscan -p " + PortText(c) + " " + HostText(c) + " | ssh-keygen -lf -";
}

}  // namespace

TmsRemoteSession* NewSftpSession(TComponent* Owner) {
  TmsSftpClient* c = new TmsSftpClient(Owner);
  c->Name = "msSftpClient1";
  // The FTP client's time-out: every wait of the job is bounded alike.
  c->SetTimeOut(30);
  return c;
}

void SetUpSftpSession(TmsRemoteSession& Session, const TZELTConfig& Config,
                      const std::string& HostExe) {
  TmsSftpClient& c = Client(Session);
  // Host holds at most 255 characters, as for FTP.
  c.SetHost(Config.Server.substr(0, 255));
  c.UserName = Config.User;
  c.Password = Config.Pwd;
  // Key TimeOut bounds every wait of the session, as for FTP.
  c.SetTimeOut(Config.TimeOut);
  c.HostKeys = Config.HostKey;
  // libssh2 opens both files with the C runtime's calls, in the code page.
  c.KnownHosts =
      plat::SystemPathForCRuntime(ReadableFile("KnownHosts", Config.KnownHosts, HostExe));
  c.KeyFile = plat::SystemPathForCRuntime(ReadableFile("KeyFile", Config.KeyFile, HostExe));
  // Parallel: the upload's size check without a round trip of its own.
  c.CheckWithClose = Config.Parallel > 1 || Config.ParallelKey;
}

bool SftpLoginFailure(std::exception_ptr Error, const TmsRemoteSession& Session,
                      const TZELTConfig& Config, bool& MayPass, std::string& Cause) {
  const TmsSftpClient& c = Client(Session);
  try {
    std::rethrow_exception(Error);
  } catch (const EmsSftpHostKeyError& e) {
    MayPass = false;
    const std::string& fp = c.ServerFingerprint();
    if (fp.empty()) {
      Cause = e.Message;
    } else {
      // Ready to paste once compared with the server's own (ssh-keygen -lf on
      // the server's public host key, or a scan over a line one trusts).
      Cause = e.Message + "; if that is the server's key (compare: " + KeyscanHint(c) +
              "), write HostKey=" + fp + " in [ZELT]";
    }
    return true;
  } catch (const EmsSftpLoginError&) {
    MayPass = false;
    return true;
  } catch (const EmsSftpAlgorithmError&) {
    // Only weaker algorithms than the floor: the same every time.
    MayPass = false;
    return true;
  } catch (const EmsSftpStatusError&) {
    MayPass = false;
    return true;
  } catch (...) {
    return false;
  }
}

TRetryKind SftpRetryKind(std::exception_ptr Error, TRetryKind Kind, const TmsRemoteSession& Session) {
  try {
    std::rethrow_exception(Error);
  } catch (const EmsSftpStatusError&) {
    // The server refused one request; the session is sound.
    return Kind;
  } catch (const EmsSftpHostKeyError&) {
    return rkPermanent;
  } catch (const EmsSftpLoginError&) {
    return rkPermanent;
  } catch (const EmsSftpAlgorithmError&) {
    return rkPermanent;
  } catch (const EmsServerError&) {
    // An SSH failure (the session cut, a packet that never came): the client
    // ended the session, so a new login may well go through.
    if (Kind == rkPermanent && !Session.SessionUsable()) return rkLineLost;
    return Kind;
  } catch (...) {
    return Kind;
  }
}

std::string SftpConnectNote(const TmsRemoteSession& Session) {
  const TmsSftpClient& c = Client(Session);
  return "connecting to " + HostText(c) + ":" + PortText(c) + " (SFTP)";
}

std::vector<std::string> SftpLoginNotes(const TmsRemoteSession& Session, const TZELTConfig& Config) {
  const TmsSftpClient& c = Client(Session);
  std::vector<std::string> notes;
  const std::string& fp = c.ServerFingerprint();
  const bool listed = !Config.HostKey.empty() && FingerprintListed(Config.HostKey, fp);
  notes.push_back("host key " + c.ServerKeyType() + " " + fp + ", trusted by " +
                  (listed ? std::string("HostKey") : "KnownHosts " + c.KnownHosts));
  notes.push_back("logged in as " + Config.User + " " +
                  (c.KeyFile.empty() ? std::string("with the password")
                                     : "with the key " + c.KeyFile +
                                           (Config.Pwd.empty() ? "" : " (passphrase set)")));
  return notes;
}
