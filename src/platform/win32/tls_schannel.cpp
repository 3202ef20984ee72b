// The TLS client on Win32: the system's SChannel driven as a byte transform.
//
// Every connection has its own security context; the credentials handle lives in
// the session object and is shared by the connections to the same host, because
// SChannel keeps its session cache per credentials handle and target name: a data
// connection that is given the control connection's session offers that session
// for resumption where the system supports it. Wine 8's SChannel does not resume
// (each connection makes a full handshake), so a server that insists on session
// reuse refuses those data connections under Wine.
//
// SChannel leaves the certificate alone (manual validation): once the handshake is
// complete this engine reports the chain and the trust store's verdict
// (tls_cert_check), and the policy (tls_policy.h) decides before any data moves.
// TLS 1.2 and 1.3 are enabled where the system has 1.3, TLS 1.2 alone otherwise;
// older versions are refused.
#include "../tls.h"

#include <cstdio>
#include <cstring>

#include "../sha256.h"
#include "sspi_api.h"
#include "tls_cert_check.h"

namespace plat {
namespace {

using sspi::SspiApi;

std::string StatusText(SECURITY_STATUS st) {
  struct Name {
    SECURITY_STATUS code;
    const char* text;
  };
  static const Name kNames[] = {
      {SEC_E_ILLEGAL_MESSAGE, "SEC_E_ILLEGAL_MESSAGE"},
      {SEC_E_ALGORITHM_MISMATCH, "SEC_E_ALGORITHM_MISMATCH (no protocol or cipher in common)"},
      {SEC_E_INTERNAL_ERROR, "SEC_E_INTERNAL_ERROR"},
      {SEC_E_DECRYPT_FAILURE, "SEC_E_DECRYPT_FAILURE"},
      {SEC_E_MESSAGE_ALTERED, "SEC_E_MESSAGE_ALTERED"},
      {SEC_E_INVALID_TOKEN, "SEC_E_INVALID_TOKEN"},
      {SEC_E_INVALID_HANDLE, "SEC_E_INVALID_HANDLE"},
      {SEC_E_UNSUPPORTED_FUNCTION, "SEC_E_UNSUPPORTED_FUNCTION"},
      {SEC_E_WRONG_PRINCIPAL, "SEC_E_WRONG_PRINCIPAL"},
      {SEC_E_NO_CREDENTIALS, "SEC_E_NO_CREDENTIALS"},
      {SEC_E_CERT_EXPIRED, "SEC_E_CERT_EXPIRED"},
      {SEC_E_UNTRUSTED_ROOT, "SEC_E_UNTRUSTED_ROOT"},
      {SEC_E_CONTEXT_EXPIRED, "SEC_E_CONTEXT_EXPIRED"},
      {SEC_E_INSUFFICIENT_MEMORY, "SEC_E_INSUFFICIENT_MEMORY"},
      {SEC_E_BUFFER_TOO_SMALL, "SEC_E_BUFFER_TOO_SMALL"},
      {SEC_E_OUT_OF_SEQUENCE, "SEC_E_OUT_OF_SEQUENCE"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(st));
  for (const Name& n : kNames)
    if (n.code == st) return std::string(n.text) + " [" + hex + "]";
  return std::string("error ") + hex;
}

bool SameHost(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The credentials handle (with the system's session cache behind it) of one host.
class SchannelSession final : public TlsSession {
 public:
  SchannelSession(std::shared_ptr<SspiApi> api, const CredHandle& cred, std::string host)
      : api_(std::move(api)), cred_(cred), host_(std::move(host)) {}
  ~SchannelSession() override { api_->FreeCredentialsHandle(&cred_); }
  SchannelSession(const SchannelSession&) = delete;
  SchannelSession& operator=(const SchannelSession&) = delete;

  SspiApi& api() { return *api_; }
  CredHandle* cred() { return &cred_; }
  const std::string& host() const { return host_; }

 private:
  std::shared_ptr<SspiApi> api_;
  CredHandle cred_;
  std::string host_;
};

std::shared_ptr<SchannelSession> NewSession(const std::string& host, std::string& error) {
  std::string why;
  std::shared_ptr<SspiApi> api = SspiApi::Load(&why);
  if (!api) {
    error = "TLS is not available: " + why;
    return nullptr;
  }
  SCHANNEL_CRED cred_data = {};
  cred_data.dwVersion = SCHANNEL_CRED_VERSION;
  // The certificate is checked by the policy, not by SChannel; no client
  // certificate is offered.
  cred_data.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  CredHandle cred = {};
  TimeStamp expiry = {};
  SECURITY_STATUS st = SEC_E_ALGORITHM_MISMATCH;
  // Systems whose SChannel has no TLS 1.3 refuse the set that names it.
  for (DWORD protocols : {DWORD(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT),
                          DWORD(SP_PROT_TLS1_2_CLIENT)}) {
    cred_data.grbitEnabledProtocols = protocols;
    st = api->AcquireCredentialsHandleA(nullptr, const_cast<SEC_CHAR*>(UNISP_NAME_A),
                                        SECPKG_CRED_OUTBOUND, nullptr, &cred_data, &cred, &expiry);
    if (st == SEC_E_OK) break;
  }
  if (st != SEC_E_OK) {
    error = "TLS credentials could not be made: " + StatusText(st);
    return nullptr;
  }
  return std::make_shared<SchannelSession>(std::move(api), cred, host);
}

// The protocol of SECPKG_ATTR_CONNECTION_INFO as the version number of the wire.
int VersionOf(DWORD protocol) {
  if (protocol & (SP_PROT_TLS1_3_CLIENT | SP_PROT_TLS1_3_SERVER)) return 0x0304;
  if (protocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_2_SERVER)) return 0x0303;
  if (protocol & (SP_PROT_TLS1_1_CLIENT | SP_PROT_TLS1_1_SERVER)) return 0x0302;
  if (protocol & (SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_0_SERVER)) return 0x0301;
  return 0x0300;
}

// The content type of a TLS record that carries an alert (first header byte).
constexpr unsigned char kAlertRecord = 21;

constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_EXTENDED_ERROR |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;

class SchannelClient final : public TlsClient {
 public:
  SchannelClient(const TlsClientOptions& options, std::shared_ptr<SchannelSession> session)
      : options_(options), session_(std::move(session)), api_(session_->api()) {}

  ~SchannelClient() override {
    if (have_context_) api_.DeleteSecurityContext(&context_);
  }

  TlsStatus Handshake(std::string& from_peer, std::string& to_peer) override {
    switch (state_) {
      case State::kOpen:
        return TlsStatus::kDone;
      case State::kHandshake:
        return HandshakeStep(from_peer, to_peer);
      default:
        return Fail(error_.empty() ? "the TLS session is not in its handshake" : error_);
    }
  }

  TlsStatus Encrypt(const char* data, std::size_t size, std::string& to_peer) override {
    if (state_ != State::kOpen) return Fail("the TLS session is not open for sending");
    const std::size_t header = sizes_.cbHeader, trailer = sizes_.cbTrailer;
    const std::size_t most = sizes_.cbMaximumMessage ? sizes_.cbMaximumMessage : 16384;
    while (size > 0) {
      const std::size_t chunk = size < most ? size : most;
      const std::size_t base = to_peer.size();
      to_peer.resize(base + header + chunk + trailer);
      char* p = &to_peer[base];
      std::memcpy(p + header, data, chunk);
      SecBuffer buffers[4] = {
          {static_cast<ULONG>(header), SECBUFFER_STREAM_HEADER, p},
          {static_cast<ULONG>(chunk), SECBUFFER_DATA, p + header},
          {static_cast<ULONG>(trailer), SECBUFFER_STREAM_TRAILER, p + header + chunk},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
      SECURITY_STATUS st = api_.EncryptMessage(&context_, &desc);
      if (st != SEC_E_OK) {
        to_peer.resize(base);
        return Fail("TLS encryption failed: " + StatusText(st));
      }
      // The record is header, data and trailer as written back; a trailer (or
      // header) shorter than the maximum leaves a gap that is closed here.
      std::size_t n = buffers[0].cbBuffer;
      std::memmove(p + n, buffers[1].pvBuffer, buffers[1].cbBuffer);
      n += buffers[1].cbBuffer;
      std::memmove(p + n, buffers[2].pvBuffer, buffers[2].cbBuffer);
      n += buffers[2].cbBuffer;
      to_peer.resize(base + n);
      data += chunk;
      size -= chunk;
    }
    return TlsStatus::kOk;
  }

  // kOk when plaintext was appended, kNeedMore when nothing was and more bytes are
  // needed, kDone once the peer's close_notify arrived (also on every later call).
  TlsStatus Decrypt(std::string& from_peer, std::string& plain, std::string& to_peer) override {
    if (state_ == State::kPeerClosed) return TlsStatus::kDone;
    bool produced = false;
    if (state_ == State::kRenegotiating) {
      TlsStatus st = HandshakeStep(from_peer, to_peer);
      if (st != TlsStatus::kDone) return st;
    }
    // After our own close_notify the peer's data and close_notify still arrive.
    if (state_ != State::kOpen && state_ != State::kClosed)
      return Fail("the TLS session is not open for receiving");
    std::size_t pos = 0;
    while (pos < from_peer.size()) {
      const std::size_t left = from_peer.size() - pos;
      SecBuffer buffers[4] = {
          {static_cast<ULONG>(left), SECBUFFER_DATA, &from_peer[pos]},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
      const bool alert_record = static_cast<unsigned char>(from_peer[pos]) == kAlertRecord;
      SECURITY_STATUS st = api_.DecryptMessage(&context_, &desc);
      if (st == SEC_E_INCOMPLETE_MESSAGE) break;
      if (st != SEC_E_OK && st != SEC_I_CONTEXT_EXPIRED && st != SEC_I_RENEGOTIATE) {
        from_peer.erase(0, pos);
        return Fail("TLS decryption failed: " + StatusText(st));
      }
      std::size_t extra = 0;
      bool record_data = false;
      for (SecBuffer& b : buffers) {
        if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
          plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
          produced = record_data = true;
        } else if (b.BufferType == SECBUFFER_EXTRA) {
          extra = b.cbBuffer;
        }
      }
      // Bytes after the record stay where they were, at the end of the input.
      pos = from_peer.size() - (extra < left ? extra : 0);
      // Windows reports the peer's close_notify as SEC_I_CONTEXT_EXPIRED. Wine 8
      // decrypts it as SEC_E_OK without data, like an empty data record: there
      // the record's type (alert, which TLS 1.2 leaves in the clear) tells the
      // two apart. Fatal alerts fail the call; the only warning alert that a
      // server sends a client that never renegotiates is close_notify.
      if (st == SEC_E_OK && alert_record && !record_data) st = SEC_I_CONTEXT_EXPIRED;
      if (st == SEC_I_CONTEXT_EXPIRED) {
        from_peer.erase(0, pos);
        state_ = State::kPeerClosed;
        return TlsStatus::kDone;
      }
      if (st == SEC_I_RENEGOTIATE) {
        // The server asks for a new handshake: the bytes after the record are its
        // first input.
        from_peer.erase(0, pos);
        pos = 0;
        state_ = State::kRenegotiating;
        force_step_ = true;
        TlsStatus hs = HandshakeStep(from_peer, to_peer);
        if (hs == TlsStatus::kError) return hs;
        if (hs != TlsStatus::kDone) return produced ? TlsStatus::kOk : TlsStatus::kNeedMore;
      }
    }
    from_peer.erase(0, pos);
    return produced ? TlsStatus::kOk : TlsStatus::kNeedMore;
  }

  void Close(std::string& to_peer) override {
    if (!have_context_ || close_sent_) return;
    close_sent_ = true;
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer token = {sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc token_desc = {SECBUFFER_VERSION, 1, &token};
    if (api_.ApplyControlToken(&context_, &token_desc) != SEC_E_OK) return;
    SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, &out};
    ULONG attrs = 0;
    api_.InitializeSecurityContextA(session_->cred(), &context_, Target(), kContextFlags, nullptr,
                                    &context_, &out_desc, &attrs);
    TakeOutput(out, to_peer);
    if (state_ == State::kOpen) state_ = State::kClosed;
  }

  // Only a session whose handshake (and certificate) passed is handed on.
  std::shared_ptr<TlsSession> Session() override {
    const bool passed = state_ == State::kOpen || state_ == State::kRenegotiating ||
                        state_ == State::kPeerClosed || state_ == State::kClosed;
    return passed ? session_ : nullptr;
  }
  bool Resumed() const override { return resumed_; }
  std::string PeerFingerprint() const override { return fingerprint_; }
  std::string Error() const override { return error_; }
  std::vector<std::string> PeerChain() const override { return chain_; }
  TlsChainTrust ChainTrust() const override { return trust_; }
  int ProtocolVersion() const override { return version_; }

 private:
  enum class State { kHandshake, kOpen, kRenegotiating, kPeerClosed, kClosed, kFailed };

  SEC_CHAR* Target() {
    return options_.host.empty() ? nullptr : const_cast<SEC_CHAR*>(options_.host.c_str());
  }

  TlsStatus Fail(const std::string& why) {
    error_ = why;
    state_ = State::kFailed;
    return TlsStatus::kError;
  }

  void TakeOutput(SecBuffer& out, std::string& to_peer) {
    if (out.pvBuffer) {
      if (out.cbBuffer) to_peer.append(static_cast<const char*>(out.pvBuffer), out.cbBuffer);
      api_.FreeContextBuffer(out.pvBuffer);
      out.pvBuffer = nullptr;
    }
  }

  // Feeds InitializeSecurityContext until it needs the peer or is done.
  TlsStatus HandshakeStep(std::string& from_peer, std::string& to_peer) {
    int incomplete_credentials = 0;
    for (;;) {
      const bool first = !have_context_;
      if (!first && !force_step_ && from_peer.empty()) return TlsStatus::kNeedMore;
      force_step_ = false;
      SecBuffer in[2] = {
          {static_cast<ULONG>(from_peer.size()), SECBUFFER_TOKEN,
           from_peer.empty() ? nullptr : &from_peer[0]},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in};
      SecBuffer out = {0, SECBUFFER_TOKEN, nullptr};
      SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, &out};
      ULONG attrs = 0;
      SECURITY_STATUS st = api_.InitializeSecurityContextA(
          session_->cred(), first ? nullptr : &context_, Target(), kContextFlags,
          first ? nullptr : &in_desc, &context_, &out_desc, &attrs);
      if (first && !FAILED(st)) have_context_ = true;
      // Also on failure: with extended errors the output is the alert for the peer.
      TakeOutput(out, to_peer);
      if (st == SEC_E_INCOMPLETE_MESSAGE) return TlsStatus::kNeedMore;
      if (st == SEC_I_INCOMPLETE_CREDENTIALS) {
        // The server asks for a client certificate; the handshake goes on without.
        if (++incomplete_credentials > 2)
          return Fail("TLS handshake failed: client certificate asked for");
        force_step_ = true;
        continue;
      }
      if (st != SEC_E_OK && st != SEC_I_CONTINUE_NEEDED)
        return Fail("TLS handshake failed: " + StatusText(st));
      if (!first) {
        std::size_t keep = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
        if (keep > from_peer.size()) keep = 0;
        from_peer.erase(0, from_peer.size() - keep);
      }
      if (st == SEC_E_OK) return FinishHandshake();
      if (first || from_peer.empty()) return TlsStatus::kNeedMore;
    }
  }

  TlsStatus FinishHandshake() {
    SECURITY_STATUS st = api_.QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (st != SEC_E_OK) return Fail("TLS record sizes unknown: " + StatusText(st));
    SecPkgContext_SessionInfo info = {};
    resumed_ =
        api_.QueryContextAttributesA(&context_, SECPKG_ATTR_SESSION_INFO, &info) == SEC_E_OK &&
        (info.dwFlags & SSL_SESSION_RECONNECT) != 0;
    SecPkgContext_ConnectionInfo connection = {};
    if (api_.QueryContextAttributesA(&context_, SECPKG_ATTR_CONNECTION_INFO, &connection) == SEC_E_OK)
      version_ = VersionOf(connection.dwProtocol);
    PCCERT_CONTEXT cert = nullptr;
    st = api_.QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert);
    // A server without a certificate is the policy's to refuse (an empty chain).
    if (st == SEC_E_OK && cert) {
      fingerprint_ = Sha256Hex(cert->pbCertEncoded, cert->cbCertEncoded);
      sspi::ReadChain(api_, cert, options_.pinned_sha256.empty(), chain_, trust_);
      api_.CertFreeCertificateContext(cert);
    }
    state_ = State::kOpen;
    return TlsStatus::kDone;
  }

  TlsClientOptions options_;
  std::shared_ptr<SchannelSession> session_;
  SspiApi& api_;
  CtxtHandle context_ = {};
  bool have_context_ = false;
  bool force_step_ = false;
  bool close_sent_ = false;
  bool resumed_ = false;
  State state_ = State::kHandshake;
  SecPkgContext_StreamSizes sizes_ = {};
  std::string fingerprint_;
  std::string error_;
  std::vector<std::string> chain_;
  TlsChainTrust trust_ = TlsChainTrust::kUntrusted;
  int version_ = 0;
};

}  // namespace

bool TlsAvailable(std::string* why) { return SspiApi::Load(why) != nullptr; }

std::unique_ptr<TlsClient> CreateTlsEngine(const TlsClientOptions& options,
                                           std::shared_ptr<TlsSession> resume, std::string& error) {
  auto session = std::dynamic_pointer_cast<SchannelSession>(resume);
  if (session && !SameHost(session->host(), options.host)) session.reset();
  if (!session) session = NewSession(options.host, error);
  if (!session) return nullptr;
  return std::make_unique<SchannelClient>(options, std::move(session));
}

}  // namespace plat
