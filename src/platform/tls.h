// TLS client sessions as a pure byte transform: the engine never touches a socket.
// The socket layer hands it the bytes that arrived from the peer and sends the
// bytes that it produces, so the non-blocking, message-pumping socket loops stay
// where they are.
//
// The engine: tls_openssl.cpp, OpenSSL on both systems (the system's trust store
// is the backend's part: OpenSSL's default paths on POSIX, the Windows certificate
// store through crypt32 on Win32). It makes the handshake and the records only;
// CreateTlsClient puts the policy of tls_policy.h over it (tls_client.cpp): the
// certificate judgement, the floors, and the check that what arrives are TLS
// records at all.
//
// How the socket layer uses a client: it takes the sessions that arrived
// (TakeNewSessions) off the control connection and off each data connection once
// it has moved its data, and offers each data connection one that no other has
// offered yet (TLS 1.3 tickets, which servers that keep tickets server-side accept
// once only); on an upload, Close() is followed by Decrypt calls until the peer's
// own close (kDone or the end of the TCP stream), so that tickets sent meanwhile
// are read.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/tls_policy.h"

namespace plat {

// What the client checks of the server's certificate.
struct TlsClientOptions {
  // Host name or address text the certificate must match (when nothing is pinned).
  std::string host;
  // SHA-256 fingerprint of the one certificate that is accepted: 64 hex digits,
  // lower case, no separators (see NormalizeFingerprint). When set, the chain and
  // the name are not checked: the pin decides, the floors still hold.
  std::string pinned_sha256;
};

// A finished handshake's session, kept so that further connections to the same
// server (FTP data connections) can resume it. Opaque; owned by the backend.
class TlsSession {
 public:
  virtual ~TlsSession() = default;
};

enum class TlsStatus {
  kOk,        // progress made (or nothing to do)
  kNeedMore,  // more bytes from the peer are needed
  kDone,      // handshake complete (Handshake) / peer sent close_notify (Decrypt)
  kError,     // fatal; Error() says why
};

class TlsClient {
 public:
  virtual ~TlsClient() = default;

  // One step of the handshake. `from_peer`: received bytes not yet consumed (the
  // engine removes what it used). `to_peer`: bytes to send are appended. Returns
  // kDone once the session is up and the certificate passed the checks of the
  // options, kNeedMore while it waits for the peer, kError on any failure (a
  // failed verification included).
  virtual TlsStatus Handshake(std::string& from_peer, std::string& to_peer) = 0;

  // Plaintext in, records to send appended to `to_peer`.
  virtual TlsStatus Encrypt(const char* data, std::size_t size, std::string& to_peer) = 0;

  // Records in (consumed from `from_peer`), plaintext appended to `plain`. kDone
  // when the peer's close_notify arrived; kNeedMore when a record is incomplete.
  // `to_peer` may receive bytes the protocol must answer with.
  virtual TlsStatus Decrypt(std::string& from_peer, std::string& plain,
                            std::string& to_peer) = 0;

  // Appends our close_notify to `to_peer`.
  virtual void Close(std::string& to_peer) = 0;

  // The handshake's session, for resuming it on another connection (null when
  // the backend cannot resume).
  virtual std::shared_ptr<TlsSession> Session() = 0;
  // Every session that arrived since the last call, oldest first, each given out
  // once: the tickets of a TLS 1.3 server (which may be good for one use each),
  // a TLS 1.2 handshake's session.
  virtual std::vector<std::shared_ptr<TlsSession>> TakeNewSessions() { return {}; }
  // Whether this connection resumed the session it was offered.
  virtual bool Resumed() const = 0;

  // SHA-256 fingerprint of the server's certificate (lower-case hex), once known.
  virtual std::string PeerFingerprint() const = 0;

  // Why the last call failed, in English, for logs and traces.
  virtual std::string Error() const = 0;

  // The class of the last failure, and its cause for a person (tls_policy.h).
  virtual TlsProblem Problem() const { return TlsProblem::kNone; }
  virtual std::string Cause() const { return TlsProblemCause(Problem()); }

  // --- what an engine reports once its handshake is complete ---
  // The server's certificates (DER), its own first; the engine may add the
  // intermediates and the root that the trust store gave it.
  virtual std::vector<std::string> PeerChain() const { return {}; }
  // What the system's trust store said of that chain (the name aside).
  virtual TlsChainTrust ChainTrust() const { return TlsChainTrust::kNotChecked; }
  // The protocol negotiated: 0x0303 TLS 1.2, 0x0304 TLS 1.3; 0 when unknown.
  virtual int ProtocolVersion() const { return 0; }
};

// Whether TLS can be used at all (the engine is built in on both systems; the
// system's trust store is asked per handshake). `why` says what is missing.
bool TlsAvailable(std::string* why);

// A client for one connection, the policy over the engine; `resume` is a session
// from an earlier connection to the same server, or null. Returns null, with
// `error` and `problem` (kUnavailable or kEngineSetup), when none can be made.
std::unique_ptr<TlsClient> CreateTlsClient(const TlsClientOptions& options,
                                           std::shared_ptr<TlsSession> resume,
                                           std::string& error, TlsProblem& problem);

// The engine's own client (one per backend), without the policy: its Handshake
// ends at kDone once the handshake is complete, whatever the certificate.
std::unique_ptr<TlsClient> CreateTlsEngine(const TlsClientOptions& options,
                                           std::shared_ptr<TlsSession> resume,
                                           std::string& error);

}  // namespace plat
