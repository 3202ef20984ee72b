// TmsSftpClient: a small SFTP client over one SSH session (libssh2).
//
// The connection is the component's own TmsClientSocket: Connect resolves and
// connects as every socket does (TimeOut, Cancel), then runs the SSH session on
// that socket. libssh2 runs non-blocking and reaches the network only through
// send/recv callbacks that go through the Winsock binding (msWinsock), so its
// waits are the sockets' waits: each pass that cannot go on sleeps in the message
// pump until the socket or a timer has news, and Cancel or a passed deadline ends
// the operation (EmsCanceledError, EmsTimedOutError). Deadlines (TmsDeadline) are
// taken once, so a server that trickles its bytes cannot stretch them: one
// connection attempt (connect, version lines, key exchange, login, SFTP start)
// ends within TimeOut from its start, and so does each request with its reply
// (one pass of a transfer's pipeline). Nothing here ever blocks in the system.
//
// Trust before secrets: once the key exchange is done, the server's host key must
// match one of HostKeys (SHA256 fingerprints as OpenSSH prints them) or an entry
// of the KnownHosts file; otherwise Connect raises EmsSftpHostKeyError, whose text
// names the server's fingerprint, before any user name or password is sent.
//
// As a TmsRemoteSession (msSftpRemote.cpp) it keeps a current folder (ChangeDir
// resolves it on the server and requires a folder); the names the job gives are
// names of files in that folder and never reach the server as another path: a
// name holding "/" or NUL, or "." and "..", is refused (EArgumentError).
//
// Errors: the server's refusal of one request is EmsSftpStatusError and leaves the
// session as it was; a cut or broken session is EWinsockError (the system's
// socket error) or EmsSftpSessionError, both lost lines; a transfer that does not
// come to the server's size is EmsSftpSizeError (transient).
//
// Which file holds what: the code map in README.md ("Code map").
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Mssocket.h"
#include "net/msDeadline.h"
#include "net/msRemoteSession.h"
#include "sftp/msSftpErrors.h"
#include "sftp/msSftpGreeting.h"
#include "sftp/msSftpListing.h"

struct _LIBSSH2_SESSION;
class TmsSftpDigestChannel;
struct _LIBSSH2_SFTP;
struct _LIBSSH2_SFTP_HANDLE;
struct _LIBSSH2_SFTP_ATTRIBUTES;

// One remote folder entry or the result of a stat.
struct TmsSftpEntry {
  std::string Name;          // bytes exactly as the server gave them (empty for a stat)
  bool IsDirectory = false;
  bool IsRegular = false;    // a regular file (candidates for transfers)
  bool IsLink = false;       // a symbolic link (readdir reports the link itself)
  bool HasSize = false;
  std::int64_t Size = 0;
  bool HasTime = false;
  std::int64_t ModifyTime = 0;  // seconds since 1970-01-01 UTC
  std::int64_t AccessTime = 0;  // with HasTime too
};

class TmsSftpClient : public TmsClientSocket, public TmsRemoteSession {
 public:
  // Port and DefaultPort 22.
  explicit TmsSftpClient(TComponent* Owner);
  // Ends the session without waiting for the server.
  ~TmsSftpClient() override;

  std::string UserName;
  // The password (also answers keyboard-interactive prompts); with KeyFile, the
  // key's passphrase (empty: none).
  std::string Password;
  // A private key file in OpenSSH format; empty: password login.
  std::string KeyFile;
  // Accepted host keys: "SHA256:<base64>" entries separated by ';'.
  std::string HostKeys;
  // Store asks the server's size of the file with a stat of its name sent right
  // behind the file's close (both requests in flight at once) instead of an fstat
  // of the open file before it: one round trip less per upload. Off: as always.
  bool CheckWithClose = false;
  // An OpenSSH known_hosts file (plain and hashed names, "[host]:port").
  std::string KnownHosts;

  // Connects, checks the host key, logs in and starts SFTP. The current folder is
  // the server's starting folder then.
  void Connect() override;
  // Ends the SFTP and SSH sessions (politely while the session is sound, bounded
  // by TimeOut) and closes the socket. Nothing when not connected.
  void Quit();
  bool SessionActive() const { return Sftp_ != nullptr; }

  // "SHA256:<base64>" of the host key Connect saw (empty before).
  const std::string& ServerFingerprint() const { return ServerFingerprint_; }
  // The server's key type as SSH names it ("ssh-ed25519", "ecdsa-sha2-nistp256").
  const std::string& ServerKeyType() const { return ServerKeyType_; }

