// TmsFTPClient: the FTP client component. Its own connection (a TmsClientSocket)
// is the FTP control connection; every operation sends one command, waits for the
// complete reply, checks its code and returns or raises. Data transfers (Store,
// Retrieve, GetDirList) open a second connection for each transfer, passive (the
// client connects) or active (the server connects to a listener of ours).
//
// Which file holds what: the code map in README.md ("Code map").
//
// IPv6: over a control connection to an IPv6 address, passive transfers use
// "EPSV" and active ones "EPRT" (RFC 2428), with the same rules for the data
// connection's peer as over IPv4. Epsv asks for "EPSV" over IPv4 as well; a server
// that refuses it (5xx) gets "PASV" instead, for the rest of that connection.
//
// Hardening that callers may notice:
//  - A command argument (file or folder name, user name, password, proxy host text)
//    holding CR, LF or NUL is refused with EArgumentError before anything is sent,
//    so that no name can smuggle a second command onto the control connection.
//  - Passive data connections go to the control connection's peer (the address the
//    control connection was made to), with the port of the PASV reply; the address
//    in that reply must be well formed but is not used, so a server cannot send the
//    client to a third host.
//  - Active mode accepts the data connection only from the control connection's
//    peer address. The wait for it is bounded by TimeOut, ends on Cancel, and ends
//    early when the server sends its final reply instead of connecting.
//  - A failure while the data moves (socket error, time-out, a local file that
//    cannot take or give its bytes) fails the operation after the server's final
//    reply has been read, so the control connection stays in step.
//  - A data connection counts only when it ended in an orderly close: after an
//    upload the client shuts its sending side and waits (bounded by TimeOut) for
//    the server's close; a reset or error at the end fails the transfer or the
//    listing, also when the server then says "226". Sizes are checked against
//    "SIZE", and a download from a server without "SIZE" against its listing
//    (see Store and JudgeDownload).
//  - Retrieve writes into a hidden temporary file beside the local name and renames
//    it onto that name only once the server has confirmed the transfer; a failed
//    download leaves no partial file and does not touch an existing one.
//  - Cancel also ends a running data transfer within a fraction of a second.
//  - Bounds: a whole reply (every line of a multi-line one) must arrive within
//    TimeOut from the moment it is awaited, however its bytes trickle in, and a
//    whole Login (connect, greeting, TLS handshake, every reply up to the feature
//    list) within TimeOut from its start; a data
//    connection that stops moving data is given up after TimeOut (the control
//    connection's, not the data socket's 60 s), and the final reply is then awaited
//    within TimeOut as any other.
//
// FTP over TLS (Secure 1 or 2): no "USER" or "PASS" ever goes out before the
// control connection's TLS session is up, and nothing falls back to plain text: a
// refused "AUTH TLS", "PBSZ 0" or "PROT P", a failed handshake or a certificate
// that fails its check raises EmsTlsError from Login. Data connections make their
// own handshake (the client is the TLS client in passive and active mode alike)
// and offer the newest session the server gave, which servers that insist on
// session reuse require; their end of data is the server's close_notify.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ftp/msFtpCls.h"
#include "ftp/msFtpDataSessions.h"
#include "ftp/msFtpTypes.h"
#include "net/Mssocket.h"
#include "net/msRemoteSession.h"
#include "net/msutils.h"
#include "platform/component.h"
#include "platform/streams.h"

// Progress of a data transfer: the bytes moved so far, clamped to 32 bits.
using TmsDataTransferProgressEvent = std::function<void(void* Sender, std::int32_t ByteCount)>;
// A data connection has ended: its peer (dotted IPv4 address or IPv6 address text,
// and port) and the bytes that moved over it.
using TmsDataConnectionEvent =
    std::function<void(void* Sender, const std::string& Address, std::uint16_t Port,
                       std::int64_t ByteCount)>;

