// Real FTP servers from Debian's packages for the client tests: each fixture
// makes a throw-away folder, starts the server on 127.0.0.1 (or ::1) on a free high port,
// waits until the port answers, and on destruction kills the server and removes
// the folder.
//
//   qftest::RealFtpServer srv(qftest::RealFtpServer::Kind::Vsftpd);
//   if (!srv.ok()) GTEST_SKIP() << srv.error();
//   client.Host = "127.0.0.1"; client.Port = srv.port();
//   client.UserName = srv.user(); client.Password = srv.password();
//   // after Login the client is in srv.login_dir(); files appear in srv.root()
//
// vsftpd runs anonymous with uploads allowed (user "anonymous", no password, its
// writable folder is "pub" under the root, which Login does not enter by itself:
// login_dir() is the folder to ChangeDir into). pyftpdlib runs the script
// "ftp_servers.py pyftpdlib" beside this file under /usr/bin/python3 with user "quorin",
// password "secret" and the root as the writable home (login_dir() is "/").
//
// Both targets: native programs start the servers directly; Windows programs under
// Wine start them through Wine's "start /unix" and see the folders through drive
// Z: (root() is a path this program can open). ok() is false with error() set when
// a server cannot be started (e.g. a Wine prefix without drive Z:).
#pragma once
#include <cstdint>
#include <string>

namespace qftest {

// A TCP port on 127.0.0.1 (::1 with v6) that was free a moment ago (0 when none could be had).
std::uint16_t FreeLoopbackPort(bool v6 = false);
// Whether something accepts connections on 127.0.0.1:port (::1 with v6).
bool PortAnswers(std::uint16_t port, bool v6 = false);

// FTP over TLS for a RealFtpServer: certificate and key files (Linux paths) and,
// for vsftpd, implicit TLS and whether data connections must reuse the control
// connection's session. The servers then refuse plain logins and plain data.
struct TlsServerSetup {
  std::string cert_file;
  std::string key_file;
  bool implicit = false;       // vsftpd: TLS from the first byte (no AUTH TLS)
  bool require_reuse = true;   // vsftpd: require_ssl_reuse
  // vsftpd: TLS 1.2 at most (an OpenSSL configuration of the server's own);
  // otherwise its library's highest, TLS 1.3.
  bool tls12_only = false;
};

class RealFtpServer {
 public:
  enum class Kind { Vsftpd, Pyftpdlib };
  explicit RealFtpServer(Kind kind);
  // The same server speaking FTP over TLS.
  RealFtpServer(Kind kind, const TlsServerSetup& tls);
  // The server on another loopback address: "::1" for one over IPv6 (vsftpd with
  // listen_ipv6, pyftpdlib bound to ::1), which then speaks IPv6 only.
  RealFtpServer(Kind kind, const std::string& address);
  ~RealFtpServer();
  RealFtpServer(const RealFtpServer&) = delete;
  RealFtpServer& operator=(const RealFtpServer&) = delete;

  bool ok() const { return ok_; }
  // The address the server listens on ("127.0.0.1" or "::1").
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // Local folder (as this program names it) behind the server's writable folder.
  const std::string& root() const { return data_dir_; }
  // Remote folder to change into for writing ("pub" or "/").
  const std::string& login_dir() const { return login_dir_; }
  const char* name() const { return kind_ == Kind::Vsftpd ? "vsftpd" : "pyftpdlib"; }
  // The Linux path of the file that holds the server's process id (the listener's,
  // for vsftpd), for tests that stop or cut it behind the client's back.
  std::string pid_file() const { return base_ + "/pid"; }

 private:
  void Start();
  bool StartVsftpd();
  bool StartPyftpdlib();
  Kind kind_;
  bool ok_ = false;
  std::string error_;
  std::uint16_t port_ = 0;
  std::string user_, password_, base_, data_dir_, login_dir_;
  long pid_ = -1;
  // Server configuration for FTP over TLS (empty without TLS).
  std::string VsftpdTlsLines() const;
  std::string PyftpdTlsArgs() const;
  bool tls_ = false;
  TlsServerSetup tls_setup_;
  std::string address_ = "127.0.0.1";
  bool ipv6() const { return address_.find(':') != std::string::npos; }
};

}  // namespace qftest