  // The operations below raise EInvalidOperation without a session. An
  // EmsSftpStatusError (the server refused the request) leaves the session as it
  // was; any other error (time-out, Cancel, SSH failure, or a failure after a file
  // was opened) ends it: SessionActive() is false then and Connect starts anew.

  // The entries of a folder, without "." and "..".
  std::vector<TmsSftpEntry> List(const std::string& Folder);
  // The same entries, one at a time, as they arrive.
  void ListInto(const std::string& Folder, const std::function<void(TmsSftpEntry&&)>& Each);
  // The attributes of a path (links followed).
  TmsSftpEntry Stat(const std::string& Path);
  // The remote file from Offset to its end appended to Stream at its position;
  // returns the count of bytes written.
  // SizeHint: the file's size when the caller knows it (a stat, the listing), or
  // -1; it only sizes the read-ahead, the file is read to its end whatever it says.
  // SizeStated: SizeHint is the size a stat has just given, and the caller stats
  // the file again afterwards (a change meanwhile is caught there): an end answered
  // right after exactly those bytes is then not asked for once more.
  std::int64_t Download(const std::string& Remote, TStream* Stream, std::int64_t Offset = 0,
                        std::int64_t SizeHint = -1, bool SizeStated = false);
  // Stream from its position to its end into the remote file: created or
  // truncated when Offset is 0, otherwise written from Offset on (the file's
  // bytes up to Offset kept). Returns the count of bytes the server took.
  // With ServerSize, the size the server gives for the open file once every write
  // was answered (fstat), before it is closed.
  std::int64_t Upload(TStream* Stream, const std::string& Remote, std::int64_t Offset = 0,
                      std::int64_t* ServerSize = nullptr);
  // Renames From to To. With Overwrite, an existing To is replaced: a plain
  // SFTP rename refuses an existing target, so To is removed once the rename has
  // failed for that reason, and the rename is made again (From is whole by then).
  void Rename(const std::string& From, const std::string& To, bool Overwrite);
  void Remove(const std::string& Path);
  // Sets a file's access and modification times (seconds since 1970, UTC).
  void SetTimes(const std::string& Path, std::int64_t AccessTime, std::int64_t ModifyTime);
  // The server's absolute form of Path (realpath); an EmsSftpStatusError for a
  // path that does not exist.
  std::string RealPath(const std::string& Path);
  // Download and Upload report their progress through OnRemoteProgress (bytes of
  // this transfer so far).

  // --- TmsRemoteSession (msSftpRemote.cpp) ---
  void OpenSession() override { Connect(); }
  void CloseSession() override { Quit(); }
  void DropSession() override { Abandon(); }
  TRetryKind FailureRetryKind(std::exception_ptr Failure, TRetryKind Kind) const override;
  bool SessionUsable() const override;
  void CancelOperation() override { Cancel(); }
  // Dir absolute, or relative to the current folder; it must exist and be a folder
  // (EmsSftpStatusError "no such file" otherwise).
  void ChangeDir(const std::string& Dir) override;
  // The current folder, as the server resolved it (empty: the starting folder).
  const std::string& CurrentDir() const { return CurrentDir_; }
  void ReadListing() override;
  int ListedCount() const override { return Listing_.Count(); }
  std::string_view ListedName(int Index) const override { return Listing_.Name(Index); }
  bool ListedIsFile(int Index) const override { return Listing_.IsFile(Index); }
  bool ListedNameCut(int) const override { return false; }
  int ListedFileIndex(std::string_view Name) const override { return Listing_.FileIndex(Name); }
  std::int64_t ListedBytes(int Index) const override { return Listing_.Bytes(Index); }
  bool ListedBytesExact() const override { return true; }
  bool ListedUtcTime(int Index, std::int64_t& Seconds) const override {
    return Listing_.UtcTime(Index, Seconds);
  }
  std::int64_t RemoteSize(const std::string& Name) override;
  TmsExpectedSize ExpectedSize(const std::string& Name) override;
  bool RemoteTime(const std::string& Name, std::int64_t& Seconds) override;
  bool CanSetRemoteTime() const override { return true; }
  bool SetRemoteTime(const std::string& Name, std::int64_t Seconds) override;
  void DeleteRemote(const std::string& Name) override;
  void RenameRemote(const std::string& From, const std::string& To) override;
  void Retrieve(const std::string& RemoteName, TStream* Stream, std::int64_t Offset,
                const TmsExpectedSize& Expected) override;
  void Retrieve(const std::string& RemoteName, const std::string& LocalName,
                const TmsExpectedSize& Expected) override;
  void Store(const std::string& LocalName, const std::string& RemoteName,
             std::int64_t Offset = 0) override;
  // An SFTP write can start at any offset.
  bool ResumeRefused() const override { return false; }
  // Once the open for writing was asked, unless the server refused that open.
  bool StoreTouchedName() const override { return StoreTouched_; }
  // The server's digests (msSftpDigest.cpp): "check-file" on a second SFTP
  // channel of the session, opened at the first question.
  std::string OfferedDigest() override;
  bool VerifyFile(const std::string& RemoteName, TStream& Local, std::string& Why) override;