// A transfer whose bytes do not come to the size that the server gives for the
// file: the data connection lost bytes although it ended without an error.
// Such a loss is a cut like any other: worth another try.
class EmsTransferSizeError : public EmsServerError {
 public:
  explicit EmsTransferSizeError(std::string message) : EmsServerError(std::move(message)) {
    Retry = rkTransient;
  }
  const char* ClassName() const override { return "EmsTransferSizeError"; }
};

// The client is also the job's TmsRemoteSession for FTP: the session's methods
// (msFTPRemoteSession.cpp) are thin calls of the operations below and send
// exactly what those send.
class TmsFTPClient : public TmsClientSocket, public TmsRemoteSession {
 public:
  // Port and DefaultPort 21, an empty DirList with ServerType stAuto.
  explicit TmsFTPClient(TComponent* Owner);
  // Frees DirList. Sends nothing and does not close the control connection.
  ~TmsFTPClient() override;

  std::string UserName;
  std::string Password;
  TmsTransferType TransferType = ttBinary;
  TNotifyEvent OnDataTransferStart;
  TNotifyEvent OnDataTransferTerminate;
  TmsDataTransferProgressEvent OnDataTransferProgress;
  std::unique_ptr<TmsFTPDirList> DirList;  // owned, for the client's whole life
  TmsProxyType ProxyType = fpUserNoLogon;
  bool PassiveMode = false;
  // Passive mode over IPv4: "EPSV" first, "PASV" when the server refuses it.
  bool Epsv = false;
  // "TYPE" only when the mode changes on this login (off: before every transfer
  // and listing, as always).
  bool TypeWhenChanged = false;
  // Passive mode: where the caller says a transfer follows (TransferFollows), the
  // "SIZE" before it (a download's expected size, an upload's check) goes out in
  // one write with that transfer's "PASV" or "EPSV", and both replies are read in
  // order (msFTPPipeline.cpp). Off: one command at a time, as always.
  bool PipelinePassive = false;
  bool DataConnected = false;
  // Fired at the end of every transfer whose data connection was established,
  // on success and on failure.
  TmsDataConnectionEvent OnDataConnection;
  // FTP over TLS: 0 plain FTP, 1 explicit ("AUTH TLS" after the greeting), 2
  // implicit (the handshake right after connecting). Login refuses other values.
  int Secure = 0;
  // SHA-256 fingerprint of the one server certificate accepted (hex; colons,
  // blanks and case do not matter). Empty: the certificate must chain to a root the
  // system trusts and match Host. Login refuses a text that is no fingerprint.
  std::string Certificate;

  // Opt-in protocol extensions. Each one makes Login ask "FEAT" once, right after
  // the login (a server that refuses it has no features); without any of them the
  // login sends exactly the lines it always sent.
  //  - Mlsd: GetDirList lists with "MLSD" when the features name it ("MLST" or
  //    "MLSD"), and with "LIST" otherwise; "OPTS MLST" asks for the facts type,
  //    size and modify when the server offers one of them without sending it.
  //  - Utf8: names on the wire are UTF-8; when the features name "UTF8", Login
  //    sends "OPTS UTF8 ON" (a refusal is no error: the server speaks UTF-8 anyway,
  //    as its feature list says).
  //  - AskFeatures: the feature list alone, for callers that test a feature.
  bool Mlsd = false;
  bool Utf8 = false;
  bool AskFeatures = false;
  // The features of the last login's "FEAT" (names upper case); none before it,
  // after a refusal, or when no key asked for them.
  bool HasFeature(const std::string& Name) const;
  // What follows the feature's name on its line ("type*;size*;" for "MLST"), empty
  // when it has none or is not listed.
  std::string FeatureParams(const std::string& Name) const;
  // Whether the next GetDirList lists with "MLSD".
  bool ListsWithMlsd() const { return Mlsd && (HasFeature("MLST") || HasFeature("MLSD")); }
  // The "OPTS MLST" argument that asks for type, size and modify (those of them
  // that the "MLST" feature's parameters offer) when one of them is offered but not
  // sent by default; empty when nothing needs asking.
  static std::string MlsdFactsToAskFor(const std::string& Params);
  // The lines of a "FEAT" reply, first to last, as features: name (upper case) and
  // parameters. Lines that name no feature (the first and the last) give none.
  static std::vector<std::pair<std::string, std::string>> ParseFeatures(
      const std::vector<std::string>& Lines);

