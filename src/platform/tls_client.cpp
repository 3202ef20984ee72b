// The TLS client that the socket layer gets: the engine of the backend with the
// policy of tls_policy.h over it. Every byte from the server passes the record
// guard before the engine sees it; a complete handshake counts only once the
// policy has accepted the certificates and the protocol.
#include <memory>

#include "platform/tls.h"
#include "platform/tls_record_guard.h"

namespace plat {
namespace {

class PolicyTlsClient final : public TlsClient {
 public:
  PolicyTlsClient(const TlsClientOptions& options, std::unique_ptr<TlsClient> engine)
      : options_(options), engine_(std::move(engine)) {}

  TlsStatus Handshake(std::string& from_peer, std::string& to_peer) override {
    if (!Guard(from_peer)) return TlsStatus::kError;
    const TlsStatus st = engine_->Handshake(from_peer, to_peer);
    Seen(from_peer);
    if (st == TlsStatus::kError) return EngineFailed(TlsProblem::kHandshake);
    if (st != TlsStatus::kDone) return st;
    const TlsVerdict v = JudgePeer(options_.host, options_.pinned_sha256, engine_->PeerChain(),
                                   engine_->ChainTrust(), engine_->ProtocolVersion());
    if (v.problem != TlsProblem::kNone) {
      problem_ = v.problem;
      cause_ = v.cause;
      error_ = v.cause;
      // The server learns why (a bad_certificate alert is what both engines would
      // have sent); then the session is dead.
      engine_->Close(to_peer);
      return TlsStatus::kError;
    }
    open_ = true;
    return TlsStatus::kDone;
  }

  TlsStatus Encrypt(const char* data, std::size_t size, std::string& to_peer) override {
    if (!open_) return Fail(TlsProblem::kBadRecord, "the TLS session is not open");
    // After the server's close_notify nothing it would read can follow.
    if (peer_closed_) return Fail(TlsProblem::kBadRecord, "the server has closed the TLS session");
    const TlsStatus st = engine_->Encrypt(data, size, to_peer);
    if (st == TlsStatus::kError) return EngineFailed(TlsProblem::kBadRecord);
    return st;
  }

  TlsStatus Decrypt(std::string& from_peer, std::string& plain, std::string& to_peer) override {
    if (!open_) return Fail(TlsProblem::kBadRecord, "the TLS session is not open");
    if (!Guard(from_peer)) return TlsStatus::kError;
    const TlsStatus st = engine_->Decrypt(from_peer, plain, to_peer);
    Seen(from_peer);
    if (st == TlsStatus::kError) return EngineFailed(TlsProblem::kBadRecord);
    if (st == TlsStatus::kDone) peer_closed_ = true;
    return st;
  }

  void Close(std::string& to_peer) override { engine_->Close(to_peer); }
  std::shared_ptr<TlsSession> Session() override { return open_ ? engine_->Session() : nullptr; }
  std::vector<std::shared_ptr<TlsSession>> TakeNewSessions() override {
    if (!open_) return {};
    return engine_->TakeNewSessions();
  }
  bool Resumed() const override { return engine_->Resumed(); }
  std::string PeerFingerprint() const override { return engine_->PeerFingerprint(); }
  std::string Error() const override { return error_.empty() ? engine_->Error() : error_; }
  TlsProblem Problem() const override { return problem_; }
  std::string Cause() const override { return cause_.empty() ? TlsProblemCause(problem_) : cause_; }
  std::vector<std::string> PeerChain() const override { return engine_->PeerChain(); }
  TlsChainTrust ChainTrust() const override { return engine_->ChainTrust(); }
  int ProtocolVersion() const override { return engine_->ProtocolVersion(); }

 private:
  TlsStatus Fail(TlsProblem problem, const std::string& why) {
    problem_ = problem;
    error_ = why;
    cause_.clear();
    return TlsStatus::kError;
  }

  // An engine failure, with the class the engine can tell (an old protocol) or
  // `fallback`.
  TlsStatus EngineFailed(TlsProblem fallback) {
    const TlsProblem own = engine_->Problem();
    return Fail(own != TlsProblem::kNone ? own : fallback, engine_->Error());
  }

  // The bytes of `from_peer` behind those the guard has seen (the engine leaves
  // unused bytes at the front, which were seen already).
  bool Guard(const std::string& from_peer) {
    if (from_peer.size() > seen_) {
      if (!guard_.Accept(from_peer.data() + seen_, from_peer.size() - seen_)) {
        Fail(TlsProblem::kNotTls, "the server sent bytes that are no TLS record");
        return false;
      }
    }
    seen_ = from_peer.size();
    return true;
  }
  void Seen(const std::string& from_peer) { seen_ = from_peer.size(); }

  TlsClientOptions options_;
  std::unique_ptr<TlsClient> engine_;
  TlsRecordGuard guard_;
  std::size_t seen_ = 0;
  bool open_ = false;
  bool peer_closed_ = false;
  TlsProblem problem_ = TlsProblem::kNone;
  std::string error_;
  std::string cause_;
};

}  // namespace

std::unique_ptr<TlsClient> CreateTlsClient(const TlsClientOptions& options,
                                           std::shared_ptr<TlsSession> resume, std::string& error,
                                           TlsProblem& problem) {
  problem = TlsProblem::kNone;
  std::string why;
  if (!TlsAvailable(&why)) {
    error = why;
    problem = TlsProblem::kUnavailable;
    return nullptr;
  }
  if (options.host.empty() && options.pinned_sha256.empty()) {
    error = "no host name to check the certificate against";
    problem = TlsProblem::kEngineSetup;
    return nullptr;
  }
  std::unique_ptr<TlsClient> engine = CreateTlsEngine(options, std::move(resume), error);
  if (!engine) {
    problem = TlsProblem::kEngineSetup;
    return nullptr;
  }
  return std::make_unique<PolicyTlsClient>(options, std::move(engine));
}

}  // namespace plat
