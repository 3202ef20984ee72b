// Fixtures that start real FTP servers (vsftpd, pyftpdlib) on loopback.
//
// Both targets start the server the same way: a small shell script in the
// throw-away folder writes its process id and execs the server. Native test
// programs run it with fork/exec; Windows test programs under Wine run it through
// Wine's "start /unix", which starts a Linux program, and stop it the same way.
// Under Wine the folder is seen through drive Z:, Wine's view of the Linux root.
#include "ftp_servers.h"

#include "child_process.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qftest {
namespace {

namespace fs = std::filesystem;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Unlike the sshd fixture's helper of this name, this one opens the path as given, so callers pass
// it through Local first. Binary mode keeps "\n" as one byte on Windows too; a carriage return
// would end up in the shell scripts and the server configuration.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Folder of this source file (a Linux path on both targets: the cross build
// compiles the Linux checkout).
#if defined(_WIN32)
using sock_t = SOCKET;
void CloseSock(sock_t s) { closesocket(s); }
// SOCKET is an unsigned type, so a test for a negative value would miss a failed call; comparing
// with kBad works on both targets.
const sock_t kBad = INVALID_SOCKET;
using socklen_type = int;
#else
using sock_t = int;
void CloseSock(sock_t s) { ::close(s); }
const sock_t kBad = -1;
using socklen_type = socklen_t;
#endif

// The loopback address of one family with a port: 127.0.0.1, or ::1 for `v6`.
socklen_type Loopback(bool v6, std::uint16_t port, sockaddr_storage* out) {
  // Zeroing first is what makes the IPv6 case right: ::1 is fifteen zero bytes and a final 1, and
  // only that last byte is set below.
  std::memset(out, 0, sizeof *out);
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr.s6_addr[15] = 1;
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(out);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sizeof *a;
}

#if defined(_WIN32)
// Winsock has to be started before the first socket call of a process. Start() keeps one static
// object of this type, so startup happens with the first server and cleanup at program exit.
struct WinsockUser {
  WinsockUser() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  ~WinsockUser() { WSACleanup(); }
};
#endif

}  // namespace

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
// socket is closed before the return, so the port is not reserved and another process can take it
// first; StartVsftpd retries for that reason. Returns 0 when no socket can be made.
std::uint16_t FreeLoopbackPort(bool v6) {
  sock_t s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (s == kBad) return 0;
  sockaddr_storage a;
  socklen_type len = Loopback(v6, 0, &a);
  bind(s, reinterpret_cast<sockaddr*>(&a), len);
  // getsockname takes the buffer's capacity in len and writes the used size back, so len must not
  // keep the smaller size that bind was given.
  len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  CloseSock(s);
  return ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                  : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// Makes a real connection and drops it at once, so the server sees a short session without
// commands. The start loops use it to learn that the server listens, the destructor to learn that
// it has stopped.
bool PortAnswers(std::uint16_t port, bool v6) {
  sock_t s = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (s == kBad) return false;
  sockaddr_storage a;
  const socklen_type len = Loopback(v6, port, &a);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), len) == 0;
  CloseSock(s);
  return ok;
}

RealFtpServer::RealFtpServer(Kind kind) : RealFtpServer(kind, TlsServerSetup()) {}

RealFtpServer::RealFtpServer(Kind kind, const std::string& address)
    : kind_(kind), address_(address) {
  Start();
}

// A certificate file is what switches TLS on: with an empty cert_file the helpers that add TLS
// settings return nothing and the server speaks plain FTP.
RealFtpServer::RealFtpServer(Kind kind, const TlsServerSetup& tls)
    : kind_(kind), tls_(!tls.cert_file.empty()), tls_setup_(tls) {
  Start();
}

