// The socket components: a stream socket with time-outs, cancelation, line and
// stream transfer (TmsSocketBase, TmsSocket), the connecting client socket with
// numbered replies (TmsClientSocket) and the listening side
// (TmsListenerSocketBase, TmsSimpleListenerSocket).
//
// Every socket owns a hidden window that receives Winsock's notifications
// (WM_SOCKET) and, in non-blocking mode (the default), a time-out counter: the idle
// bound, restarted whenever bytes move. All waits pump the thread's messages, so
// notifications, timer ticks and handlers that call Cancel run inside the loops;
// the loops re-test their flags after every pass. What must end as a whole (a
// reply, a handshake, a connect, the end of a connection, a phase such as a login
// attempt: PhaseDeadline) has a deadline, taken once when its wait begins
// (MssocketWait.h).
//
// Which file holds what: the code map in README.md ("Code map").
//
// TLS: once StartTls has made its handshake, every byte that SendBuffer, SendLine,
// SendStream hand over is encrypted, and ReadLine, RecvBuffer and ReceiveStream
// see the decrypted bytes; the loops, their time-outs and cancelation are the
// plain ones. The peer's close_notify is the end of the data (a recv result of 0)
// and is answered at once with ours; a connection that closes without it raises
// EmsTlsError (tfCut) from the reading call, except after FinishSending (the end
// of an upload). Disconnect tries once to send our close_notify first (when none
// went out yet), unless the socket was canceled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/MssocketAddress.h"
#include "net/msDeadline.h"
#include "platform/component.h"
#include "platform/plat_types.h"
#include "platform/streams.h"
#include "platform/tls.h"
#include "platform/winsock_types.h"

class TmsTimeCounter;
class TmsStreamLayer;
namespace mssocket_detail {
class PlainLayer;
class TlsLayer;
class SocketWait;
}  // namespace mssocket_detail

// Progress of SendStream/ReceiveStream: Perc (-1 when the length is not known),
// ByteCount (the stream's position, clamped to 32 bits), LineCount (-1).
using TmsProgressEvent =
    std::function<void(void* Sender, std::int32_t Perc, std::int32_t ByteCount,
                       std::int32_t LineCount)>;
// A line that was sent or read, without its CR LF.
using TmsLineTransferEvent = std::function<void(void* Sender, const std::string& TheLine)>;

class TmsSocketBase : public TComponent {
 public:
  explicit TmsSocketBase(TComponent* Owner);
  // An open socket is not closed here: the owner disconnects first.
  ~TmsSocketBase() override;

  plat::WindowHandle WindowHandle = 0;
  std::int32_t SleepDelay = -1;          // ms pause per loop pass; < 0: none
  std::unique_ptr<TmsTimeCounter> TimeCounter;  // present in non-blocking mode only
  bool Blocking = false;                 // mode applied by the next SetBlockingMode
  ws::TSocket SocketHandle = ws::INVALID_SOCKET;
  std::int32_t LastResult = 0;
  std::uint16_t ErrorCode = 0;           // error part of the last notification

  // Always "2.02"; writing is accepted and ignored.
  std::string Version() const { return "2.02"; }
  void SetVersion(const std::string&) {}

  std::int32_t TimeOut() const { return TimeOut_; }
  // Stores the value and hands it to the time counter when there is one.
  virtual void SetTimeOut(std::int32_t Value);

  // The hidden window's procedure.
  virtual plat::LResult HandleSocketMessage(std::uint32_t Msg, plat::WParam WParam,
                                            plat::LParam LParam) = 0;
  // Replaces the hidden window by a new one: notifications still queued for the
  // old one (those of an earlier socket, whose handle the system may give the next
  // socket again) are then never taken for the next socket's.
  void RenewWindow();

  void SetBlockingMode(bool Value);
  void StartTimeOut();
  void StopTimeOut();
  void RestartTimeOut();
  bool TimedOut() const;
  [[noreturn]] void RaiseSocketError(int Code);

