// TLS client engine over OpenSSL 3, the one of both systems, driven through two
// memory BIOs: the socket layer hands in what arrived and sends what comes out, so
// OpenSSL never sees the socket (the Windows build links no Winsock for it) and the
// non-blocking loops above keep their time-outs and cancelation.
//
// The engine judges nothing itself: it reports the chain, what the system's trust
// store said of it, and the protocol; the policy (tls_policy.h) decides. The store
// is OpenSSL's default paths (which honour SSL_CERT_FILE and SSL_CERT_DIR) on
// POSIX systems, where the chain is verified during the handshake with its faults
// only recorded, so that the policy names the cause; on Windows it is the system's
// certificate store (win32/tls_system_trust.h), asked with the certificates the
// server sent once the handshake is complete. TLS 1.2 is the lowest protocol
// offered.
#include "platform/hex_text.h"
#include "platform/tls.h"
#if defined(_WIN32)
#include "win32/tls_system_trust.h"
#endif

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

// A resumable session; holds one reference of OpenSSL's object.
class OpenSslSession : public TlsSession {
 public:
  explicit OpenSslSession(SSL_SESSION* s) : s_(s) {}
  ~OpenSslSession() override { SSL_SESSION_free(s_); }
  SSL_SESSION* get() const { return s_; }

 private:
  SSL_SESSION* s_;
};

// OpenSSL's queued errors as one line, and the queue emptied.
std::string DrainErrors() {
  std::string text;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

// Index of our object in the SSL handle's extra data (for the session callback).
int ClientIndex() {
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

class OpenSslClient : public TlsClient {
 public:
  OpenSslClient(const TlsClientOptions& options, std::shared_ptr<TlsSession> resume)
      : options_(options),
        offered_(std::move(resume)),
        trust_(options.pinned_sha256.empty() && kVerifiedInHandshake ? TlsChainTrust::kTrusted
                                                                     : TlsChainTrust::kNotChecked) {
  }

  ~OpenSslClient() override {
    if (ssl_) SSL_free(ssl_);  // frees both BIOs
    if (ctx_) SSL_CTX_free(ctx_);
  }

  bool Init(std::string& error) {
    ctx_ = SharedContext(!options_.pinned_sha256.empty(), error);
    if (!ctx_) return false;
    ssl_ = SSL_new(ctx_);
    if (!ssl_) return Fail(error, "cannot create TLS connection");
    SSL_set_ex_data(ssl_, ClientIndex(), this);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!in || !out) {
      BIO_free(in);
      BIO_free(out);
      return Fail(error, "cannot create TLS buffers");
    }
    // An empty memory BIO means "wait for more", not end of file.
    BIO_set_mem_eof_return(in, -1);
    BIO_set_mem_eof_return(out, -1);
    SSL_set_bio(ssl_, in, out);
    in_ = in;
    out_ = out;
    SSL_set_connect_state(ssl_);
    const std::string& host = options_.host;
    // SNI for names only: an address literal is no server name.
    if (!host.empty() && AddressLiteral(host).empty()) SSL_set_tlsext_host_name(ssl_, host.c_str());
    if (auto* s = dynamic_cast<OpenSslSession*>(offered_.get())) SSL_set_session(ssl_, s->get());
    return true;
  }

  TlsStatus Handshake(std::string& from_peer, std::string& to_peer) override {
    Feed(from_peer);
    ERR_clear_error();
    const int r = SSL_do_handshake(ssl_);
    Drain(to_peer);
    if (r == 1) {
      if (!TakeFingerprint()) return TlsStatus::kError;
      if (!kVerifiedInHandshake && options_.pinned_sha256.empty() && !AskSystemStore())
        return TlsStatus::kError;
      return TlsStatus::kDone;
    }
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return TlsStatus::kNeedMore;
    const int reason = ERR_GET_REASON(ERR_peek_error());
    if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
        reason == SSL_R_NO_PROTOCOLS_AVAILABLE)
      problem_ = TlsProblem::kOldProtocol;
    error_ = "TLS handshake failed: " + Describe(e);
    return TlsStatus::kError;
  }

  TlsStatus Encrypt(const char* data, std::size_t size, std::string& to_peer) override {
    while (size > 0) {
      ERR_clear_error();
      const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
      const int r = SSL_write(ssl_, data, chunk);
      if (r <= 0) {
        Drain(to_peer);
        error_ = "TLS write failed: " + Describe(SSL_get_error(ssl_, r));
        return TlsStatus::kError;
      }
      data += r;
      size -= static_cast<std::size_t>(r);
    }
    Drain(to_peer);
    return TlsStatus::kOk;
  }

  TlsStatus Decrypt(std::string& from_peer, std::string& plain, std::string& to_peer) override {
    Feed(from_peer);
    TlsStatus status = TlsStatus::kOk;
    bool got = false;
    for (;;) {
      // Through a scratch buffer: growing the string first would clear every byte.
      ERR_clear_error();
      const int r = SSL_read(ssl_, scratch_, static_cast<int>(kReadChunk));
      if (r > 0) {
        plain.append(scratch_, static_cast<std::size_t>(r));
        got = true;
        continue;
      }
      const int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        status = got ? TlsStatus::kOk : TlsStatus::kNeedMore;
      } else if (e == SSL_ERROR_ZERO_RETURN) {
        status = TlsStatus::kDone;
      } else {
        error_ = "TLS read failed: " + Describe(e);
        status = TlsStatus::kError;
      }
      break;
    }
    Drain(to_peer);
    return status;
  }

  void Close(std::string& to_peer) override {
    ERR_clear_error();
    SSL_shutdown(ssl_);
    Drain(to_peer);
    ERR_clear_error();
  }

  std::shared_ptr<TlsSession> Session() override { return latest_; }
  std::vector<std::shared_ptr<TlsSession>> TakeNewSessions() override {
    std::vector<std::shared_ptr<TlsSession>> out;
    out.swap(fresh_);
    return out;
  }
  bool Resumed() const override { return SSL_session_reused(ssl_) == 1; }
  std::string PeerFingerprint() const override { return fingerprint_; }
  std::string Error() const override { return error_; }
  TlsProblem Problem() const override { return problem_; }

  std::vector<std::string> PeerChain() const override {
    // The chain that verification built (up to the trusted root) when there is
    // one, else the certificates as the server sent them.
    if (!system_chain_.empty()) return system_chain_;
    STACK_OF(X509)* chain =
        trust_ == TlsChainTrust::kTrusted ? SSL_get0_verified_chain(ssl_) : nullptr;
    if (!chain) chain = SSL_get_peer_cert_chain(ssl_);
    return DerOf(chain);
  }
  TlsChainTrust ChainTrust() const override { return trust_; }
  int ProtocolVersion() const override { return SSL_version(ssl_); }

 private:
  // Largest record payload: one SSL_read gives at most this.
  static constexpr std::size_t kReadChunk = 16384;
  // Whether OpenSSL's own store verifies the chain during the handshake (POSIX),
  // or the system's store is asked after it (Windows).
