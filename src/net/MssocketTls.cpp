// TmsSocket: a TLS session under the transfers. The engine (platform/tls.h) is a
// byte transform; this file feeds it what recv gives and sends what it makes, so
// every wait stays one of the socket's own non-blocking, message-pumping loops.
#include <cstring>

#include "net/Mssocket.h"
#include "net/Mswsock.h"
#include "net/MssocketInternal.h"
#include "net/msTlsErrors.h"
#include "net/msutils.h"
#include "platform/message_pump.h"

using mssocket_detail::kIdleWaitMs;
using mssocket_detail::Winsock;

namespace {

// Ciphertext asked for by one recv: a few records, so that a stream moves in few
// calls.
constexpr std::int32_t kTlsRecvChunk = 65536;

}  // namespace

void TmsSocket::StartTls(const plat::TlsClientOptions& Options,
                         std::shared_ptr<plat::TlsSession> Resume) {
  DropTls();
  std::string error;
  plat::TlsProblem problem = plat::TlsProblem::kNone;
  std::unique_ptr<plat::TlsClient> client = plat::CreateTlsClient(Options, Resume, error, problem);
  if (!client)
    throw EmsTlsError(problem == plat::TlsProblem::kUnavailable ? tfUnavailable : tfHandshake,
                      error, problem);
  // The server speaks first only after our hello: plain bytes already here came
  // before the session and would be taken as if they were protected.
  if (BytesWaiting())
    throw EmsTlsError(tfHandshake, "unexpected plain-text bytes before the TLS handshake",
                      plat::TlsProblem::kNotTls);
  // The whole handshake has TimeOut, however its bytes trickle in: each byte
  // would restart the idle count, and a large certificate sent a byte at a time
  // would hold the caller for weeks.
  const std::int32_t secs = TimeOut() > 0 ? TimeOut() : 1;
  const std::uint64_t deadline = plat::TickCount64() + static_cast<std::uint64_t>(secs) * 1000u;
  std::string in;
  std::string out;
  for (;;) {
    const plat::TlsStatus status = client->Handshake(in, out);
    if (!out.empty()) {
      SendRaw(out.data(), static_cast<std::int32_t>(out.size()));
      out.clear();
    }
    if (status == plat::TlsStatus::kDone) break;
    if (status == plat::TlsStatus::kError) {
      // The alert or close_notify that goes with the refusal, if any; no wait.
      if (!out.empty()) Winsock().send(SocketHandle, out.data(), static_cast<int>(out.size()), 0);
      throw EmsTlsError(plat::IsCertificateProblem(client->Problem()) ? tfCertificate : tfHandshake,
                        client->Error(), client->Problem(), client->Cause());
    }
    if (status == plat::TlsStatus::kNeedMore || in.empty()) RecvRawSome(in, deadline);
  }
  Tls_ = std::move(client);
  // Records that came behind the handshake's last message (TLS 1.3 session
  // tickets, early data of the server) are decrypted by the next read.
  TlsIn_ = in;
  TlsInFresh_ = !TlsIn_.empty();
}

std::shared_ptr<plat::TlsSession> TmsSocket::TlsSession() const {
  return Tls_ ? Tls_->Session() : nullptr;
}

bool TmsSocket::TlsResumed() const { return Tls_ && Tls_->Resumed(); }

std::string TmsSocket::TlsPeerFingerprint() const {
  return Tls_ ? Tls_->PeerFingerprint() : std::string();
}

void TmsSocket::SendTlsClose() {
  if (!Tls_ || TlsCloseSent_ || SocketHandle == ws::INVALID_SOCKET) return;
  TlsCloseSent_ = true;
  std::string out;
  Tls_->Close(out);
  if (!out.empty()) SendRaw(out.data(), static_cast<std::int32_t>(out.size()));
}

void TmsSocket::TrySendTlsClose() {
  if (!Tls_ || TlsCloseSent_ || SocketHandle == ws::INVALID_SOCKET) return;
  TlsCloseSent_ = true;
  std::string out;
  Tls_->Close(out);
  // One send, no wait: a full or broken connection just does without it.
  if (!out.empty()) Winsock().send(SocketHandle, out.data(), static_cast<int>(out.size()), 0);
}

void TmsSocket::EndTlsSending() {
  if (!Tls_) return;
  SendTlsClose();
  TMemoryStream dropped;
  try {
    ReceiveStream(&dropped, -1, 0);
  } catch (const EmsTlsError&) {
  } catch (const EWinsockError&) {
    // A reset after the server has taken the data: its final reply tells.
  }
}

