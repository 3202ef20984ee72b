// The job's session, made from its configuration by one factory: the only part of
// the job that knows which clients there are (ZELTSessionFactory*.cpp). Every
// other step talks to the server through TmsRemoteSession, and to the protocol's
// own side of a login (its settings, its notes, its judgement of a failure)
// through TZELTJobSession. A further protocol is one more case here.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TComponent;
class TmsRemoteSession;
struct TZELTConfig;

// Keys Protocol, Secure and Certificate, read once for the job: the protocol and
// its own settings, or the activity log's line that names the bad setting (every
// login attempt then fails without connecting).
struct TZELTSessionKeys {
  bool known = false;  // key Protocol names a protocol (the others may still be bad)
  bool sftp = false;
  int secure = 0;       // FTP: key Secure's mode (ParseSecureMode)
  std::string problem;  // empty: the keys are valid
  // What the job tells of the protocol without knowing it: its name in the
  // report ("unknown" for a bad Protocol or Secure), its part of the trace's
  // header, and whether its names are always UTF-8 (whatever key Utf8 says).
  std::string report_name = "unknown";
  std::string trace_mode;
  bool utf8_names = false;
};
TZELTSessionKeys ReadSessionKeys(const TZELTConfig& Config);

// What the job hears from its session. Empty functions: nobody listens, and the
// client does no extra work for them.
struct TZELTSessionHooks {
  // Bytes moved so far by the transfer under way (64-bit, whatever the client counts).
  std::function<void(std::int64_t ByteCount)> progress;
  // A data connection of the protocol's own has ended: its peer, whether the
  // client opened it, the bytes it carried.
  std::function<void(const std::string& Address, std::uint16_t Port, bool Passive,
                     std::int64_t ByteCount)>
      data_connection_ended;
  // For the job's trace: the protocol's lines as sent (its secrets masked by the
  // protocol) and received, and notes of the session's own.
  std::function<void(const std::string& Line)> line_sent;
  std::function<void(const std::string& Line)> line_received;
  std::function<void(const std::string& Text)> note;
};

// The protocol's side of one session of a job.
class TZELTJobSession {
 public:
  virtual ~TZELTJobSession() = default;
  // What the job's steps talk to.
  virtual TmsRemoteSession& Session() = 0;
  // Closes the connection without a word to the server or the trace.
  virtual void Drop() = 0;
  // Hands the job's settings to the client before a login attempt; a setting that
  // cannot work raises here, before anything is sent. Files named by keys are
  // resolved beside HostExe.
  virtual void SetUp(const TZELTConfig& Config, const std::string& HostExe) = 0;
  // The trace's notes before a login attempt, and after one that went through.
  virtual std::vector<std::string> ConnectNotes() const { return {}; }
  virtual std::vector<std::string> LoginNotes(const TZELTConfig&) const { return {}; }
  // The activity log's one line for a login attempt that failed on the
  // connection's security (FTP's TLS); empty for any other failure.
  virtual std::string SecureFailureLine(std::exception_ptr) const { return {}; }
  // A failed login attempt as the protocol judges it: true when it decided
  // whether the failure may pass (MayPass), with Cause (when not empty) what a
  // person needs beyond the error's text; false leaves it to the job's rules.
  virtual bool JudgeLoginFailure(std::exception_ptr, const TZELTConfig&, bool& /*MayPass*/,
                                 std::string& /*Cause*/) const {
    return false;
  }
};

// The session of Keys' protocol (valid keys only), its client a component of
// Owner, with Hooks wired.
std::unique_ptr<TZELTJobSession> MakeJobSession(const TZELTSessionKeys& Keys, TComponent* Owner,
                                                const TZELTSessionHooks& Hooks);

// --- the protocols' rules for the selection and --check, without a client ---

// Why the protocol of Keys cannot take a local file of that name for an upload
// (for the plan and --check); empty when it can.
std::string UploadNameRefusal(const TZELTSessionKeys& Keys, const std::string& Name);
// Key HostKey's entries (";" between them, blanks around them dropped), and
// whether an entry is a fingerprint that can trust a key.
std::vector<std::string> HostKeyListEntries(const std::string& List);
bool IsHostKeyFingerprint(const std::string& Entry);
