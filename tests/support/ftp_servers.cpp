// Fixtures that start real FTP servers (vsftpd, pyftpdlib) on loopback.
#include "ftp_servers.h"

#if defined(_WIN32)

namespace qftest {
RealFtpServer::RealFtpServer(Kind kind) : kind_(kind) {
  error_ = "real FTP servers are started by the native test programs only";
}
RealFtpServer::~RealFtpServer() = default;
bool RealFtpServer::StartVsftpd() { return false; }
bool RealFtpServer::StartPyftpdlib() { return false; }
}  // namespace qftest

#else

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace qftest {
namespace {

namespace fs = std::filesystem;

std::uint16_t FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool PortAnswers(std::uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Starts argv[0] with its output going to `log`; returns the process id.
long Spawn(const std::vector<std::string>& args, const std::string& log) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

bool Exited(long pid) {
  int status = 0;
  return waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == pid;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string SupportDir() {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/'));
}

}  // namespace

RealFtpServer::RealFtpServer(Kind kind) : kind_(kind) {
  char tmpl[] = "/tmp/qf-ftpsrv-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "cannot make a temporary folder";
    return;
  }
  base_ = tmpl;
  ok_ = kind == Kind::Vsftpd ? StartVsftpd() : StartPyftpdlib();
}

RealFtpServer::~RealFtpServer() {
  if (pid_ > 0) {
    kill(static_cast<pid_t>(pid_), SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      kill(static_cast<pid_t>(pid_), SIGKILL);
      waitpid(static_cast<pid_t>(pid_), &status, 0);
    }
  }
  if (!base_.empty()) {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
}

bool RealFtpServer::StartVsftpd() {
  if (access("/usr/sbin/vsftpd", X_OK) != 0) {
    error_ = "/usr/sbin/vsftpd is not installed";
    return false;
  }
  // The anonymous root must not be writable by the anonymous user; the upload
  // folder below it is.
  std::string root = base_ + "/root";
  data_dir_ = root + "/pub";
  fs::create_directories(data_dir_);
  chmod(root.c_str(), 0755);
  chmod(data_dir_.c_str(), 0777);
  user_ = "anonymous";
  password_ = "";
  login_dir_ = "pub";
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreeLoopbackPort();
    std::string conf = base_ + "/vsftpd.conf";
    std::ofstream out(conf);
    out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
        << "listen_port=" << port_ << "\n"
        << "background=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
        << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
        << "anon_root=" << root << "\n"
        << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
        << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
        << "allow_writeable_chroot=YES\n"
        << "pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=30000\n"
        << "pasv_max_port=60000\nport_enable=YES\nconnect_from_port_20=NO\n"
        << "xferlog_enable=NO\ndirmessage_enable=NO\nuse_localtime=YES\n";
    out.close();
    pid_ = Spawn({"/usr/sbin/vsftpd", conf}, base_ + "/vsftpd.log");
    for (int i = 0; i < 250; ++i) {
      if (PortAnswers(port_)) return true;
      if (Exited(pid_)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!Exited(pid_)) kill(static_cast<pid_t>(pid_), SIGKILL);
    waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    pid_ = -1;
  }
  error_ = "vsftpd did not start: " + ReadFile(base_ + "/vsftpd.log");
  return false;
}

bool RealFtpServer::StartPyftpdlib() {
  std::string script = SupportDir() + "/pyftpd_server.py";
  if (access("/usr/bin/python3", X_OK) != 0 || access(script.c_str(), R_OK) != 0) {
    error_ = "/usr/bin/python3 or " + script + " is missing";
    return false;
  }
  data_dir_ = base_ + "/home";
  fs::create_directories(data_dir_);
  user_ = "quorin";
  password_ = "secret";
  login_dir_ = "/";
  std::string port_file = base_ + "/port";
  pid_ = Spawn({"/usr/bin/python3", script, data_dir_, port_file, user_, password_},
               base_ + "/pyftpdlib.log");
  for (int i = 0; i < 500; ++i) {
    std::string text = ReadFile(port_file);
    if (!text.empty()) {
      port_ = static_cast<std::uint16_t>(std::atoi(text.c_str()));
      if (PortAnswers(port_)) return true;
    }
    if (Exited(pid_)) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "pyftpdlib did not start: " + ReadFile(base_ + "/pyftpdlib.log");
  return false;
}

}  // namespace qftest

#endif