#if defined(_WIN32)
  static constexpr bool kVerifiedInHandshake = false;
#else
  static constexpr bool kVerifiedInHandshake = true;
#endif

  static std::vector<std::string> DerOf(STACK_OF(X509) * chain) {
    std::vector<std::string> out;
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
      unsigned char* der = nullptr;
      const int n = i2d_X509(sk_X509_value(chain, i), &der);
      if (n > 0) out.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
      OPENSSL_free(der);
    }
    return out;
  }

  // Windows: the system's store judges the certificates the server sent (kept
  // with the session, so a resumed connection is judged by the same ones). False
  // when the store cannot be asked at all.
  bool AskSystemStore() {
#if defined(_WIN32)
    std::string why;
    trust_ = SystemChainTrust(DerOf(SSL_get_peer_cert_chain(ssl_)), system_chain_, &why);
    if (trust_ == TlsChainTrust::kNotChecked) {
      error_ = "cannot check the certificate against the system's trusted roots: " + why;
      problem_ = TlsProblem::kUnavailable;
      return false;
    }
#endif
    return true;
  }

  // A context for every connection of the process with the same checks: loading
  // the system's trusted roots takes tens of milliseconds, too much for each data
  // connection. The roots are loaded again when SSL_CERT_FILE or SSL_CERT_DIR
  // changed since (a host may set them between jobs).
  static SSL_CTX* SharedContext(bool pinned, std::string& error) {
    struct Cache {
      SSL_CTX* verify = nullptr;
      SSL_CTX* pinned = nullptr;
      std::string file, dir;
      // Not freed at exit: OpenSSL's own clean-up may already have run by then.
    };
    static Cache cache;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    const char* f = std::getenv("SSL_CERT_FILE");
    const char* d = std::getenv("SSL_CERT_DIR");
    const std::string file = f ? f : "", dir = d ? d : "";
    SSL_CTX*& slot = pinned ? cache.pinned : cache.verify;
    if (slot && !pinned && (file != cache.file || dir != cache.dir)) {
      SSL_CTX_free(slot);
      slot = nullptr;
    }
    if (!slot) {
      SSL_CTX* ctx = NewContext(pinned, error);
      if (!ctx) return nullptr;
      slot = ctx;
      if (!pinned) {
        cache.file = file;
        cache.dir = dir;
      }
    }
    SSL_CTX_up_ref(slot);
    return slot;
  }

  static SSL_CTX* NewContext(bool pinned, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
      error = "cannot create TLS context: " + DrainErrors();
      return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Sessions are kept by us (for the data connections), not by OpenSSL's cache.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &OpenSslClient::NewSession);
    if (!pinned && kVerifiedInHandshake) {
      if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        error = "cannot load the system's trusted roots: " + DrainErrors();
        SSL_CTX_free(ctx);
        return nullptr;
      }
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &OpenSslClient::RecordVerify);
    } else {
      // The pin decides, after the handshake has shown the certificate; on
      // Windows the system's store is asked then.
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    return ctx;
  }

  // Notes what the trust store finds wrong with the chain and lets the handshake
  // go on: the policy gives the verdict and its cause. Key and digest strength
  // are the policy's floors, not the store's verdict.
  static int RecordVerify(int ok, X509_STORE_CTX* store) {
    SSL* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<OpenSslClient*>(SSL_get_ex_data(ssl, ClientIndex())) : nullptr;
    if (!self) return ok;
    if (ok) return 1;
    switch (X509_STORE_CTX_get_error(store)) {
      case X509_V_ERR_EE_KEY_TOO_SMALL:
      case X509_V_ERR_CA_KEY_TOO_SMALL:
      case X509_V_ERR_CA_MD_TOO_WEAK: break;
      case X509_V_ERR_CERT_HAS_EXPIRED:
      case X509_V_ERR_CERT_NOT_YET_VALID:
        if (self->trust_ == TlsChainTrust::kTrusted) self->trust_ = TlsChainTrust::kExpired;
        break;
      case X509_V_ERR_CERT_REVOKED: self->trust_ = TlsChainTrust::kRevoked; break;
      default: self->trust_ = TlsChainTrust::kUntrusted; break;
    }
    return 1;
  }

  static int NewSession(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<OpenSslClient*>(SSL_get_ex_data(ssl, ClientIndex()));
    if (!self) return 0;
    // TLS 1.3 servers send tickets after the handshake (and again on resumed
    // connections); the newest one is the one to offer next.
    self->latest_ = std::make_shared<OpenSslSession>(session);
    self->fresh_.push_back(self->latest_);
    return 1;  // we keep the reference
  }

  bool Fail(std::string& error, const char* what) {
    error = what;
    const std::string detail = DrainErrors();
    if (!detail.empty()) error += ": " + detail;
    return false;
  }

  std::string Describe(int e) {
    std::string detail = DrainErrors();
    if (e == SSL_ERROR_SYSCALL && detail.empty()) return "unexpected end of the TLS stream";
    if (detail.empty()) detail = "error " + std::to_string(e);
    return detail;
  }

  void Feed(std::string& from_peer) {
    if (from_peer.empty()) return;
    BIO_write(in_, from_peer.data(), static_cast<int>(from_peer.size()));
    from_peer.clear();
  }

  void Drain(std::string& to_peer) {
    // Through the scratch block, as Decrypt reads: a string grown first would be
    // cleared byte by byte before BIO_read wrote over it, once per block sent.
    while (BIO_ctrl_pending(out_) > 0) {
      const int r = BIO_read(out_, scratch_, static_cast<int>(kReadChunk));
      if (r <= 0) return;
      to_peer.append(scratch_, static_cast<std::size_t>(r));
    }
  }

  // After a complete handshake: the fingerprint of the server's certificate.
  bool TakeFingerprint() {
    X509* cert = SSL_get1_peer_certificate(ssl_);
    if (!cert) return true;  // the policy refuses a server without one
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool ok = X509_digest(cert, EVP_sha256(), md, &n) == 1;
    X509_free(cert);
    if (!ok) {
      error_ = "cannot compute the certificate's fingerprint";
      return false;
    }
    fingerprint_ = HexOf(md, n);
    return true;
  }

  TlsClientOptions options_;
  std::shared_ptr<TlsSession> offered_;
  std::shared_ptr<TlsSession> latest_;
  std::vector<std::shared_ptr<TlsSession>> fresh_;  // not yet taken
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
  std::string fingerprint_;
  std::vector<std::string> system_chain_;  // as the system's store built it (Windows)
  std::string error_;
  TlsProblem problem_ = TlsProblem::kNone;
  // Verified only without a pin; "trusted" until the store reports a fault.
  TlsChainTrust trust_;
  char scratch_[kReadChunk];
};

}  // namespace

bool TlsAvailable(std::string* why) {
  if (why) why->clear();
  return true;
}

std::unique_ptr<TlsClient> CreateTlsEngine(const TlsClientOptions& options,
                                           std::shared_ptr<TlsSession> resume, std::string& error) {
  auto client = std::make_unique<OpenSslClient>(options, std::move(resume));
  if (!client->Init(error)) return nullptr;
  return client;
}

}  // namespace plat
