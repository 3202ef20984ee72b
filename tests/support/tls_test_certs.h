// Throw-away certificates for the FTP-over-TLS tests, made once per test program
// with the openssl tool in a folder of their own (removed at exit):
//   "good"       signed by the test root, for IP 127.0.0.1 and DNS localhost
//   "wrongname"  signed by the test root, for DNS other.invalid only
//   "expired"    signed by the test root, for 127.0.0.1, valid 2020 only
//   "selfsigned" its own issuer, for 127.0.0.1
// The test root is CaFile(); point OpenSSL at it with SSL_CERT_FILE. Paths are
// Linux paths (what the servers are given); LocalPath() is how this program opens
// them (drive Z: under Wine).
#pragma once
#include <string>

namespace qftest {

class TestCertificates {
 public:
  // The one set of this program (made on first use).
  static const TestCertificates& Get();

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  std::string CaFile() const { return dir_ + "/ca.pem"; }
  std::string CertFile(const std::string& name) const { return dir_ + "/" + name + ".crt"; }
  std::string KeyFile(const std::string& name) const { return dir_ + "/" + name + ".key"; }
  // SHA-256 fingerprint of the certificate as openssl prints it ("AB:CD:...").
  std::string Fingerprint(const std::string& name) const;
  static std::string LocalPath(const std::string& unix_path);

  TestCertificates();
  ~TestCertificates();

 private:
  bool ok_ = false;
  std::string error_;
  std::string dir_;
};

}  // namespace qftest