void TmsSocket::DropTls() {
  Tls_.reset();
  TlsIn_.clear();
  TlsPlain_.clear();
  TlsPlainPos_ = 0;
  TlsInFresh_ = false;
  TlsPeerClosed_ = false;
  TlsCloseSent_ = false;
}

void TmsSocket::SendTlsData(const char* Data, std::int32_t Count) {
  // The records of one block; the buffer is kept, so blocks reuse its room.
  TlsOut_.clear();
  if (Tls_->Encrypt(Data, Count > 0 ? static_cast<std::size_t>(Count) : 0, TlsOut_) ==
      plat::TlsStatus::kError)
    throw EmsTlsError(tfProtocol, Tls_->Error(), Tls_->Problem(), Tls_->Cause());
  // A block of 0 bytes (the end of a stream of whole blocks) gives no record.
  if (!TlsOut_.empty()) SendRaw(TlsOut_.data(), static_cast<std::int32_t>(TlsOut_.size()));
}

std::int32_t TmsSocket::TransportRecv(char* Buffer, std::int32_t Count) {
  if (!Tls_) return Winsock().recv(SocketHandle, Buffer, Count, 0);
  for (;;) {
    const std::size_t have = TlsPlain_.size() - TlsPlainPos_;
    if (have > 0 && Count > 0) {
      const std::size_t n = have < static_cast<std::size_t>(Count) ? have : static_cast<std::size_t>(Count);
      std::memcpy(Buffer, TlsPlain_.data() + TlsPlainPos_, n);
      TlsPlainPos_ += n;
      if (TlsPlainPos_ == TlsPlain_.size()) {
        TlsPlain_.clear();
        TlsPlainPos_ = 0;
      }
      return static_cast<std::int32_t>(n);
    }
    if (TlsPeerClosed_) return 0;
    if (!TlsInFresh_) {
      if (!TlsRecvBuffer_) TlsRecvBuffer_.reset(new char[kTlsRecvChunk]);
      const std::int32_t r = Winsock().recv(SocketHandle, TlsRecvBuffer_.get(), kTlsRecvChunk, 0);
      if (r > 0) TlsIn_.append(TlsRecvBuffer_.get(), static_cast<std::size_t>(r));
      // Nothing now: the caller's loop reads the error code (would-block) itself.
      if (r < 0) return r;
      // A close without close_notify: whoever cut the connection may have cut the
      // data too, so this is never the end of the data.
      if (r == 0) {
        Closed = true;
        throw EmsTlsError(tfCut, "The connection was closed without a TLS close_notify",
                          plat::TlsProblem::kCut);
      }
      TlsInFresh_ = true;
    }
    std::string reply;
    const plat::TlsStatus status = Tls_->Decrypt(TlsIn_, TlsPlain_, reply);
    TlsInFresh_ = false;
    if (!reply.empty()) {
      SendRaw(reply.data(), static_cast<std::int32_t>(reply.size()));
      StartTimeOut();  // SendRaw stopped the counter of the loop we are in
    }
    if (status == plat::TlsStatus::kError)
      throw EmsTlsError(tfProtocol, Tls_->Error(), Tls_->Problem(), Tls_->Cause());
    if (status == plat::TlsStatus::kDone) TlsPeerClosed_ = true;
  }
}

void TmsSocket::RecvRawSome(std::string& Into, std::uint64_t Deadline) {
  struct Stop {
    TmsSocket& s;
    ~Stop() { s.StopTimeOut(); }
  } stop{*this};
  StartTimeOut();
  char buffer[16384];
  for (;;) {
    LastResult = Winsock().recv(SocketHandle, buffer, sizeof buffer, 0);
    if (Canceled) throw EmsCanceledError();
    bool done = false;
    if (LastResult == ws::SOCKET_ERROR) {
      const int code = Winsock().WSAGetLastError();
      if (Blocking || (code != ws::WSAEWOULDBLOCK && !Canceled && !TimedOut()))
        RaiseSocketError(code);
    } else if (LastResult == 0) {
      Closed = true;
      throw EmsTlsError(tfHandshake, "The server closed the connection during the TLS handshake",
                        plat::TlsProblem::kHandshake);
    } else {
      Into.append(buffer, static_cast<std::size_t>(LastResult));
      done = true;
    }
    if (!Blocking) {
      if (!done && !Canceled && !TimedOut()) plat::WaitForWork(kIdleWaitMs);
      plat::ProcessMessages();
    }
    if (SleepDelay >= 0) plat::Sleep(static_cast<std::uint32_t>(SleepDelay));
    if (done || TimedOut() || Canceled) break;
    if (Deadline != 0 && plat::TickCount64() >= Deadline) {
      StopTimeOut();
      throw EmsTimedOutError();
    }
  }
  FinishLoop();
}