 protected:
  std::int32_t TimeOut_ = wait_bounds::kSocketTimeOutSeconds;
  // SocketHandle still holds the number of a socket that was closed (a listener
  // after StopListening): nothing notifies the window for it any more.
  bool HandleClosed_ = false;
};

class TmsSocket : public TmsSocketBase {
 public:
  explicit TmsSocket(TComponent* Owner);
  ~TmsSocket() override;

  TNotifyEvent OnDisconnected;
  TNotifyEvent OnConnected;
  TmsProgressEvent OnTransferProgress;
  TmsLineTransferEvent OnLineSent;
  TmsLineTransferEvent OnLineReceived;
  bool LogLines = false;
  TNotifyEvent OnRead;
  TNotifyEvent OnWrite;
  TNotifyEvent OnOutOfBand;
  bool Canceled = false;
  TStringList Lines;
  bool Connected = false;
  bool Closed = false;
  // Set by ReadLine when the line it gave ended at the buffer's end, before its LF:
  // the rest of that line comes next.
  bool LineCut = false;
  // The stream position after the last block of SendStream/ReceiveStream, in full:
  // the progress event's ByteCount stops at 2^31-1, so a handler that must follow a
  // stream of 2 GiB or more reads the true count here.
  std::int64_t StreamPosition = 0;
  // This connection's close notification (FD_CLOSE): whether it came, and its
  // error part (a reset or another failure; 0 for an orderly close). Kept until the
  // next connection, unlike ErrorCode, which every notification overwrites.
  bool CloseNotified = false;
  std::uint16_t CloseError = 0;

  // Sends all Count bytes or raises.
  void SendBuffer(const void* Buffer, std::int32_t Count);
  // Bytes that ReadLine read ahead come first (as many as fit, no system call);
  // otherwise one recv and its raw result (bytes, 0 or -1), no error handling.
  std::int32_t RecvBuffer(void* Buffer, std::int32_t Count);
  // Line + CR LF, completely.
  void SendLine(const std::string& Line);
  // Each line + CR LF, all in one send (commands that go before the replies to
  // them are read): no line waits for the peer's acknowledgement of the one
  // before, as a second small send would with Nagle's algorithm on.
  void SendLines(const std::vector<std::string>& Batch);
  // One line without its CR LF. A line longer than 2047 characters ends at 2047;
  // the rest is read as the next line. Each recv asks for all the socket has (up
  // to the read-ahead buffer's free room); bytes after the line stay in that
  // buffer for the next ReadLine, RecvBuffer or ReceiveStream, so none is lost.
  void ReadLine(std::string& Line);
  // Sends the stream from Offset to its end in 32768-byte blocks. An error of the
  // stream itself (EReadError, a failing Read) raises out of here.
  void SendStream(TStream* Stream, std::int64_t Offset);
  // Receives into the stream from Offset; Expected <= 0: until the peer closes.
  // A stream that cannot take the data (short Write, EWriteError) raises.
  void ReceiveStream(TStream* Stream, std::int64_t Expected, std::int64_t Offset);
  // The end of a connection that carried a whole transfer (MssocketClose.cpp).
  // After sending: our close_notify over TLS, then shuts the sending side down (the
  // peer reads the end of the data) and waits, at most `Seconds`, for the peer to
  // close its side, with or without its own close_notify; bytes it still sends
  // are dropped (a session ticket among them is kept). A reset or error there raises EWinsockError, the wait's end
  // EmsTimedOutError, Cancel EmsCanceledError.
  void FinishSending(std::int32_t Seconds);
  // After the peer's close ended a receive: raises EWinsockError when that close
  // was a reset (or another failure) rather than an orderly close. Reads every
  // sign the system gives: the close notification's error, the pending error
  // (SO_ERROR), one more recv, and a send of no bytes. Over TLS, once the peer's
  // close_notify came, the data's end is proven and the connection's is not judged.
  void CheckPeerClose();
  // Aborts the running operation (which ends with EmsCanceledError) and closes.
  void Cancel();
  // Closes the socket; nothing when there is none.
  void Disconnect();
  // Non-blocking mode: notifications READ, WRITE, OOB, CONNECT, CLOSE to our window.
  void SelectEvents();
  virtual void ResetState();