  // The published ServerType lives in DirList.
  TmsServerType ServerType() const { return DirList->ServerType; }
  void SetServerType(TmsServerType Value) { DirList->ServerType = Value; }

  // The first three characters as an integer; -1 when they are not one.
  int GetReplyCode(const std::string& Line) override;

  // Control connection operations.
  void Login();
  void Logout();
  void ChangeDir(const std::string& Dir) override;
  void DeleteFile(const std::string& Name);
  // "RNFR From" (a 3xx reply required), then "RNTO To" (2xx); EmsServerError with
  // the refusing reply otherwise.
  void RenameFile(const std::string& From, const std::string& To);
  // The size from a 2xx reply to "SIZE", 64-bit; -1 for a refusal or a size word
  // that is not a whole number of bytes. The client keeps the size for a Retrieve
  // of that name that follows (see Retrieve).
  std::int64_t GetFileSize(const std::string& Name);

  // The time word of a 2xx reply to "MDTM" (IsModTimeWord); empty when the server
  // refuses it or answers something else.
  std::string GetModTime(const std::string& Name);
  // "MFMT" with Seconds (UTC, since 1970) as the file's new last-modified time;
  // true for a 2xx reply. Only for servers whose features list "MFMT".
  bool SetModTime(const std::string& Name, std::int64_t Seconds);
  // GetFileSize, asked again in binary mode ("TYPE I") when the server refused it
  // while ASCII mode was in force (or no mode was set yet) and TransferType is
  // binary: some servers give sizes in binary mode only. Other servers hear
  // nothing more than "SIZE".
  std::int64_t GetServerSize(const std::string& Name);
  // What a download of Name is judged by: GetServerSize, else the listing's size of
  // a plain file of that name (DirList) when the listing's layout gives sizes in
  // bytes (Unix, DOS) and that size is above 0 (DOS layouts give 0 for a size they
  // cannot read). JudgeDownload holds nothing against it in ASCII mode.
  TmsExpectedSize GetExpectedSize(const std::string& Name);
  // Whether the server refused the "REST" of the last Retrieve or Store with an
  // offset (then nothing was moved).
  bool RestRefused = false;

  // Data transfers. Each returns only after the server's final reply was accepted.
  // Store in binary mode then asks "SIZE" of the remote name: a size other than
  // the bytes sent fails it (a refused "SIZE" leaves the transfer's own checks as
  // the judge). It also fails when the local file changed (size or last-write
  // time) between its opening and the end of the transfer. From an `Offset` > 0
  // ("REST Offset" first) only the rest of the file goes out, onto the bytes the
  // server holds; the size check still covers the whole file.
  void Store(const std::string& LocalName, const std::string& RemoteName,
             std::int64_t Offset = 0) override;
  // The one download: "RETR RemoteName" into Stream from Offset on ("REST Offset"
  // first when Offset > 0; the stream stands at Offset), then JudgeDownload of
  // everything the stream holds against Expected. The caller owns the stream.
  void Retrieve(const std::string& RemoteName, TStream* Stream, std::int64_t Offset,
                const TmsExpectedSize& Expected) override;
  // Into a local file: a hidden temporary file beside LocalName, renamed onto it
  // only once the download was judged whole; a failure leaves nothing behind.
  void Retrieve(const std::string& RemoteName, const std::string& LocalName,
                const TmsExpectedSize& Expected) override;
  // The same, judged by the size that the last GetFileSize gave for this name (in
  // binary mode; nothing else to go by otherwise).
  void Retrieve(const std::string& RemoteName, const std::string& LocalName);
  // Whether `Received` bytes are the whole file: equal to Expected, or else equal
  // to what the same source says when asked again ("SIZE" again, or a fresh
  // "LIST" of that one file), so that a file that changed meanwhile still counts.
  // Any other count raises EmsTransferSizeError. Nothing to judge in ASCII mode or
  // without an expected size.
  void JudgeDownload(const std::string& RemoteName, const TmsExpectedSize& Expected,
                     std::int64_t Received);
  // "LIST" ("MLSD" when ListsWithMlsd) parsed as it arrives (see msFtpListing.h for
  // the listing's bounds, past which it fails with EmsListingTooLarge); DirList is
  // replaced only on success. ListToStream and ParseDirList follow the same choice.
  void GetDirList();
  void ListToStream(TStream* Stream);
  void ParseDirList(TStream* Stream);

