// TmsSocket: a TLS session as the stream layer under the transfers. The engine
// (platform/tls.h, with the policy over it) is a byte transform; the layer feeds it
// what recv gives and sends what it makes through the socket's send loop, so every
// wait stays one of the socket's own non-blocking, message-pumping loops.
#include <cstring>

#include "net/Mssocket.h"
#include "net/MssocketInternal.h"
#include "net/MssocketStreamLayer.h"
#include "net/MssocketWait.h"
#include "net/Mswsock.h"
#include "net/msTlsErrors.h"
#include "net/msutils.h"
#include "platform/message_pump.h"
#include "platform/pumping_wait.h"

using mssocket_detail::SocketWait;
using mssocket_detail::Winsock;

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
  // would hold the caller for weeks. Its sends and reads are waits inside this one.
  SocketWait handshake(*this, TmsDeadline::After(TimeOut()), SocketWait::Bound::kDeadlineOnly);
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
    if (status == plat::TlsStatus::kNeedMore || in.empty()) RecvRawSome(in, TmsDeadline());
  }
  handshake.Finish(true);
  // Records that came behind the handshake's last message (TLS 1.3 session
  // tickets, early data of the server) are decrypted by the next read.
  Layer_ = MakeTlsLayer(*this, std::move(client), in);
}

std::shared_ptr<plat::TlsSession> TmsSocket::TlsSession() const {
  plat::TlsClient* tls = Layer().Tls();
  return tls ? tls->Session() : nullptr;
}

std::vector<std::shared_ptr<plat::TlsSession>> TmsSocket::TakeTlsSessions() {
  plat::TlsClient* tls = Layer().Tls();
  if (!tls) return {};
  return tls->TakeNewSessions();
}

bool TmsSocket::TlsActive() const { return Layer().Tls() != nullptr; }

bool TmsSocket::TlsResumed() const {
  plat::TlsClient* tls = Layer().Tls();
  return tls && tls->Resumed();
}

std::string TmsSocket::TlsPeerFingerprint() const {
  plat::TlsClient* tls = Layer().Tls();
  return tls ? tls->PeerFingerprint() : std::string();
}

void TmsSocket::SendTlsClose() {
  if (SocketHandle != ws::INVALID_SOCKET) Layer().EndSending();
}

namespace mssocket_detail {

class TlsLayer final : public TmsStreamLayer {
 public:
  TlsLayer(TmsSocket& s, std::unique_ptr<plat::TlsClient> tls, std::string leftover)
      : s_(s), tls_(std::move(tls)), in_(std::move(leftover)) {}

  plat::TlsClient* Tls() const override { return tls_.get(); }
  bool Pending() const override { return in_fresh_ || plain_pos_ < plain_.size(); }

  void Send(const char* Data, std::int32_t Count) override {
    // The records of one block; the buffer is kept, so blocks reuse its room.
    out_.clear();
    if (tls_->Encrypt(Data, Count > 0 ? static_cast<std::size_t>(Count) : 0, out_) ==
        plat::TlsStatus::kError)
      throw EmsTlsError(tfProtocol, tls_->Error(), tls_->Problem(), tls_->Cause());
    // A block of 0 bytes (the end of a stream of whole blocks) gives no record.
    if (!out_.empty()) s_.SendRaw(out_.data(), static_cast<std::int32_t>(out_.size()));
  }

  void EndSending() override {
    sending_ended_ = true;
    SendClose(CloseSend::kWait);
  }

  // One send, no wait: a full or broken connection just does without it.
  void TryEnd() override { SendClose(CloseSend::kOnce); }