  // --- TLS (MssocketTls.cpp) ---
  // Makes the TLS handshake as the client on the open connection, with the loops'
  // time-out and cancelation, the whole handshake within TimeOut; raises
  // EmsTlsError (tfUnavailable, tfHandshake, tfCertificate, with the policy's
  // class and cause) or the loops' errors. Bytes already read ahead in plain text
  // would be an injection in front of the session: they fail the handshake.
  void StartTls(const plat::TlsClientOptions& Options,
                std::shared_ptr<plat::TlsSession> Resume);
  bool TlsActive() const;
  // The session to resume on further connections (the newest one the server gave).
  std::shared_ptr<plat::TlsSession> TlsSession() const;
  // The sessions (TLS 1.3 tickets) that arrived since the last call, oldest first.
  std::vector<std::shared_ptr<plat::TlsSession>> TakeTlsSessions();
  bool TlsResumed() const;
  // SHA-256 of the server's certificate, lower-case hex; empty without TLS.
  std::string TlsPeerFingerprint() const;
  // Sends our close_notify once (nothing without TLS), waiting as SendBuffer does;
  // the end of what we send: the peer's end after it is the end of its data.
  void SendTlsClose();

  plat::LResult HandleSocketMessage(std::uint32_t Msg, plat::WParam WParam,
                                    plat::LParam LParam) override;

  // A point in time (plat::TickCount64, ms) by which ReadLine must have its line,
  // however the bytes trickle in; 0: none, only the idle time-out applies. Set by
  // whoever waits for a whole reply of several lines (TmsClientSocket::ReadReply).
  std::uint64_t ReadDeadline = 0;
  // True once ReadDeadline has passed.
  bool ReadDeadlinePassed() const;
  // The end of a phase that must end as a whole (a login attempt): every wait of
  // the socket -- connect, send, read, handshake, close -- ends there at the
  // latest. Unset: none, each wait keeps its own bounds. Set by whoever runs the
  // phase, for its time.
  TmsDeadline PhaseDeadline;

 protected:
  // CheckPeerClose; the send probe only while our sending side is open.
  void JudgePeerClose(bool ProbeBySend);
  // Forgets the read-ahead bytes: they belong to a connection that is gone.
  void DropReadAhead() { AheadStart_ = AheadEnd_ = 0; }
  // True when a read would find bytes at once: bytes that a ReadLine read ahead
  // (a reply that came in one segment with the one before it), bytes the stream
  // layer holds, or bytes the system holds for the socket. False as well when the
  // system cannot tell.
  bool BytesWaiting();
  // Forgets the TLS session: the plain layer again (the connection is gone).
  void DropTls();
  // The handshake's wait: one or more recv passes until some bytes arrived, with
  // the loops' time-out, cancelation and message pumping, and no later than
  // `Deadline` (nor the deadline of the wait it runs in).
  void RecvRawSome(std::string& Into, const TmsDeadline& Deadline);

 private:
  // The layers send through the socket's own send loop.
  friend class mssocket_detail::PlainLayer;
  friend class mssocket_detail::TlsLayer;
  friend class mssocket_detail::SocketWait;
  // The deadline of the wait under way (an inner wait ends by it too), and how
  // many waits run inside each other now.
  TmsDeadline WaitDeadline_;
  int WaitDepth_ = 0;
  // The plain send loop, the one way bytes go into the connection.
  void SendRaw(const char* Data, std::int32_t Count);
  // The stream layer under the loops (plain until StartTls).
  TmsStreamLayer& Layer() const;
  mutable std::unique_ptr<TmsStreamLayer> Layer_;

  // Bytes that a ReadLine already took from the socket but has not handed out.
  std::size_t AheadCount() const { return AheadEnd_ - AheadStart_; }
  // Hands out the first `Count` read-ahead bytes (at most AheadCount()).
  void TakeAhead(std::size_t Count) {
    AheadStart_ += Count;
    if (AheadStart_ == AheadEnd_) DropReadAhead();
  }
  // Finds the next line in the read-ahead bytes: true with its length (LF
  // included) when an LF is among the first 2047 bytes or 2047 bytes without
  // one are there (a cut line).
  bool BufferedLine(std::size_t& Length) const;