  // One data transfer; does not read the final reply (its caller does, then calls
  // RaiseDataError). An error while the data moves is kept for RaiseDataError.
  void TransferData(const std::string& Command, TStream* Stream, std::int64_t Offset,
                    bool IsUpload);
  void PassiveTransfer(const std::string& Command, TStream* Stream, std::int64_t Offset,
                       bool IsUpload);
  void ActiveTransfer(const std::string& Command, TStream* Stream, std::int64_t Offset,
                      bool IsUpload);
  // Six numbers in parentheses: host text h1.h2.h3.h4 and port p1 * 256 + p2.
  static bool ParsePasvReply(const std::string& Reply, std::string& HostText,
                             std::uint16_t& DataPort);
  // "(|||port|)" (any printable delimiter but a digit, the same four times, no
  // address) anywhere in a 229 reply; a port from 1 to 65535.
  static bool ParseEpsvReply(const std::string& Reply, std::uint16_t& DataPort);

  // --- the session (TmsRemoteSession) over the operations above ---
  // Login; Logout (the connection closed after it in any case); Disconnect.
  void OpenSession() override;
  void CloseSession() override;
  void DropSession() override;
  bool SessionUsable() const override;
  void CancelOperation() override;
  // GetDirList and DirList, read in place.
  void ReadListing() override;
  int ListedCount() const override;
  std::string_view ListedName(int Index) const override;
  bool ListedIsFile(int Index) const override;
  bool ListedNameCut(int Index) const override;
  int ListedFileIndex(std::string_view Name) const override;
  // Byte counts of Unix, DOS and MLSD listings only.
  std::int64_t ListedBytes(int Index) const override;
  bool ListedBytesExact() const override { return ListsWithMlsd(); }
  // Whatever the layout counts (records, blocks): for showing only.
  std::int64_t ListedFigure(int Index) const override;
  // Only an MLSD "modify" fact is an exact UTC time.
  bool ListedUtcTime(int Index, std::int64_t& Seconds) const override;
  // GetServerSize, GetExpectedSize, "MDTM", "MFMT" (where "FEAT" lists it).
  std::int64_t RemoteSize(const std::string& Name) override;
  TmsExpectedSize ExpectedSize(const std::string& Name) override;
  bool RemoteTime(const std::string& Name, std::int64_t& Seconds) override;
  bool CanSetRemoteTime() const override;
  bool SetRemoteTime(const std::string& Name, std::int64_t Seconds) override;
  void DeleteRemote(const std::string& Name) override;
  void RenameRemote(const std::string& From, const std::string& To) override;
  bool ResumeRefused() const override { return RestRefused; }
  // Once "STOR" went out, unless its first reply refused the transfer.
  bool StoreTouchedName() const override { return StoreTouched_; }
  // The server's digests (msFTPDigest.cpp), from the login's "FEAT" (AskFeatures):
  // "HASH" with the strongest algorithm it lists (SHA-256, SHA-512, SHA-1, MD5,
  // CRC32; chosen with "OPTS HASH" where another is in force), else "XSHA256",
  // "XSHA512", "XSHA1", "XMD5" or "XCRC" as listed; binary mode only.
  std::string OfferedDigest() override;
  bool VerifyFile(const std::string& RemoteName, TStream& Local, std::string& Why) override;

