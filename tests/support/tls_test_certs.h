// Throw-away certificates for the FTP-over-TLS tests, made once per test program
// by tls_test_certs.sh (the openssl tool) in a folder of their own, removed at exit:
//   "good"     signed by the test root, for IP 127.0.0.1 and ::1 and DNS localhost
//   "other"    signed by the test root, for DNS other.example only
//   "expired"  signed by the test root, for 127.0.0.1 and localhost, valid 2020 only
//   "self"     its own issuer, for 127.0.0.1 and localhost
//   "weak"     signed by the test root, for 127.0.0.1 and localhost, RSA 1024 bits
//   "sha1"     signed by the test root with SHA-1, for 127.0.0.1 and localhost
//   "ec"       signed by the test root, for 127.0.0.1 and localhost, EC P-256
//   "weakself" its own issuer, for 127.0.0.1 and localhost, RSA 1024 bits
//   "ca"       the test root itself
// ("good" names ::1 too.)
// The test root is trusted nowhere until a test says so: natively with
// SSL_CERT_FILE=CaFile(), on win32 with a TrustedTestRoot (win32_test_root.h).
// Its name, RootName(), is this program's own, so that programs that run at the
// same time never take each other's root away. Paths are Linux paths (what the
// servers are given); LocalPath() is how this program opens them (Z: under Wine).
#pragma once
#include <string>

namespace qftest {

class TestCertificates {
 public:
  // The one set of this program (made on first use).
  static const TestCertificates& Get();

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& Dir() const { return dir_; }
  std::string CaFile() const { return dir_ + "/ca.pem"; }
  std::string CaDerFile() const { return dir_ + "/ca.der"; }
  std::string CertFile(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
  std::string KeyFile(const std::string& name) const { return dir_ + "/" + name + ".key"; }
  const std::string& RootName() const { return root_name_; }
  // SHA-256 fingerprint of the certificate as the openssl tool prints it
  // ("AB:CD:..."), the way users paste it.
  std::string Fingerprint(const std::string& name) const;
  // The same as 64 lower-case hex digits.
  std::string HexFingerprint(const std::string& name) const;
  static std::string LocalPath(const std::string& unix_path);

  // Roots of test programs are named kRootPrefix + the name of their folder.
  static constexpr const char* kRootPrefix = "QuorinFTP Test Root ";

  TestCertificates();
  ~TestCertificates();

 private:
  bool ok_ = false;
  std::string error_;
  std::string dir_;
  std::string root_name_;
};

}  // namespace qftest
