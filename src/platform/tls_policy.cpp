// The TLS policy (tls_policy.h): certificate rules, floors and failure causes.
#include "platform/tls_policy.h"

#include <cctype>

#include "platform/ascii_case.h"

namespace plat {
namespace {

// Judges the certificates and protocol version of a finished handshake, and turns a refusal into a
// class and a text for a person. JudgePeer drives the rest: it checks the version, reads the chain
// into facts, holds them to the key and signature floors, then accepts by pin or by chain trust
// and host name. The first rule broken decides the verdict, so the order of the checks decides
// what a person is told. Host names and address literals take separate paths and are brought to
// one form before they are compared. No state is kept between calls.
const char* KeyName(TlsKeyKind kind) {
  switch (kind) {
    case TlsKeyKind::kRsa: return "RSA";
    case TlsKeyKind::kDsa: return "DSA";
    case TlsKeyKind::kDh: return "DH";
    case TlsKeyKind::kEc: return "EC";
    case TlsKeyKind::kEdwards: return "EdDSA";
    default: return "unknown";
  }
}

// A key below the floor gives the cause text, a strong one nothing.
std::string WeakKey(const TlsCertFacts& c) {
  int floor = 0;
  switch (c.key) {
    case TlsKeyKind::kRsa:
    case TlsKeyKind::kDsa:
    case TlsKeyKind::kDh: floor = kRsaMinimumBits; break;
    case TlsKeyKind::kEc: floor = kEcMinimumBits; break;
    // An EdDSA key's size is fixed by its curve, so the bit count is not looked at.
    case TlsKeyKind::kEdwards: return std::string();
    // Non-empty text means refusal, so a kind added to the enum without a case here is turned down
    // rather than let through.
    default: return "certificate key of an unknown kind";
  }
  if (c.key_bits >= floor) return std::string();
  return std::string("certificate key too weak: ") + KeyName(c.key) + " " +
         std::to_string(c.key_bits) + " bits (at least " + std::to_string(floor) + " needed)";
}

bool ParseIpv4(const std::string& text, std::string& out) {
  out.clear();
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // Reads up to a fourth digit so that "1234" is seen as too long below; stopping there also
    // keeps `value` from overflowing on a long run of digits.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    out += static_cast<char>(value);
  }
  return pos == text.size();
}

// Collects the bytes before "::" in `head` and those after it in `tail`, then fills the middle
// with zeros. "2001:db8::1" gives 4 bytes of head, 2 of tail and 10 zeros between. `out` is
// written only on success.
bool ParseIpv6(const std::string& text, std::string& out) {
  // Groups of up to four hex digits, one "::" for a run of zero groups, and an
  // IPv4 tail in the last 32 bits.
  std::string head, tail;
  bool gap = false;
  std::size_t pos = 0;
  // A leading "::" is taken here because the loop would see an empty first group and refuse it.
  if (text.compare(0, 2, "::") == 0) {
    gap = true;
    pos = 2;
  }
  while (pos < text.size()) {
    std::size_t end = text.find(':', pos);
    const std::string group = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::string& into = gap ? tail : head;
    std::string v4;
    if (end == std::string::npos && group.find('.') != std::string::npos) {
      if (!ParseIpv4(group, v4)) return false;
      into += v4;
      pos = text.size();
      break;
    }
    // An empty group comes from a stray colon, as in ":1" or "1:::2". The limit of four digits
    // keeps `value` within 16 bits.
    if (group.empty() || group.size() > 4) return false;
    unsigned value = 0;
    for (char c : group) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : AsciiLower(c) - 'a' + 10);
    }
    // High byte first, the order in which addresses are held in certificates.
    into += static_cast<char>(value >> 8);
    into += static_cast<char>(value & 0xff);
    if (end == std::string::npos) {
      pos = text.size();
    } else if (text.compare(end, 2, "::") == 0) {
      // With a second "::" the number of zeros for each would be ambiguous.
      if (gap) return false;
      gap = true;
      pos = end + 2;
    } else {
      pos = end + 1;
      if (pos == text.size()) return false;  // a trailing single colon
    }
  }
  const std::size_t have = head.size() + tail.size();
  // "::" has to stand for at least one group of 2 bytes, so at most 14 may be written out; without
  // it all 16 must be there. This also keeps 16 - have below from wrapping around.
  if (gap ? have > 14 : have != 16) return false;
  out = head + std::string(16 - have, '\0') + tail;
  return true;
}

// Expects `host` in lower case and without a final dot, as CertificateNamesHost prepares it; only
// the pattern is lowered here.
bool NameMatches(const std::string& pattern_in, const std::string& host) {
  const std::string pattern = AsciiLower(pattern_in);
  if (pattern == host) return true;
  // "*.example.com": the star is the whole first label and stands for one label.
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return false;
  const std::size_t dot = host.find('.');
  if (dot == std::string::npos || dot == 0) return false;
  // At least two labels behind the star ("*.com" names no host).
  if (pattern.find('.', 2) == std::string::npos) return false;
  return host.compare(dot, std::string::npos, pattern, 1, std::string::npos) == 0;
}

}  // namespace