  // Raises the error kept from the last transfer's data phase, if any (and forgets
  // it). Store, Retrieve and ListToStream call it after the final reply.
  void RaiseDataError();
  // Whether the kept data error is a TLS session of the data connection that
  // never came up.
  bool DataSessionRefused() const;

 private:
  // Sends Command + Argument after refusing CR, LF and NUL in the argument.
  void SendCommand(const std::string& Command, const std::string& Argument);
  void SendCommand(const std::string& Line) { SendLine(Line); }
  // "REST Offset"; a reply of class 3 or EmsServerError (RestRefused set).
  void SendRest(std::int64_t Offset);
  // ReadReply; raises EmsServerError(LastReply) unless the code's class is Class.
  void ExpectClass(int Class);
  // Raises EmsServerError(LastReply), marked as a lost line when the server has
  // closed the control connection.
  [[noreturn]] void RaiseReplyError();
  // Reads the reply that ends a transfer: class 2 or EmsServerError, then the data
  // phase's error.
  void FinishTransfer();
  // Moves the data over an established data connection, keeping any error.
  void MoveData(TmsSocket* Data, TStream* Stream, std::int64_t Offset, bool IsUpload);
  // The end-of-data rules of a data connection, all in one place: raises unless
  // the data connection ended as a complete transfer.
  void EndOfData(TmsSocket* Data, bool IsUpload);
  // "SIZE" of a remote name as a plain question: the size, or -1 when the server
  // gives none. Unlike GetFileSize it leaves the kept size alone.
  std::int64_t AskSize(const std::string& Name);
  // The size in a reply to "SIZE" with this code, -1 for a refusal or a size word
  // that is not a whole number of bytes.
  std::int64_t SizeOfReply(int Code);
  // PipelinePassive (msFTPPipeline.cpp): whether the step under way may send its
  // "SIZE" with the next transfer's announcement (TransferFollows taken, once).
  bool TakeTransferFollows();
  // "SIZE" and the passive announcement in one write; the size (as AskSize), the
  // announced port kept for the next data transfer.
  std::int64_t AskSizeAnnouncing(const std::string& Name);
  // The kept port, once, when still fresh.
  bool TakeKeptPassive(std::uint16_t& Port);
  void ForgetKeptPassive();
  // "TYPE I" or "TYPE A" (class 2 required), noting the mode in force.
  void SendType(bool Binary);
  // The size that the listing gives for a plain file of that name in a layout
  // whose sizes are byte counts (any layout when SizesAreBytes: an MLSD listing);
  // -1 otherwise.
  std::int64_t ListedByteCount(const TmsFTPDirList& List, const std::string& Name,
                               bool SizesAreBytes = false) const;
  // A fresh "LIST Name": the byte count it gives for that file, -1 when it gives
  // none (a refused or unreadable listing included).
  std::int64_t ListedByteCountNow(const std::string& Name);
  // "TYPE A", then the listing command into Stream and its final reply.
  void ListInto(const std::string& Command, TStream* Stream);
  // Forgets the size kept from GetFileSize.
  void ForgetKnownSize() { KnownSizeName_.clear(); KnownSize_ = -1; }
  // While a transfer runs: the data socket waits for data at most the client's
  // TimeOut, and a timer hands a Cancel of the client on to the data socket (whose
  // own loops only watch their own flag).
  void StartCancelWatch(TmsSocket* Data);
  void StopCancelWatch();
  // Active mode: waits until the server's data connection has been accepted.
  // False when the server has given its final reply and its connection was lost
  // before it could be accepted (the listener's accept failed).
  bool WaitForServerConnection(const TmsListenerSocketBase& Listener);
  // Whether the control connection holds unread bytes (or the server closed it).
  bool ControlReplyWaiting();
  // Fires OnDataConnection for the transfer's data connection, if it was made.
  void ReportDataConnection(const TmsInetAddress& Address, std::uint16_t Port,
                            std::int64_t Moved);
  // A data socket's progress: OnDataTransferProgress (32 bits) and
  // OnRemoteProgress (the socket's true position past 2^31-1).
  void DataProgress(void* Sender, std::int32_t ByteCount);
  // Passive mode: "EPSV" or "PASV" (see Epsv), accepted; the data port.
  std::uint16_t AnnouncePassive();
  // Active mode: "EPRT" (IPv6) or "PORT" (IPv4) naming the listener, accepted.
  void AnnounceActive(TmsListenerSocketBase& Listener);