  // libssh2's socket callbacks (msSftpClient.cpp); public for the C callbacks.
  long long SendForSession(const void* Buffer, std::size_t Length);
  long long RecvForSession(void* Buffer, std::size_t Length);
  // The keyboard-interactive request was not a password prompt (its prompts, quoted).
  void RefusePrompts(const std::string& Prompts);

 private:
  bool SocketUsable() const;
  // A send/recv result for libssh2: the count, -EAGAIN, or a hard failure.
  long long IoResult(int Result);

  // One call of Step into libssh2 (a pass): what the socket callbacks learnt of
  // the socket holds for that call only.
  template <class Step>
  auto OnePass(Step& step) -> decltype(step());
  // Runs Step until it returns something other than LIBSSH2_ERROR_EAGAIN,
  // waiting between passes; returns that result.
  template <class Step>
  int Drive(Step step);
  // Runs Step (which returns a pointer) until it gives one or fails otherwise
  // than with EAGAIN; raises with the SSH/SFTP cause then (What names the act).
  template <class T, class Step>
  T* DriveOpen(const char* What, const std::string& Path, Step step);
  // Runs one public operation; every error but an SFTP status ends the session
  // (Abandon), so no later call runs on a session left in the middle of a packet.
  template <class Op>
  auto Guarded(Op op) -> decltype(op());
  // DropSession and close the socket.
  void Abandon();
  // One wait of a pass that could not go on: raises on Cancel or once Deadline
  // has passed.
  void WaitForSession(const TmsDeadline& Deadline);
  // The deadline of one request and its reply: the phase's, inside one.
  TmsDeadline StepDeadline() const;
  // A phase that must end as a whole (a login attempt, the polite end) has one
  // deadline for every wait in it: the socket's PhaseDeadline (TmsSocketPhase),
  // which the socket layer's own waits (the connect) keep too.
  // One connection and SSH session up to a trusted host key, the server asked
  // for a host key of type HostKeyType (nullptr: libssh2's own order).
  void ConnectOnce(const char* HostKeyType);
  void StartSession(const char* HostKeyType);
  void CheckHostKey();
  void LogIn();
  void OpenHandle(_LIBSSH2_SFTP_HANDLE*& Handle, const std::string& Path,
                  unsigned long Flags, long Mode, int Type, const char* What);
  // Opens Path (at Offset), runs Body(handle) and closes the handle with its status
  // checked; any failure after the open ends the session, as requests may still
  // be in flight for the handle.
  template <class Body>
  void WithHandle(const std::string& Path, unsigned long Flags, long Mode, int Type,
                  const char* What, std::int64_t Offset, Body body);
  void CloseHandle(_LIBSSH2_SFTP_HANDLE*& Handle, const std::string& Path, bool Check);
  // After a failure inside WithHandle: with Keep, the handle closed in order so
  // that the session goes on (Abandon when even that fails); otherwise dropped
  // with the session.
  void EndHandleAfterFailure(_LIBSSH2_SFTP_HANDLE*& Handle, const std::string& Path, bool Keep);
  void StatAttributes(const std::string& Path, int StatType, _LIBSSH2_SFTP_ATTRIBUTES& Attrs,
                      const char* What);
  void RequireSftp() const;
  // The remove request, inside an operation's wait.
  void Unlink(const std::string& Path);
  // The pipelined loops of Download and Upload on an open handle (msSftpTransfers.cpp).
  // Expected: the bytes to come (-1: unknown); Stated: Expected is the size the
  // server has just given, which the caller checks again once the read is over.
  std::int64_t ReadAll(_LIBSSH2_SFTP_HANDLE* File, const std::string& Remote, TStream* Stream,
                       std::int64_t Expected, bool Stated);
  std::int64_t WriteAll(_LIBSSH2_SFTP_HANDLE* File, const std::string& Remote, TStream* Stream);
  void ReportProgress(std::int64_t Bytes);
  // The path of a file of the current folder; refuses every name that is not one.
  std::string FileInFolder(const std::string& Name) const;
  // The stat of a file of the current folder; false when the server refused it.
  bool StatFile(const std::string& Name, TmsSftpEntry& Entry);
  // The answer of the last StatFile of Path when nothing was sent to the server
  // since (no request in between); false otherwise.
  bool StatJustAnswered(const std::string& Path, TmsSftpEntry& Entry) const;
  // Where set, the next checked close of a handle sends the stat of this path
  // right behind it, both in flight at once (CloseWithStat), and fills the entry:
  // the facts after a download without a round trip of their own.
  TmsSftpEntry* StatWithClose_ = nullptr;
  std::string StatWithClosePath_;
  bool StatWithCloseGiven_ = false;  // the server answered that stat with the facts
  void CloseWithStat(_LIBSSH2_SFTP_HANDLE* Handle, const std::string& Path);
  // Retrieve into Stream; with `Listed` the facts of Expected stand for the stat
  // before the transfer (msSftpRemote.cpp).
  void RetrieveJudged(const std::string& RemoteName, TStream* Stream, std::int64_t Offset,
                      const TmsExpectedSize& Expected, bool Listed);
  // Frees the sessions without a word to the server (the socket stays).
  void FreeSession();
  // An SSH failure (not an SFTP status) of a call that returned Code: Cancel and
  // time-out as such, a socket error as EWinsockError, a session that broke off
  // as EmsSftpSessionError, a failed negotiation as EmsServerError.
  [[noreturn]] void RaiseSsh(const char* What, int Code);
  // An SFTP call failed with Code: the server's status when the server sent one.
  [[noreturn]] void RaiseSftp(const char* What, const std::string& Path, int Code);