void RealFtpServer::Start() {
#if defined(_WIN32)
  static WinsockUser winsock;
#endif
  static int counter = 0;
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps apart servers that one process starts within the same tick. For example,
  // tick 1234567890123 and counter 1 give "/tmp/qf-ftpsrv-67890123-1".
  base_ = "/tmp/qf-ftpsrv-" + std::to_string(tick % 100000000) + "-" + std::to_string(++counter);
  std::error_code ec;
  fs::create_directories(Local(base_), ec);
  if (ec) {
    error_ = "cannot make the folder " + Local(base_) + ": " + ec.message();
    // An empty base_ tells the destructor that there is no server to stop and no folder to remove.
    base_.clear();
    return;
  }
  ok_ = kind_ == Kind::Vsftpd ? StartVsftpd() : StartPyftpdlib();
}

RealFtpServer::~RealFtpServer() {
  if (!base_.empty()) {
    // The id comes from the file the start script wrote, as RunShell cannot supply it under Wine.
    // The script execs the server, so the shell's id is also the server's.
    const std::string pid = ReadText(Local(base_ + "/pid"));
    if (!pid.empty()) {
      WriteFile(Local(base_ + "/stop.sh"),
                "kill " + pid + " 2>/dev/null\nsleep 1\nkill -9 " + pid + " 2>/dev/null\n");
      // RunShell does not wait, so the script's one second of grace before kill -9 runs alongside
      // the steps below.
      RunShell(base_ + "/stop.sh", nullptr);
    }
#if !defined(_WIN32)
    if (pid_ > 0) waitpid(static_cast<pid_t>(pid_), nullptr, 0);
#endif
    // Waits up to 150 x 20 ms, about 3 s, for the port to fall silent; under Wine there is no
    // waitpid to tell that the server is gone. A port_ of 0 means none was ever chosen, and the
    // loop is skipped.
    for (int i = 0; i < 150 && port_ && PortAnswers(port_, ipv6()); ++i) Pause(20);
    std::error_code ec;
    for (int i = 0; i < 50; ++i) {
      fs::remove_all(Local(base_), ec);
      if (!ec) break;
      Pause(50);
    }
  }
}

bool RealFtpServer::StartVsftpd() {
  if (!fs::exists(Local("/usr/sbin/vsftpd"))) {
    error_ = "/usr/sbin/vsftpd is not installed";
    return false;
  }
  // The anonymous root must not be writable by the anonymous user; the upload
  // folder below it is.
  const std::string root = base_ + "/root";
  fs::create_directories(Local(root + "/pub"));
  data_dir_ = Local(root + "/pub");
  user_ = "anonymous";
  password_ = "";
  login_dir_ = "pub";
  for (int attempt = 0; attempt < 3; ++attempt) {
    // vsftpd reads its port from the configuration, so it must be chosen beforehand, and anew for
    // each attempt.
    port_ = FreeLoopbackPort(ipv6());
    std::ostringstream conf;
    conf << (ipv6() ? "listen=NO\nlisten_ipv6=YES\nlisten_address6=" + address_ + "\n"
                    : std::string("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"))
         << "listen_port=" << port_ << "\n"
         << "background=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
         << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
         << "anon_root=" << root << "\n"
         << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
         << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
         << "allow_writeable_chroot=YES\n"
         << "pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=30000\n"
         << "pasv_max_port=60000\nport_enable=YES\nconnect_from_port_20=NO\n"
         << "xferlog_enable=NO\ndirmessage_enable=NO\nuse_localtime=YES\n"
         << VsftpdTlsLines();
    WriteFile(Local(base_ + "/vsftpd.conf"), conf.str());
    // vsftpd has no setting for the highest protocol; OpenSSL's own configuration,
    // which the server's library reads at start, caps it.
    std::string env;
    if (tls_ && tls_setup_.tls12_only) {
      WriteFile(Local(base_ + "/openssl.cnf"),
                "openssl_conf = qf_conf\n[qf_conf]\nssl_conf = qf_ssl\n[qf_ssl]\n"
                "system_default = qf_system\n[qf_system]\nMaxProtocol = TLSv1.2\n");
      env = "OPENSSL_CONF=" + base_ + "/openssl.cnf ";
    }
    WriteFile(Local(base_ + "/run.sh"), "chmod 755 " + root + "\nchmod 777 " + root + "/pub\n" +
                                            "echo $$ > " + base_ + "/pid\n" + env +
                                            "exec /usr/sbin/vsftpd " + base_ + "/vsftpd.conf > " +
                                            base_ + "/log 2>&1\n");
    // Without this, an attempt that fails before writing its id would leave the previous attempt's
    // id to be read and killed.
    fs::remove(Local(base_ + "/pid"));
    if (!RunShell(base_ + "/run.sh", &pid_)) {
      error_ = "cannot start /bin/sh";
      return false;
    }
    // 250 pauses of 20 ms give each attempt about 5 s.
    for (int i = 0; i < 250; ++i) {
      if (PortAnswers(port_, ipv6())) return true;
      Pause(20);
    }
    // Most likely the port was taken in between: stop this one, try another.
    const std::string pid = ReadText(Local(base_ + "/pid"));
    if (!pid.empty()) {
      WriteFile(Local(base_ + "/stop.sh"), "kill -9 " + pid + " 2>/dev/null\n");
      RunShell(base_ + "/stop.sh", nullptr);
    }
#if !defined(_WIN32)
    waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    // The child has been reaped, so the destructor must not wait for this id again.
    pid_ = -1;
#endif
  }
  error_ = "vsftpd did not start: " + ReadText(Local(base_ + "/log"));
  return false;
}