  // Read-ahead of ReadLine: bytes [AheadStart_, AheadEnd_) arrived but are not
  // consumed yet. Twice the longest line, so a recv always has room left.
  static constexpr std::size_t kReadAheadSize = 4096;
  char Ahead_[kReadAheadSize];
  std::size_t AheadStart_ = 0;
  std::size_t AheadEnd_ = 0;
};

// A phase of a socket's work that must end as a whole (see PhaseDeadline), for the
// time of this object: every wait of the socket ends by `Deadline` (or by the
// deadline of a phase it runs in, when that is earlier).
class TmsSocketPhase {
 public:
  TmsSocketPhase(TmsSocket& Socket, const TmsDeadline& Deadline)
      : s_(Socket), was_(Socket.PhaseDeadline) {
    s_.PhaseDeadline = TmsDeadline::Earlier(Deadline, was_);
  }
  ~TmsSocketPhase() { s_.PhaseDeadline = was_; }
  TmsSocketPhase(const TmsSocketPhase&) = delete;
  TmsSocketPhase& operator=(const TmsSocketPhase&) = delete;

 private:
  TmsSocket& s_;
  TmsDeadline was_;
};
// The bytes a progress event of a socket stands for: the event's count stops at
// 2^31-1, and past it the socket that fired it (`Sender`, a TmsSocket) knows the
// true position, so the progress of a file of 2 GiB or more keeps moving.
std::int64_t ProgressBytes(void* Sender, std::int64_t ByteCount);

// The port part of a "name:port" text as SetHost reads it: optional blanks, an
// optional sign, decimal digits, a TCP port from 0 to 65535. False for anything
// else (SetHost then takes the default port).
bool ParsePortText(const std::string& text, std::uint16_t& port);

class TmsClientSocket : public TmsSocket {
 public:
  explicit TmsClientSocket(TComponent* Owner);

  const std::string& Host() const { return Host_; }
  // "name:port" splits unless a proxy is set (Port := DefaultPort otherwise).
  // Without a proxy, "[IPv6 address]" and "[IPv6 address]:port" give the address
  // (without brackets) as Host; a text that begins with "[" but is not of that
  // form makes Connect fail with EArgumentError instead of naming some other host.
  void SetHost(const std::string& Value);
  const std::string& Proxy() const { return Proxy_; }
  // "name:port"; clearing the proxy applies SetHost(Host) again.
  void SetProxy(const std::string& Value);

  std::int16_t Port = 0;
  std::int16_t ProxyPort = 0;
  TNotifyEvent OnConnecting;
  std::string LastReply;
  std::int16_t DefaultPort = 0;
  // Address (network order) and port (host order) that the last Connect went to:
  // the peer of the connection (the proxy when one is set).
  std::uint32_t RemoteAddress = 0;  // IPv4 only (0 for an IPv6 peer)
  std::uint16_t RemotePort = 0;
  // The same peer, IPv4 or IPv6.
  TmsInetAddress RemoteInet;

  // The reply code a line carries; always 1 here (protocol classes override it).
  virtual int GetReplyCode(const std::string& Line);
  // Resolves, connects and waits (time-out, cancelation). A socket still open from
  // an earlier connection is closed first. A host with several addresses (IPv4,
  // IPv6) is tried address after address, all within TimeOut (see ResolveAll).
  virtual void Connect();
  // ReadLine and GetReplyCode. A line longer than ReadLine's buffer stays one reply
  // line: its first 2047 characters are kept and the rest is read and dropped.
  int ReadReplyLine(std::string& Line);
  // One complete (possibly multi-line) reply into LastReply; the first line's code.
  int ReadReply();
  // The same, also handing every line of the reply, in order, to `Lines` (at most
  // `MaxLines` of them; the rest is read and dropped): for replies whose inner
  // lines carry data, such as the feature list.
  int ReadReply(std::vector<std::string>& Lines, std::size_t MaxLines);

