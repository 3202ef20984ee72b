// The TLS policy without a connection: what it reads from certificates (made by
// the openssl tool, tls_test_certs.h), the host and address rule, and its
// verdicts on chains, which both engines hand it alike.
#include "platform/tls_policy.h"
#include "platform/tls_record_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/tls_test_certs.h"

namespace {

using plat::TlsChainTrust;
using plat::TlsProblem;
using qftest::TestCertificates;

// Takes the file stem, so "good" reads good.der. Nothing here reports certificates that could not
// be made; the fixture below checks that first.
std::string Der(const std::string& name) {
  const TestCertificates& certs = TestCertificates::Get();
  return qftest::ReadText(TestCertificates::LocalPath(certs.Dir() + "/" + name + ".der"));
}

// A fatal failure in SetUp keeps the test body from running, so a problem in making the
// certificates shows its own error and not a row of failed reads.
class TlsPolicy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TestCertificates::Get().ok()) << TestCertificates::Get().error(); }
};

TEST_F(TlsPolicy, ReadsKeySignatureAndNames) {
  struct Case {
    const char* cert;
    plat::TlsKeyKind key;
    // Modulus length for RSA, curve size for EC. The two scales cannot be compared: in Verdicts
    // 256 passes as EC while 1024 fails as RSA.
    int bits;
    plat::TlsSignatureHash signature;
    bool self_issued;
  } cases[] = {
      {"good", plat::TlsKeyKind::kRsa, 2048, plat::TlsSignatureHash::kStrong, false},
      {"weak", plat::TlsKeyKind::kRsa, 1024, plat::TlsSignatureHash::kStrong, false},
      {"sha1", plat::TlsKeyKind::kRsa, 2048, plat::TlsSignatureHash::kSha1, false},
      {"ec", plat::TlsKeyKind::kEc, 256, plat::TlsSignatureHash::kStrong, false},
      {"self", plat::TlsKeyKind::kRsa, 2048, plat::TlsSignatureHash::kStrong, true},
      {"ca", plat::TlsKeyKind::kRsa, 2048, plat::TlsSignatureHash::kStrong, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cert);
    plat::TlsCertFacts f;
    ASSERT_TRUE(plat::ReadCertFacts(Der(k.cert), f));
    EXPECT_EQ(f.sha256, TestCertificates::Get().HexFingerprint(k.cert));
    EXPECT_EQ(f.key, k.key);
    EXPECT_EQ(f.key_bits, k.bits);
    EXPECT_EQ(f.signature, k.signature);
    EXPECT_EQ(f.self_issued, k.self_issued);
  }
  plat::TlsCertFacts good;
  ASSERT_TRUE(plat::ReadCertFacts(Der("good"), good));
  EXPECT_EQ(good.dns_names, std::vector<std::string>{"localhost"});
  ASSERT_EQ(good.addresses.size(), 2u);
  EXPECT_EQ(good.addresses[0], std::string("\x7f\0\0\x01", 4));
  EXPECT_EQ(good.addresses[1], std::string(15, '\0') + "\x01");
  EXPECT_EQ(good.common_name, "localhost");
  // Truncated or altered bytes are no certificate.
  plat::TlsCertFacts f;
  const std::string der = Der("good");
  EXPECT_FALSE(plat::ReadCertFacts(der.substr(0, der.size() / 2), f));
  EXPECT_FALSE(plat::ReadCertFacts("", f));
  EXPECT_FALSE(plat::ReadCertFacts("220 hello", f));
}

