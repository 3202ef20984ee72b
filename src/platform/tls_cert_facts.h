// What the TLS policy reads from a certificate, taken from its DER bytes here so
// that both engines give the policy the same facts: the key's kind and strength,
// the hash of the issuer's signature, whether it signed itself, and the names and
// addresses it is for.
#pragma once
#include <string>
#include <vector>

namespace plat {

enum class TlsKeyKind { kUnknown, kRsa, kDsa, kDh, kEc, kEdwards };
enum class TlsSignatureHash { kUnknown, kMd5, kSha1, kStrong };

struct TlsCertFacts {
  std::string sha256;  // fingerprint of the DER bytes, lower-case hex
  TlsKeyKind key = TlsKeyKind::kUnknown;
  int key_bits = 0;    // RSA modulus, DSA/DH prime, EC field size
  TlsSignatureHash signature = TlsSignatureHash::kUnknown;
  bool self_issued = false;  // issuer and subject are the same name
  std::vector<std::string> dns_names;  // subject alternative names
  std::vector<std::string> addresses;  // IP entries: 4 or 16 raw bytes each
  std::string common_name;             // the subject's last CN, if any
};

// False when the bytes are no X.509 certificate this parser can read.
bool ReadCertFacts(const std::string& der, TlsCertFacts& facts);

}  // namespace plat