const char* TlsProblemName(TlsProblem p) {
  switch (p) {
    case TlsProblem::kNone: return "none";
    case TlsProblem::kUnavailable: return "unavailable";
    case TlsProblem::kEngineSetup: return "engine-setup";
    case TlsProblem::kRefused: return "refused";
    case TlsProblem::kHandshake: return "handshake";
    case TlsProblem::kOldProtocol: return "old-protocol";
    case TlsProblem::kNotTls: return "not-tls";
    case TlsProblem::kTimedOut: return "handshake-timed-out";
    case TlsProblem::kNoCertificate: return "certificate-missing";
    case TlsProblem::kUntrusted: return "certificate-untrusted";
    case TlsProblem::kExpired: return "certificate-expired";
    case TlsProblem::kWrongName: return "certificate-name";
    case TlsProblem::kPinMismatch: return "certificate-pin";
    case TlsProblem::kWeakKey: return "certificate-weak-key";
    case TlsProblem::kWeakSignature: return "certificate-weak-signature";
    case TlsProblem::kCut: return "cut";
    case TlsProblem::kBadRecord: return "bad-record";
  }
  // The switch has no default, so a compiler can warn of an enumerator without a name; values
  // outside the enum end here.
  return "unknown";
}

bool IsCertificateProblem(TlsProblem p) {
  switch (p) {
    case TlsProblem::kNoCertificate:
    case TlsProblem::kUntrusted:
    case TlsProblem::kExpired:
    case TlsProblem::kWrongName:
    case TlsProblem::kPinMismatch:
    case TlsProblem::kWeakKey:
    case TlsProblem::kWeakSignature:
      return true;
    default:
      return false;
  }
}

std::string TlsProblemCause(TlsProblem p) {
  switch (p) {
    case TlsProblem::kNone: return std::string();
    case TlsProblem::kUnavailable: return "no TLS engine on this system";
    case TlsProblem::kEngineSetup: return "the TLS engine could not start a session";
    case TlsProblem::kRefused: return "the server refused to start TLS";
    case TlsProblem::kHandshake: return "the TLS handshake failed";
    case TlsProblem::kOldProtocol: return "the server offers no TLS 1.2 or later";
    case TlsProblem::kNotTls: return "the server sent plain text where TLS was expected";
    case TlsProblem::kTimedOut: return "the TLS handshake did not complete within the time-out";
    case TlsProblem::kNoCertificate: return "the server sent no readable certificate";
    case TlsProblem::kUntrusted: return "certificate not issued by a trusted authority";
    case TlsProblem::kExpired: return "certificate expired or not yet valid";
    case TlsProblem::kWrongName: return "certificate is for another name";
    case TlsProblem::kPinMismatch: return "certificate does not match the pin";
    case TlsProblem::kWeakKey: return "certificate key too weak";
    case TlsProblem::kWeakSignature: return "certificate signed with a weak hash";
    case TlsProblem::kCut: return "the server ended the TLS connection without close_notify";
    case TlsProblem::kBadRecord: return "a TLS record from the server was damaged";
  }
  return "TLS failed";
}

std::string AddressLiteral(const std::string& text_in) {
  std::string text = text_in;
  // Brackets go before either parse, so "[::1]" and "::1" give the same 16 bytes. The size test
  // comes first because front() and back() need a non-empty string.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  std::string out;
  // Bytes left by a failed ParseIpv4 do no harm: ParseIpv6 replaces them on success, and otherwise
  // a new empty string is returned.
  if (ParseIpv4(text, out) || ParseIpv6(text, out)) return out;
  return std::string();
}

bool CertificateNamesHost(const TlsCertFacts& cert, const std::string& host_in) {
  const std::string address = AddressLiteral(host_in);
  // Addresses are compared as bytes, so "::1" and "0:0:0:0:0:0:0:1" are equal. A literal never
  // falls through to the DNS entries or the common name.
  if (!address.empty()) {
    for (const std::string& a : cert.addresses)
      if (a == address) return true;
    return false;
  }
  std::string host = AsciiLower(host_in);
  // "example.com." is the fully qualified spelling of the same name. A host of "." becomes empty
  // and is refused next.
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return false;
  // One DNS entry is enough to rule out the common name, even when no entry matches.
  if (!cert.dns_names.empty()) {
    for (const std::string& n : cert.dns_names)
      if (NameMatches(n, host)) return true;
    return false;
  }
  // Compared whole, so a star in the common name has no wildcard meaning.
  return !cert.common_name.empty() && AsciiLower(cert.common_name) == host;
}