TEST(TlsHostRule, NamesAndAddresses) {
  plat::TlsCertFacts c;
  c.dns_names = {"ftp.example.com", "*.files.example.com", "xn--bcher-kva.example"};
  c.addresses = {std::string("\xc0\xa8\x01\x02", 4),
                 std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01"};
  c.common_name = "ignored.example.com";
  struct Case {
    const char* host;
    bool named;
  } cases[] = {
      {"ftp.example.com", true},       {"FTP.Example.COM", true},
      {"ftp.example.com.", true},      {"a.files.example.com", true},
      {"files.example.com", false},    {"a.b.files.example.com", false},
      {"xn--bcher-kva.example", true}, {"ignored.example.com", false},  // CN only without DNS names
      {"192.168.1.2", true},           {"192.168.1.3", false},
      {"2001:db8::1", true},           {"[2001:db8::1]", true},
      {"2001:0db8:0:0:0:0:0:1", true}, {"2001:db8::2", false},
      {"::ffff:192.168.1.2", false},   {"", false},
  };
  for (const Case& k : cases) EXPECT_EQ(plat::CertificateNamesHost(c, k.host), k.named) << k.host;
  // An address literal never matches a DNS entry that spells it.
  plat::TlsCertFacts dns_only;
  dns_only.dns_names = {"127.0.0.1", "*.0.0.1"};
  EXPECT_FALSE(plat::CertificateNamesHost(dns_only, "127.0.0.1"));
  // The common name counts only where there is no DNS entry.
  plat::TlsCertFacts cn_only;
  cn_only.common_name = "Host.Example";
  EXPECT_TRUE(plat::CertificateNamesHost(cn_only, "host.example"));
  // Wildcards stand for one whole label, never part of one, never a top-level name.
  plat::TlsCertFacts odd;
  odd.dns_names = {"f*.example.com", "*.com", "*"};
  for (const char* h : {"ftp.example.com", "example.com", "a.com", "x"})
    EXPECT_FALSE(plat::CertificateNamesHost(odd, h)) << h;
}

TEST(TlsHostRule, AddressLiterals) {
  EXPECT_EQ(plat::AddressLiteral("10.0.0.1"), std::string("\x0a\0\0\x01", 4));
  EXPECT_EQ(plat::AddressLiteral("::"), std::string(16, '\0'));
  EXPECT_EQ(plat::AddressLiteral("::1.2.3.4"), std::string(12, '\0') + "\x01\x02\x03\x04");
  // An empty result means "not an address". Among the near misses are 256, too big for a byte,
  // nine groups, a second "::", a group of five digits and a bracket that is never closed.
  for (const char* name : {"localhost", "1.2.3", "1.2.3.256", "1:2:3:4:5:6:7:8:9", "1::2::3", "12345::",
                           "1:2:3:4:5:6:7:", "01.2.3.4.5", "[::1", "ftp.example.com"})
    EXPECT_EQ(plat::AddressLiteral(name), "") << name;
}

// The verdicts on chains, in the order the policy applies them: floors (with a
// pin too), then the pin or the trust store, then the name.
TEST_F(TlsPolicy, Verdicts) {
  const std::string pin_good = TestCertificates::Get().HexFingerprint("good");
  struct Case {
    std::vector<std::string> chain;
    const char* host;
    std::string pin;
    TlsChainTrust trust;
    // The version number from the TLS protocol: 0x0303 is TLS 1.2 and 0x0304 TLS 1.3. 0x0302, TLS
    // 1.1, is refused even on a trusted chain.
    int version;
    TlsProblem problem;
  } cases[] = {
      {{"good", "ca"}, "localhost", "", TlsChainTrust::kTrusted, 0x0304, TlsProblem::kNone},
      {{"good"}, "127.0.0.1", "", TlsChainTrust::kTrusted, 0x0303, TlsProblem::kNone},
      {{"good"}, "127.0.0.1", "", TlsChainTrust::kTrusted, 0x0302, TlsProblem::kOldProtocol},
      {{"good"}, "127.0.0.1", "", TlsChainTrust::kUntrusted, 0x0303, TlsProblem::kUntrusted},
      {{"good"}, "127.0.0.1", "", TlsChainTrust::kExpired, 0x0303, TlsProblem::kExpired},
      {{"good"}, "10.1.1.1", "", TlsChainTrust::kTrusted, 0x0303, TlsProblem::kWrongName},
      {{"good"}, "10.1.1.1", pin_good, TlsChainTrust::kNotChecked, 0x0303, TlsProblem::kNone},
      {{"self"}, "127.0.0.1", pin_good, TlsChainTrust::kNotChecked, 0x0303, TlsProblem::kPinMismatch},
      {{"weak", "ca"}, "localhost", "", TlsChainTrust::kTrusted, 0x0303, TlsProblem::kWeakKey},
      {{"weakself"}, "localhost", TestCertificates::Get().HexFingerprint("weakself"),
       TlsChainTrust::kNotChecked, 0x0303, TlsProblem::kWeakKey},
      {{"sha1", "ca"}, "localhost", "", TlsChainTrust::kTrusted, 0x0303, TlsProblem::kWeakSignature},
      {{"ec", "ca"}, "localhost", "", TlsChainTrust::kTrusted, 0x0303, TlsProblem::kNone},
      // A self-signed server that is pinned: its own signature proves nothing.
      {{"self"}, "x", TestCertificates::Get().HexFingerprint("self"), TlsChainTrust::kNotChecked,
       0x0303, TlsProblem::kNone},
      {{}, "localhost", "", TlsChainTrust::kTrusted, 0x0303, TlsProblem::kNoCertificate},
  };
  for (const Case& k : cases) {
    std::vector<std::string> der;
    std::string names;
    for (const std::string& n : k.chain) {
      der.push_back(Der(n));
      names += n + " ";
    }
    SCOPED_TRACE(names + "for " + k.host);
    const plat::TlsVerdict v = plat::JudgePeer(k.host, k.pin, der, k.trust, k.version);
    // Names are compared instead of enum values so that a failure is readable. The std::string on
    // one side makes this a comparison of texts, not of pointers.
    EXPECT_EQ(plat::TlsProblemName(v.problem), std::string(plat::TlsProblemName(k.problem))) << v.cause;
    EXPECT_EQ(v.cause.empty(), k.problem == TlsProblem::kNone) << v.cause;
  }
  const plat::TlsVerdict weak = plat::JudgePeer("localhost", "", {Der("weak")}, TlsChainTrust::kTrusted, 0);
  // rfind with position 0 tests for a prefix, so the cause may go on after the key size. Version 0
  // does not count as an old protocol here or in the next call.
  EXPECT_EQ(weak.cause.rfind("certificate key too weak: RSA 1024 bits", 0), 0u) << weak.cause;
  const plat::TlsVerdict pin = plat::JudgePeer("x", pin_good, {Der("self")}, TlsChainTrust::kNotChecked, 0);
  // The text gives the fingerprint of the certificate the server sent, not the pinned one.
  EXPECT_EQ(pin.cause, "certificate does not match the pin; the server's is SHA256 " +
                           TestCertificates::Get().Fingerprint("self"));
}

TEST(TlsRecords, PlainTextIsRefusedAtItsFirstByte) {
  plat::TlsRecordGuard guard;
  // "2" is 0x32, which is no TLS record type, so one byte is enough to refuse the stream.
  EXPECT_FALSE(guard.Accept("2", 1));
  plat::TlsRecordGuard tls;
  // Two whole records: type, two version bytes, a two-byte length, then 2 and 1 bytes of content.
  // "ab" and "c" stand in separate literals because their letters are hex digits and would be
  // taken into the escape before them.
  const std::string record = std::string("\x16\x03\x03\x00\x02", 5) + "ab" + std::string("\x17\x03\x03\x00\x01", 5) + "c";
  // Feeding single bytes splits the headers too, so the guard has to keep its place in a record
  // between calls.
  for (char c : record) ASSERT_TRUE(tls.Accept(&c, 1));
  EXPECT_FALSE(tls.Accept("220 x", 5)) << "plain text after whole records";
  plat::TlsRecordGuard huge;
  // The header claims 0xffff = 65535 bytes, far beyond what a TLS record may hold, and is refused
  // before any content arrives.
  EXPECT_FALSE(huge.Accept("\x17\x03\x03\xff\xff", 5));
}

}  // namespace