  friend class TmsSftpDigestChannel;
  std::shared_ptr<TmsSftpDigestChannel> Digest_;  // freed with the session

  _LIBSSH2_SESSION* Session_ = nullptr;
  _LIBSSH2_SFTP* Sftp_ = nullptr;
  bool SocketGone_ = false;
  // The socket was found empty (a recv that would block, or that took less than
  // asked) inside the libssh2 call under way: the rest of that call gets "would
  // block" without asking the system again. libssh2 asks after every packet, and
  // once more per SFTP packet and before every send, three to four times a request
  // in all, while nothing can arrive that soon. Only within one call: between
  // calls the message pump may have taken the socket's read notification, which
  // only a recv arms again, and a wait would then miss the bytes.
  bool SocketEmpty_ = false;
  struct PassScope {
    explicit PassScope(TmsSftpClient& c) : client(c) { c.SocketEmpty_ = false; }
    ~PassScope() { client.SocketEmpty_ = false; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
    TmsSftpClient& client;
  };
  // Sends that took bytes, over the client's life: tells whether a request went out
  // between two moments.
  std::uint64_t Sends_ = 0;
  // The last StatFile that the server answered, and Sends_ then.
  struct {
    std::string Path;
    TmsSftpEntry Entry;
    std::uint64_t Sends = 0;
  } LastStat_;
  // The system's error of the last send or recv that failed (0: none).
  int SocketError_ = 0;
  // The deadline of the libssh2 call under way (Drive), held by the socket
  // callbacks too: libssh2 may loop inside one call, reading again and again
  // without returning, and would then never reach the wait that ends it.
  TmsDeadline Step_;
  struct StepBound {
    StepBound(TmsSftpClient& c, const TmsDeadline& d) : client(c), before(c.Step_) { c.Step_ = d; }
    ~StepBound() { client.Step_ = before; }
    StepBound(const StepBound&) = delete;
    StepBound& operator=(const StepBound&) = delete;
    TmsSftpClient& client;
    TmsDeadline before;
  };
  // Whether the call under way ran past its deadline (then OutOfTime_ is set).
  bool StepOutOfTime();
  // The deadline of the phase under way (unset: none).
  // A wait ran past its deadline.
  bool OutOfTime_ = false;
  // The server's greeting, watched until the key exchange is done.
  TmsSshGreeting Greeting_;
  bool WatchGreeting_ = false;
  // Why the connection was ended here (a bound of the greeting), empty: none.
  std::string ProtocolFault_;
  // The prompts of a keyboard-interactive request that was refused.
  std::string RefusedPrompts_;
  std::string CurrentDir_;
  TmsSftpListing Listing_;
  // The last Upload's handle was opened / the last Store failed after the server
  // may have created its remote name.
  bool UploadOpened_ = false;
  bool StoreTouched_ = false;
  std::string ServerFingerprint_;
  std::string ServerKeyType_;
};