std::string NormalizeFingerprint(const std::string& text) {
  // Users copy fingerprints from tools that print "AB:CD:...", "ab cd ..." or one
  // run of digits; separators and case carry no meaning.
  std::string hex;
  for (char c : text) {
    // The cast matters because isxdigit is undefined for negative values, which a plain char can
    // hold.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == ':' || c == ' ' || c == '\t') continue;
    if (!std::isxdigit(u)) return std::string();
    hex += AsciiLower(c);
  }
  // SHA-256 is 32 bytes, hence 64 digits.
  if (hex.size() != 64) return std::string();
  return hex;
}

std::string DisplayFingerprint(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i) out += ':';
    out += AsciiUpper(hex[i]);
    if (i + 1 < hex.size()) out += AsciiUpper(hex[i + 1]);
  }
  return out;
}

TlsVerdict JudgePeer(const std::string& host, const std::string& pinned_sha256,
                     const std::vector<std::string>& chain, TlsChainTrust trust, int version) {
  TlsVerdict v;
  // Fills the shared `v` and returns a copy. A verdict that never passes through here keeps kNone
  // and an empty cause, which means acceptance.
  auto fail = [&v](TlsProblem p, std::string cause) {
    v.problem = p;
    v.cause = std::move(cause);
    return v;
  };
  // 0 means that the engine cannot tell the version, so it passes; 0x0302 is below the floor and
  // fails.
  if (version != 0 && version < kTlsMinimumVersion)
    return fail(TlsProblem::kOldProtocol, TlsProblemCause(TlsProblem::kOldProtocol));
  std::vector<TlsCertFacts> certs;
  for (const std::string& der : chain) {
    TlsCertFacts facts;
    // One unreadable certificate anywhere in the chain refuses the whole of it.
    if (!ReadCertFacts(der, facts))
      return fail(TlsProblem::kNoCertificate, "the server's certificate cannot be read");
    certs.push_back(facts);
  }
  if (certs.empty()) return fail(TlsProblem::kNoCertificate, TlsProblemCause(TlsProblem::kNoCertificate));
  // The floors hold with a pin too. A self-issued certificate at the end of a
  // chain of more than one is the root: trusted as it is, its own key and
  // signature are the store's business. A lone self-issued certificate (a pinned
  // server) is checked for its key; its signature is its own and proves nothing.
  const std::size_t n = certs.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Only the last place counts: with three certificates, a self-issued one at index 1 is still
    // checked in full.
    const bool root = certs[i].self_issued && i == n - 1;
    if (root && n > 1) continue;
    const std::string weak = WeakKey(certs[i]);
    if (!weak.empty()) return fail(TlsProblem::kWeakKey, weak);
    if (root) continue;
    if (certs[i].signature == TlsSignatureHash::kSha1 || certs[i].signature == TlsSignatureHash::kMd5)
      return fail(TlsProblem::kWeakSignature,
                  std::string("certificate signed with ") +
                      (certs[i].signature == TlsSignatureHash::kMd5 ? "MD5" : "SHA-1") +
                      ", which can be forged");
  }
  const TlsCertFacts& leaf = certs.front();
  // A matching pin ends the judgement: neither `trust` nor the host name is looked at. An empty
  // string means no pin, and NormalizeFingerprint also returns one for malformed text, so a caller
  // must tell these apart beforehand.
  if (!pinned_sha256.empty()) {
    // Nothing is normalized here; the pin has to come in the same form as leaf.sha256.
    if (leaf.sha256 != pinned_sha256)
      return fail(TlsProblem::kPinMismatch, "certificate does not match the pin; the server's is SHA256 " +
                                                DisplayFingerprint(leaf.sha256));
    return v;
  }
  switch (trust) {
    case TlsChainTrust::kTrusted: break;
    case TlsChainTrust::kExpired:
      return fail(TlsProblem::kExpired, TlsProblemCause(TlsProblem::kExpired));
    case TlsChainTrust::kRevoked:
      // Shares the class kUntrusted, but the text leaves out the offer to pin.
      return fail(TlsProblem::kUntrusted, "certificate has been revoked");
    // kNotChecked lands here too, so without a pin an unchecked chain is refused like an untrusted
    // one.
    default:
      return fail(TlsProblem::kUntrusted,
                  TlsProblemCause(TlsProblem::kUntrusted) + "; to trust this server anyway, pin it: SHA256 " +
                      DisplayFingerprint(leaf.sha256));
  }
  if (host.empty()) return fail(TlsProblem::kWrongName, "no host name to check the certificate against");
  if (!CertificateNamesHost(leaf, host))
    return fail(TlsProblem::kWrongName, "certificate is not for " + host);
  return v;
}

}  // namespace plat
