// A reader of the few X.509 fields the TLS policy needs. DER only (what servers
// send); anything it cannot walk makes the certificate unreadable, which the
// policy refuses.
#include "platform/tls_cert_facts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sha256.h"

namespace plat {
namespace {

// One DER element: its tag, and where its contents lie in the buffer.
struct Element {
  unsigned tag = 0;
  // Points into the certificate's own bytes and owns nothing, so an Element is good only while
  // that buffer lives unchanged.
  const unsigned char* body = nullptr;
  std::size_t size = 0;
};

// Reads the element at [p, end); moves p behind it.
bool Next(const unsigned char*& p, const unsigned char* end, Element& e) {
  // Two bytes are the least an element can have, tag and length. On false, p may already have
  // moved and e may be partly filled, so neither can be relied on.
  if (end - p < 2) return false;
  e.tag = *p++;
  if ((e.tag & 0x1f) == 0x1f) return false;  // long tags do not occur here
  std::size_t len = *p++;
  // Long form: the low seven bits count the length bytes that follow. 82 01 0a gives n = 2 and len
  // = 266. A count of 0 (indefinite length) is not DER, and the limit of 4 keeps len within 32
  // bits.
  if (len & 0x80) {
    const std::size_t n = len & 0x7f;
    if (n == 0 || n > 4 || static_cast<std::size_t>(end - p) < n) return false;
    len = 0;
    for (std::size_t i = 0; i < n; ++i) len = (len << 8) | *p++;
  }
  // Compares sizes instead of forming p + len, which could point past the buffer for a large
  // length.
  if (static_cast<std::size_t>(end - p) < len) return false;
  e.body = p;
  e.size = len;
  p += len;
  return true;
}

// Sets the range for walking an element's contents with Next. It cannot fail, so callers ignore
// the result.
bool Inside(const Element& outer, const unsigned char*& p, const unsigned char*& end) {
  p = outer.body;
  end = outer.body + outer.size;
  return true;
}

// `oid` is the contents alone, without tag and length. The size is compared first, which keeps
// memcmp within both arrays.
bool IsOid(const Element& e, const unsigned char* oid, std::size_t n) {
  return e.tag == 0x06 && e.size == n && std::memcmp(e.body, oid, n) == 0;
}

#define QF_OID(name, ...) const unsigned char name[] = {__VA_ARGS__}
QF_OID(kRsa, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01);
QF_OID(kRsaPss, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0a);
QF_OID(kMd5Rsa, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x04);
QF_OID(kSha1Rsa, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05);
QF_OID(kEcKey, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01);
QF_OID(kSha1Ecdsa, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x01);
QF_OID(kDsaKey, 0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01);
QF_OID(kSha1Dsa, 0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x03);
QF_OID(kDhKey, 0x2a, 0x86, 0x48, 0xce, 0x3e, 0x02, 0x01);
QF_OID(kEd25519, 0x2b, 0x65, 0x70);
QF_OID(kEd448, 0x2b, 0x65, 0x71);
QF_OID(kCommonName, 0x55, 0x04, 0x03);
QF_OID(kSubjectAltName, 0x55, 0x1d, 0x11);
#undef QF_OID
// sizeof needs the array itself: given a pointer, it would yield the pointer's size and no OID
// would match.
#define QF_IS(e, oid) IsOid((e), (oid), sizeof(oid))

// Bits of an unsigned big-endian integer's value.
int IntegerBits(const Element& e) {
  // DER puts a zero byte before a value whose top bit is set. A 2048-bit modulus thus has 257
  // bytes: one is skipped, 255 * 8 = 2040, and the top byte adds 8.
  std::size_t i = 0;
  while (i < e.size && e.body[i] == 0) ++i;
  if (i == e.size) return 0;
  int bits = static_cast<int>((e.size - i - 1) * 8);
  for (unsigned char top = e.body[i]; top; top >>= 1) ++bits;
  return bits;
}

// Any algorithm not named here comes out as kStrong, so a further hash that must be told apart
// needs its own OID and a line here.
TlsSignatureHash SignatureHashOf(const Element& algorithm_oid) {
  if (QF_IS(algorithm_oid, kMd5Rsa)) return TlsSignatureHash::kMd5;
  if (QF_IS(algorithm_oid, kSha1Rsa) || QF_IS(algorithm_oid, kSha1Ecdsa) ||
      QF_IS(algorithm_oid, kSha1Dsa))
    return TlsSignatureHash::kSha1;
  return TlsSignatureHash::kStrong;
}

// SubjectPublicKeyInfo: the key's kind and strength.
bool ReadKey(const Element& spki, TlsCertFacts& facts) {
  const unsigned char *p, *end;
  Inside(spki, p, end);
  Element algorithm, key;
  if (!Next(p, end, algorithm) || algorithm.tag != 0x30 || !Next(p, end, key) || key.tag != 0x03 ||
      key.size < 1)
    return false;
  const unsigned char *a, *a_end;
  Inside(algorithm, a, a_end);
  Element oid, params;
  if (!Next(a, a_end, oid)) return false;
  // Parameters are optional; only the DSA and DH branch needs them, since the prime lies there and
  // not in the key.
  const bool has_params = Next(a, a_end, params);
  // The key's bytes, behind the count of unused bits.
  const unsigned char* k = key.body + 1;
  const unsigned char* k_end = key.body + key.size;
  if (QF_IS(oid, kRsa) || QF_IS(oid, kRsaPss)) {
    Element seq, modulus;
    if (!Next(k, k_end, seq) || seq.tag != 0x30) return false;
    const unsigned char *s, *s_end;
    Inside(seq, s, s_end);
    if (!Next(s, s_end, modulus) || modulus.tag != 0x02) return false;
    facts.key = TlsKeyKind::kRsa;
    facts.key_bits = IntegerBits(modulus);
  } else if (QF_IS(oid, kDsaKey) || QF_IS(oid, kDhKey)) {
    Element prime;
    if (!has_params || params.tag != 0x30) return false;
    const unsigned char *s, *s_end;
    Inside(params, s, s_end);
    if (!Next(s, s_end, prime) || prime.tag != 0x02) return false;
    facts.key = QF_IS(oid, kDsaKey) ? TlsKeyKind::kDsa : TlsKeyKind::kDh;
    facts.key_bits = IntegerBits(prime);
  } else if (QF_IS(oid, kEcKey)) {
    // The public point: 04 X Y uncompressed, 02/03 X compressed; X is as long as
    // the field.
    const std::size_t n = static_cast<std::size_t>(k_end - k);
    if (n < 2) return false;
    // An uncompressed point of 65 bytes gives (65 - 1) / 2 = 32 bytes, so 256 bits; compressed, it
    // has 33 bytes and gives the same. The result is in whole bytes: a 521-bit curve counts as
    // 528.
    const std::size_t field = k[0] == 0x04 ? (n - 1) / 2 : n - 1;
    facts.key = TlsKeyKind::kEc;
    facts.key_bits = static_cast<int>(field * 8);
  } else if (QF_IS(oid, kEd25519) || QF_IS(oid, kEd448)) {
    facts.key = TlsKeyKind::kEdwards;
    facts.key_bits = QF_IS(oid, kEd25519) ? 256 : 456;
  }
  // An algorithm that no branch knows is no failure: the key stays kUnknown with 0 bits, for the
  // caller to judge.
  return true;
}

// The last common name of a Name.
void ReadCommonName(const Element& name, std::string& out) {
  // A Name is a sequence of sets of (OID, value) pairs, hence the two loops. Each match overwrites
  // `out`, so the last one stays, as raw bytes whatever string type the value has.
  const unsigned char *p, *end;
  Inside(name, p, end);
  Element set;
  while (Next(p, end, set)) {
    const unsigned char *s, *s_end;
    Inside(set, s, s_end);
    Element attribute;
    while (Next(s, s_end, attribute)) {
      const unsigned char *a, *a_end;
      Inside(attribute, a, a_end);
      Element oid, value;
      if (Next(a, a_end, oid) && Next(a, a_end, value) && QF_IS(oid, kCommonName))
        out.assign(reinterpret_cast<const char*>(value.body), value.size);
    }
  }
}

void ReadAltNames(const Element& value, TlsCertFacts& facts) {
  const unsigned char *p, *end;
  Inside(value, p, end);
  Element names;
  if (!Next(p, end, names) || names.tag != 0x30) return;
  Inside(names, p, end);
  Element name;
  while (Next(p, end, name)) {
    // Copied by length, so a zero byte inside a name stays part of it and an address keeps its raw
    // bytes.
    const std::string text(reinterpret_cast<const char*>(name.body), name.size);
    if (name.tag == 0x82) facts.dns_names.push_back(text);       // [2] dNSName
    else if (name.tag == 0x87) facts.addresses.push_back(text);  // [7] iPAddress
  }
}

void ReadExtensions(const Element& wrapper, TlsCertFacts& facts) {
  const unsigned char *p, *end;
  Inside(wrapper, p, end);
  Element list;
  if (!Next(p, end, list) || list.tag != 0x30) return;
  Inside(list, p, end);
  Element ext;
  while (Next(p, end, ext)) {
    const unsigned char *e, *e_end;
    Inside(ext, e, e_end);
    Element oid, field;
    // p already stands behind this extension, so the walk goes on with the next one.
    if (!Next(e, e_end, oid)) continue;
    // Steps over the optional critical flag between the OID and the octet string that wraps the
    // value.
    while (Next(e, e_end, field) && field.tag != 0x04) {
    }
    if (field.tag == 0x04 && QF_IS(oid, kSubjectAltName)) ReadAltNames(field, facts);
  }
}

}  // namespace

// Walks the certificate in its fixed field order. `facts` is reset first, but on false it may hold
// what was read up to then, the fingerprint at least.
bool ReadCertFacts(const std::string& der, TlsCertFacts& facts) {
  facts = TlsCertFacts();
  facts.sha256 = Sha256Hex(der.data(), der.size());
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  Element cert, tbs, algorithm;
  if (!Next(p, end, cert) || cert.tag != 0x30) return false;
  Inside(cert, p, end);
  // Both are read before p and end are moved into `tbs`, because the signature algorithm lies
  // behind it.
  if (!Next(p, end, tbs) || tbs.tag != 0x30 || !Next(p, end, algorithm) || algorithm.tag != 0x30)
    return false;
  {
    const unsigned char *a, *a_end;
    Inside(algorithm, a, a_end);
    Element oid;
    if (!Next(a, a_end, oid)) return false;
    facts.signature = SignatureHashOf(oid);
  }
  Inside(tbs, p, end);
  Element e;
  if (!Next(p, end, e)) return false;
  // Version 1 certificates leave the version out; then e is already the serial number and nothing
  // more may be read here.
  if (e.tag == 0xa0 && !Next(p, end, e)) return false;  // [0] version, then the serial
  Element signature, issuer, validity, subject, spki;
  if (!Next(p, end, signature) || !Next(p, end, issuer) || !Next(p, end, validity) ||
      !Next(p, end, subject) || !Next(p, end, spki) || spki.tag != 0x30)
    return false;
  // A byte comparison of the two names; it says nothing of who made the signature.
  facts.self_issued = issuer.size == subject.size &&
                      std::memcmp(issuer.body, subject.body, issuer.size) == 0;
  ReadCommonName(subject, facts.common_name);
  if (!ReadKey(spki, facts)) return false;
  // Optional unique identifiers may come before the extensions, which carry tag [3]; other tags
  // are passed over.
  while (Next(p, end, e))
    if (e.tag == 0xa3) ReadExtensions(e, facts);
  return true;
}

}  // namespace plat