  std::int32_t Recv(char* Buffer, std::int32_t Count) override {
    for (;;) {
      const std::size_t have = plain_.size() - plain_pos_;
      if (have > 0 && Count > 0) {
        const std::size_t n = have < static_cast<std::size_t>(Count) ? have : static_cast<std::size_t>(Count);
        std::memcpy(Buffer, plain_.data() + plain_pos_, n);
        plain_pos_ += n;
        if (plain_pos_ == plain_.size()) {
          plain_.clear();
          plain_pos_ = 0;
        }
        return static_cast<std::int32_t>(n);
      }
      if (peer_closed_) return 0;
      if (!in_fresh_) {
        if (!buffer_) buffer_.reset(new char[kRecvChunk]);
        const std::int32_t r = Winsock().recv(s_.SocketHandle, buffer_.get(), kRecvChunk, 0);
        // Nothing now: the caller's loop reads the error code (would-block) itself.
        if (r < 0) return r;
        if (r == 0) {
          s_.Closed = true;
          // A close without close_notify: whoever cut the connection may have cut
          // the data too, so this is never the end of the data the peer sends.
          // After our own end it is just the peer's end.
          if (sending_ended_) return 0;
          throw EmsTlsError(tfCut, "The connection was closed without a TLS close_notify",
                            plat::TlsProblem::kCut);
        }
        in_.append(buffer_.get(), static_cast<std::size_t>(r));
      }
      std::string reply;
      const plat::TlsStatus status = tls_->Decrypt(in_, plain_, reply);
      in_fresh_ = false;
      if (!reply.empty()) s_.SendRaw(reply.data(), static_cast<std::int32_t>(reply.size()));
      if (status == plat::TlsStatus::kError)
        throw EmsTlsError(tfProtocol, tls_->Error(), tls_->Problem(), tls_->Cause());
      if (status == plat::TlsStatus::kDone) {
        peer_closed_ = true;
        SendClose(CloseSend::kAnswer);
      }
    }
  }

  bool EndConfirmed() const override { return peer_closed_; }

 private:
  // Ciphertext asked for by one recv: a few records, so that a stream moves in
  // few calls.
  static constexpr std::int32_t kRecvChunk = 65536;

  // How our close_notify goes out. kWait: through the send loop, as the end of
  // what we send. kOnce: one send without waiting (Disconnect). kAnswer: the
  // answer to the peer's close_notify, at once, as TLS asks -- a peer that makes
  // the two-way shutdown (vsftpd) keeps the connection open until it comes, and
  // answering only at Disconnect, after the wait for its close, held both sides
  // until that wait ran out. A peer that closed at once may be gone: the answer
  // then fails or draws a reset, which hides nothing (all it sent came before its
  // close_notify), so such a failure is dropped; a time-out or Cancel of the wait
  // still ends the loop we are in.
  enum class CloseSend { kWait, kOnce, kAnswer };
  void SendClose(CloseSend how) {
    if (close_sent_ || s_.SocketHandle == ws::INVALID_SOCKET) return;
    close_sent_ = true;
    std::string out;
    tls_->Close(out);
    if (out.empty()) return;
    if (how == CloseSend::kOnce) {
      Winsock().send(s_.SocketHandle, out.data(), static_cast<int>(out.size()), 0);
      return;
    }
    try {
      s_.SendRaw(out.data(), static_cast<std::int32_t>(out.size()));
    } catch (const EWinsockError&) {
      if (how == CloseSend::kWait) throw;
    }
  }

  TmsSocket& s_;
  std::unique_ptr<plat::TlsClient> tls_;
  // Ciphertext received and not yet decrypted, and whether the engine may hold
  // records it has not decrypted yet; decrypted bytes not yet handed out (from
  // plain_pos_). At first it may: records that came in the same segment as the
  // handshake's last message (a server that speaks first, like the greeting of
  // implicit TLS after a TLS 1.2 handshake) lie in the engine, and no more bytes
  // may come to wake the loop up.
  std::string in_;
  bool in_fresh_ = true;
  std::string plain_;
  std::size_t plain_pos_ = 0;
  bool peer_closed_ = false;     // the peer's close_notify came
  bool close_sent_ = false;      // ours went out (or was answered to the peer's)
  bool sending_ended_ = false;   // EndSending: the peer's end is the end
  std::unique_ptr<char[]> buffer_;  // ciphertext of one recv
  std::string out_;                 // records of one Send
};

}  // namespace mssocket_detail

std::unique_ptr<TmsStreamLayer> MakeTlsLayer(TmsSocket& Socket,
                                             std::unique_ptr<plat::TlsClient> Client,
                                             std::string Leftover) {
  return std::make_unique<mssocket_detail::TlsLayer>(Socket, std::move(Client), std::move(Leftover));
}

void TmsSocket::DropTls() { Layer_ = MakePlainLayer(*this); }

TmsStreamLayer& TmsSocket::Layer() const {
  if (!Layer_) Layer_ = MakePlainLayer(const_cast<TmsSocket&>(*this));
  return *Layer_;
}

void TmsSocket::RecvRawSome(std::string& Into, const TmsDeadline& Deadline) {
  SocketWait wait(*this, Deadline);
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
    wait.EndPass(false, done);
    if (done || wait.Over()) {
      wait.Finish(done);
      return;
    }
  }
}