// Here the port comes from the server's side: the script is handed a file name, and the port is
// read from that file. No port is picked in advance, so one attempt is enough.
bool RealFtpServer::StartPyftpdlib() {
  const std::string script = SupportDir() + "/ftp_servers.py";
  if (!fs::exists(Local("/usr/bin/python3")) || !fs::exists(Local(script))) {
    error_ = "/usr/bin/python3 or " + script + " is missing";
    return false;
  }
  const std::string home = base_ + "/home";
  fs::create_directories(Local(home));
  data_dir_ = Local(home);
  user_ = "quorin";
  password_ = "secret";
  login_dir_ = "/";
  const std::string port_file = base_ + "/port";
  WriteFile(Local(base_ + "/run.sh"),
            "echo $$ > " + base_ + "/pid\n" + "exec /usr/bin/python3 " + script + " pyftpdlib " +
                (ipv6() ? "--host " + address_ + " " : std::string()) + home + " " + port_file +
                " " + user_ + " " + password_ + PyftpdTlsArgs() + " > " + base_ +
                "/log 2>&1\n");
  if (!RunShell(base_ + "/run.sh", &pid_)) {
    error_ = "cannot start /bin/sh";
    return false;
  }
  for (int i = 0; i < 500; ++i) {
    // Read afresh on each pass, for up to 500 x 20 ms or about 10 s, until the file holds a port
    // that answers.
    const std::string text = ReadText(Local(port_file));
    if (!text.empty()) {
      port_ = static_cast<std::uint16_t>(std::atoi(text.c_str()));
      if (PortAnswers(port_, ipv6())) return true;
    }
    Pause(20);
  }
  error_ = "pyftpdlib did not start: " + ReadText(Local(base_ + "/log"));
  return false;
}

std::string RealFtpServer::VsftpdTlsLines() const {
  if (!tls_) return std::string();
  // vsftpd's own cipher default (DES-CBC3-SHA) is gone from OpenSSL 3.
  std::string lines = "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                      "force_anon_data_ssl=YES\nssl_ciphers=HIGH\n"
                      "rsa_cert_file=" + tls_setup_.cert_file + "\n"
                      "rsa_private_key_file=" + tls_setup_.key_file + "\n";
  // Written out in both cases, since vsftpd requires session reuse by default and leaving the line
  // out would not turn it off.
  lines += std::string("require_ssl_reuse=") + (tls_setup_.require_reuse ? "YES" : "NO") + "\n";
  if (tls_setup_.implicit) lines += "implicit_ssl=YES\n";
  return lines;
}

std::string RealFtpServer::PyftpdTlsArgs() const {
  if (!tls_) return std::string();
  // The leading blank separates the certificate from the password, which StartPyftpdlib puts
  // directly before this text.
  return " " + tls_setup_.cert_file + " " + tls_setup_.key_file;
}

}  // namespace qftest