  // What the server's certificate is checked against.
  plat::TlsClientOptions TlsOptions() const;
  // The TLS handshake on a data connection, offering a session of the control
  // connection (msFtpDataSessions.h).
  void StartDataTls(TmsSocket* Data);
  // Keeps the sessions a data connection received, to offer them later.
  void KeepDataSession(TmsSocket* Data);
  // Whether a refusal of the last transfer follows from its data connection's
  // TLS session, which came up without resuming the one offered.
  bool RefusedForReuse();

  // "FEAT" and, for Utf8, "OPTS UTF8 ON": the end of a login that asks for them.
  void ReadFeatures();
  std::vector<std::pair<std::string, std::string>> Features_;
  // The digest command of this login, chosen from the features at first use.
  struct TDigestWay {
    bool Chosen = false;
    std::string Command;   // "HASH", "XSHA256"...; empty: none offered
    int Kind = 0;          // a plat::DigestKind
    bool InForce = false;  // HASH: the algorithm is the server's current one
    std::string WhyNone;   // why there is none (empty: nothing offered)
  };
  TDigestWay DigestWay_;
  const TDigestWay& DigestWay();

  bool DataTls_ = false;  // "PROT P" accepted: data connections are TLS
  bool EpsvRefused_ = false;  // this connection's server refused "EPSV"
  TmsDataTlsSessions DataSessions_;
  // The last data connection: its TLS session came up; it resumed the one offered.
  bool DataTlsUp_ = false;
  bool DataResumed_ = false;
  // The next AskSize announces the next transfer in the same write.
  bool AnnounceWithNextSize_ = false;
  // A reply did not fit its command: one command at a time for this client's life.
  bool PipelineOff_ = false;
  // A passive port announced ahead for the next data transfer, and since when.
  bool KeptPassive_ = false;
  std::uint16_t KeptPort_ = 0;
  std::uint64_t KeptAt_ = 0;
  // The mode of the last accepted "TYPE" of this login: 'I', 'A', or 0 (none yet).
  char TypeInForce_ = 0;
  // The last size that GetFileSize gave, and for which name (empty: none).
  std::string KnownSizeName_;
  std::int64_t KnownSize_ = -1;
  std::exception_ptr DataError_;
  bool EarlyFinal_ = false;
  // The transfer command of the last data transfer went out / its first reply was
  // a refusal (4xx, 5xx) from a server still connected: nothing was started.
  bool TransferCommandSent_ = false;
  bool TransferRefused_ = false;
  // The first reply of the transfer command: class 1, else raised (noting a refusal).
  void ExpectTransferStart();
  // The last Store failed after the server may have created its remote name.
  bool StoreTouched_ = false;
  // Store's work, without the note of what a failure left.
  void StoreFrom(const std::string& LocalName, const std::string& RemoteName, std::int64_t Offset);
  plat::WindowHandle WatchWindow_ = 0;
  TmsSocket* Watched_ = nullptr;
};

// The command-text rule: true when `Text` can stand in a command line, that is it
// holds no CR, LF or NUL. CR or LF would end the line early and let the rest of
// the text reach the server as a command of its own; a NUL cuts the line on many
// servers.
bool IsCommandText(const std::string& Text);
// Refuses (EArgumentError) a text that breaks the command-text rule.
void CheckCommandArgument(const std::string& Text);
// A command line as a trace may show it: the argument of "PASS" and "ACCT" (the
// command word in any letter case, as servers compare it) written as "****".
std::string TraceableCommandLine(const std::string& Line);