 private:
  // One connection attempt to one address, ended (EmsTimedOutError) at `Until`:
  // this address's share of the connect's time.
  void ConnectTo(const TmsInetAddress& Address, std::uint16_t Port, const TmsDeadline& Until);

  std::string Host_;
  std::string Proxy_;
  bool ConnectedBefore_ = false;  // Connect ran before: the window is renewed
  std::string HostError_;  // why the last SetHost text names no host; empty: fine
  bool HostBracketed_ = false;  // Host_ is the IPv6 address of an "[address]" text
};

// For a server text that SetHost would split at the first of several colons --
// most likely a bare IPv6 address ("2001:db8::5" would become host "2001", an IPv4
// address in short form) -- the reason to refuse it; empty for any other text.
// SetHost itself keeps its rule; a caller that takes such texts from users asks
// this first.
std::string BareIPv6Problem(const std::string& Text);

// How SetHost reads a server text when no proxy is set: "host", "host:port",
// "[IPv6 address]" or "[IPv6 address]:port". Problem says why a text that begins
// with "[" names no host (Host is then the whole text); the port text is read by
// ParsePortText, and a text that is no port gives the default port.
struct TmsServerText {
  std::string Host;
  bool HasPort = false;
  std::string PortText;
  bool Bracketed = false;  // Host is the address of an "[address]" form
  std::string Problem;
};
TmsServerText SplitServerText(const std::string& Text);

class TmsListenerSocketBase : public TmsSocketBase {
 public:
  explicit TmsListenerSocketBase(TComponent* Owner);

  std::int16_t Port = 0;  // 0: Winsock chooses
  TNotifyEvent OnStart;
  TNotifyEvent OnStop;
  std::int32_t ServerSocketTimeOut = wait_bounds::kSocketTimeOutSeconds;  // stored only
  bool BlockingServerSockets = false;     // stored only
  std::int32_t SelectResult = 0;
  // Local address Listen binds to (network order); INADDR_ANY unless a caller
  // narrows it, e.g. to the local address of its control connection.
  std::uint32_t BindAddress = ws::INADDR_ANY;
  // When set (family AF_INET6), Listen makes an IPv6 socket bound to this address
  // instead (Winsock 2); BindAddress is then not used.
  TmsInetAddress BindInet;
  // Address (network order; 0 for an IPv6 peer) and port (host order) of the last
  // accepted peer, and the same peer as IPv4 or IPv6 address.
  std::uint32_t PeerAddress = 0;
  std::uint16_t PeerPort = 0;
  TmsInetAddress PeerInet;
  // The Winsock error of the last accept that failed since Listen (0: none), e.g.
  // a connection that was reset before it could be taken.
  int AcceptError = 0;
  // When set, a connection whose peer address it refuses is closed and the
  // listener keeps waiting for the next one.
  std::function<bool(const TmsInetAddress& PeerAddress)> OnAcceptFilter;

  // socket, bind (BindAddress:Port), WSAAsyncSelect(FD_ACCEPT), listen(5), OnStart.
  // A failing step closes the socket again and raises.
  void Listen();
  // closesocket (raises on failure), then OnStop. SocketHandle keeps its value.
  void StopListening();
  // The local port that Listen got (host order), through getsockname.
  std::uint16_t LocalPort();

  plat::LResult HandleSocketMessage(std::uint32_t Msg, plat::WParam WParam,
                                    plat::LParam LParam) override;
  virtual void AcceptConnection() = 0;

 protected:
  // accept (raises on failure); applies OnAcceptFilter and records PeerAddress and
  // PeerPort. Returns INVALID_SOCKET for a refused peer (already closed).
  ws::TSocket AcceptPeer();
};

class TmsSimpleListenerSocket : public TmsListenerSocketBase {
 public:
  explicit TmsSimpleListenerSocket(TComponent* Owner);
  ~TmsSimpleListenerSocket() override;

  // Owned; holds the accepted connection. While it holds one, further connections
  // are accepted and closed at once.
  TmsSocket* ServerSocket = nullptr;
  TNotifyEvent OnSLSConnectionRequested;

  void AcceptConnection() override;
};
