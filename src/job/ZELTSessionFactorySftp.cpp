// The session factory's SFTP side: the SFTP client made, set up from the job's
// keys, seen through the trace while it is on (SFTP's requests are binary: no
// line of theirs can be shown), and its login failures judged for the job.
#include <memory>
#include <string>
#include <vector>

#include "job/ZELTSessionFactory.h"
#include "job/ZELTSessionFactoryParts.h"
#include "job/ZELTSessionTrace.h"
#include "job/ZELTunit.h"
#include "net/Mssocket.h"
#include "net/msRemoteSession.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/name_encoding.h"
#include "sftp/msSftpClient.h"
#include "sftp/msSftpErrors.h"
#include "sftp/msSftpHostKeys.h"

namespace {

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

class TSftpJobSession : public TZELTJobSession {
 public:
  TSftpJobSession(TComponent* Owner, const TZELTSessionHooks& Hooks)
      : client_(new TmsSftpClient(Owner)) {
    client_->Name = "msSftpClient1";
    // The FTP client's time-out: every wait of the job is bounded alike.
    client_->SetTimeOut(30);
    TmsRemoteProgressEvent progress;
    if (Hooks.progress)
      progress = [p = Hooks.progress](void*, std::int64_t ByteCount) { p(ByteCount); };
    if (Hooks.note) {
      // The traced session passes the client's progress on.
      traced_ = std::make_unique<TZELTTracedSession>(*client_, Hooks.note);
      traced_->OnRemoteProgress = progress;
    } else {
      client_->OnRemoteProgress = progress;
    }
  }
  TmsRemoteSession& Session() override {
    return traced_ ? static_cast<TmsRemoteSession&>(*traced_) : *client_;
  }
  void Drop() override { client_->DropSession(); }

  void SetUp(const TZELTConfig& Config, const std::string& HostExe) override {
    // A bare IPv6 address would reach another host through its first colon.
    const std::string bare = BareIPv6Problem(Config.Server);
    if (!bare.empty()) throw EArgumentError(bare);
    TmsSftpClient& c = *client_;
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
    c.CheckWithClose = ParallelAsked(Config);
  }

  std::vector<std::string> ConnectNotes() const override {
    return {"connecting to " + HostText(*client_) + ":" + PortText(*client_) + " (SFTP)"};
  }

  std::vector<std::string> LoginNotes(const TZELTConfig& Config) const override {
    const TmsSftpClient& c = *client_;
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

  // A refused host key or a refused login never may pass; for anything else the
  // job's own rules decide.
  bool JudgeLoginFailure(std::exception_ptr Error, const TZELTConfig&, bool& MayPass,
                         std::string& Cause) const override {
    const TmsSftpClient& c = *client_;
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

 private:
  TmsSftpClient* const client_;  // owned by the owner (component)
  std::unique_ptr<TmsRemoteSession> traced_;
};

}  // namespace

std::unique_ptr<TZELTJobSession> MakeSftpJobSession(TComponent* Owner,
                                                    const TZELTSessionHooks& Hooks) {
  return std::make_unique<TSftpJobSession>(Owner, Hooks);
}
