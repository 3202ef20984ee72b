// The TLS policy of the library, the same for every engine: what a server's
// certificate must be (the pin, or a trusted chain and the host's name or
// address), the floors (protocol TLS 1.2 or later; RSA, DSA and DH keys of 2048
// bits or more, EC keys of 256 or more; no MD5 or SHA-1 signature below the
// root), and the classes of failure with the cause told to a person.
//
// The engine (tls_openssl.cpp) only makes the handshake and the records; it
// reports the certificates the server sent and what the system's trust store
// said of the chain, and this policy decides.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tls_cert_facts.h"

namespace plat {

// Every way a TLS session can fail, for traces and for the cause shown to a person.
enum class TlsProblem {
  kNone,
  kUnavailable,     // no TLS engine on this system
  kEngineSetup,     // the engine is there but would not start a session
  kRefused,         // the server refused to start TLS
  kHandshake,       // the handshake failed (no common protocol or cipher, an alert)
  kOldProtocol,     // the server offered only a protocol below TLS 1.2
  kNotTls,          // bytes that are no TLS record where one should come
  kTimedOut,        // the handshake did not complete within the time-out
  kNoCertificate,   // the server sent none, or one that cannot be read
  kUntrusted,       // the chain does not end at a trusted root
  kExpired,         // a certificate is outside its validity
  kWrongName,       // the certificate is for another name or address
  kPinMismatch,     // not the pinned certificate
  kWeakKey,         // a key below the floor
  kWeakSignature,   // an MD5 or SHA-1 signature below the root
  kCut,             // the connection ended without close_notify
  kBadRecord,       // a record that failed to decrypt or verify while data moved
};

// Short English name of a class, for trace lines ("certificate-pin").
const char* TlsProblemName(TlsProblem problem);
// Whether the class is a refusal of the server's certificate.
bool IsCertificateProblem(TlsProblem problem);

// What the system's trust store said of the chain (the engine's part of the check;
// the name is never part of it).
enum class TlsChainTrust { kTrusted, kUntrusted, kExpired, kRevoked, kNotChecked };

// Lowest protocol version accepted (TLS 1.2; 1.3 wherever the engine has it).
constexpr int kTlsMinimumVersion = 0x0303;
constexpr int kRsaMinimumBits = 2048;  // RSA, DSA, DH
constexpr int kEcMinimumBits = 256;

struct TlsVerdict {
  TlsProblem problem = TlsProblem::kNone;
  std::string cause;  // for a person: what is wrong, and what to do
};

// The judgement of a finished handshake. `chain`: the certificates as the engine
// has them, the server's own first (the engine may add the root it found);
// `trust`: the store's verdict (kNotChecked with a pin); `version`: the protocol
// negotiated (0x0303 TLS 1.2, 0x0304 TLS 1.3; 0 when the engine cannot tell).
TlsVerdict JudgePeer(const std::string& host, const std::string& pinned_sha256,
                     const std::vector<std::string>& chain, TlsChainTrust trust, int version);

// The host rule: whether a certificate is for `host`. An address literal (IPv4
// dotted, IPv6 with or without brackets) matches only address entries; a name
// matches DNS entries (letter case ignored; a "*" as the whole leftmost label
// stands for one label), or the common name when there is no DNS entry.
bool CertificateNamesHost(const TlsCertFacts& cert, const std::string& host);

// `text` as an address literal: 4 or 16 bytes; empty when it is a name.
std::string AddressLiteral(const std::string& text);

// A fingerprint as the user wrote it (colons, blanks, any letter case) as 64
// lower-case hex digits; empty when it is not a SHA-256 fingerprint.
std::string NormalizeFingerprint(const std::string& text);
// 64 hex digits as "AB:CD:...", the form that tools print and users paste.
std::string DisplayFingerprint(const std::string& sha256_hex);

// The cause of a failure of the class without a detail of its own.
std::string TlsProblemCause(TlsProblem problem);

}  // namespace plat
