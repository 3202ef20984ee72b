// The scripted FTP-over-TLS peer tls_ftp_peer.py (Python's ssl module), started
// on loopback like the real servers: natively with fork/exec, under Wine through
// "start /unix". Commands() gives every command line it received, all connections
// in order, so a test can show what never arrived.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qftest {

class TlsFtpPeer {
 public:
  // mode: "normal", "refuse-prot" or "cut-data" (see the script).
  TlsFtpPeer(const std::string& mode, const std::string& cert_file, const std::string& key_file);
  ~TlsFtpPeer();
  TlsFtpPeer(const TlsFtpPeer&) = delete;
  TlsFtpPeer& operator=(const TlsFtpPeer&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> Commands() const;

 private:
  bool ok_ = false;
  std::string error_;
  std::string base_;
  std::uint16_t port_ = 0;
  long pid_ = -1;
};

}  // namespace qftest
