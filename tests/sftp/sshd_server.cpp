// The sshd fixture: keys and configuration made at start, sshd in the foreground.
//
// sshd, ssh-keygen and the shell commands are Linux programs on both targets: a
// Windows test program under Wine runs them through Wine's "start /unix"
// (RunShell) and reads what they leave in files, seeing the folder through drive
// Z: (Local). The paths handed to sshd and to the tests are Linux paths; under
// Wine a test program opens them as they are, since "/tmp/..." names the root of
// its current drive, Z:, which is the Linux root.
#include "sshd_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "sftp/msSftpClient.h"
#include "support/child_process.h"
#include "support/ftp_servers.h"

namespace qftest {
namespace {

namespace fs = std::filesystem;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(Local(path), std::ios::binary | std::ios::trunc);
  out << text;
}

long ProcessId() {
#if defined(_WIN32)
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

bool RunningAsRoot() {
#if defined(_WIN32)
  return ShellOutput("id -u") == "0";
#else
  return geteuid() == 0;
#endif
}

// The password user: made once per machine by the first fixture that needs it,
// under a lock, as parallel cases start servers at once. Its password is random
// and kept in a file only root can read, so the account is no open door; its
// shell is nologin and sshd gives it the internal SFTP server only.
const char* const kPasswordUser = "qfsftp";
const char* const kPasswordFile = "/run/qfsftp-test-password";

std::string PasswordUserSetup() {
  std::string script = std::string("set -e\nexec 9>/run/qfsftp-test.lock\nflock 9\n") +
                       "if ! id " + kPasswordUser + " >/dev/null 2>&1; then\n"
                       "  useradd -M -d /nonexistent -s /usr/sbin/nologin " + kPasswordUser + "\n"
                       "fi\n"
                       "if [ ! -s " + kPasswordFile + " ]; then\n"
                       "  umask 077\n"
                       "  openssl rand -hex 16 > " + kPasswordFile + "\n"
                       "  echo \"" + kPasswordUser + ":$(cat " + kPasswordFile + ")\" | chpasswd\n"
                       "fi\n"
                       "cat " + kPasswordFile + "\n";
  bool ok = false;
  std::string pwd = ShellOutput("sh -c '" + script + "' 2>/dev/null", &ok);
  return ok ? pwd : std::string();
}

}  // namespace

#if defined(_WIN32)
std::string ShellOutput(const std::string& command, bool* ok) {
  // The command runs as a Linux shell script; its output and exit status come
  // back in files of a folder of its own, the status file last (renamed into place).
  // Wine's process ids are unique within one Wine prefix only: the clock too.
  static int counter = 0;
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string dir = "/tmp/qf-shell-" + std::to_string(tick % 100000000) + "-" +
                          std::to_string(ProcessId()) + "-" + std::to_string(++counter);
  std::error_code ec;
  fs::create_directories(Local(dir), ec);
  WriteFile(dir + "/run.sh", "( " + command + "\n) >" + dir + "/out\necho $? >" + dir +
                                 "/rc.tmp\nmv " + dir + "/rc.tmp " + dir + "/rc\n");
  bool done = false;
  if (RunShell(dir + "/run.sh", nullptr)) {
    for (int i = 0; i < 6000 && !done; ++i) {  // up to two minutes (ssh-keygen, useradd)
      done = fs::exists(Local(dir + "/rc"), ec);
      if (!done) Pause(20);
    }
  }
  std::string rc = done ? ReadText(Local(dir + "/rc")) : std::string();
  std::string out = done ? ReadText(Local(dir + "/out")) : std::string();
  fs::remove_all(Local(dir), ec);
  if (ok) *ok = done && !rc.empty() && std::atoi(rc.c_str()) == 0;
#else
std::string ShellOutput(const std::string& command, bool* ok) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    if (ok) *ok = false;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (ok) *ok = rc == 0;
#endif
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

SshdServer::SshdServer(PasswordLogin login, std::string extra_config)
    : login_(login), extra_config_(std::move(extra_config)) {
  static int counter = 0;
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  base_ = "/tmp/qf-sshd-" + std::to_string(tick % 100000000) + "-" + std::to_string(ProcessId()) +
          "-" + std::to_string(++counter);
  std::error_code ec;
  fs::create_directories(Local(base_ + "/data"), ec);
  if (ec) {
    error_ = "cannot make the folder " + Local(base_) + ": " + ec.message();
    base_.clear();
    return;
  }
  ok_ = Start();
}

bool SshdServer::Start() {
  if (ShellOutput("command -v /usr/sbin/sshd").empty()) {
    error_ = "no /usr/sbin/sshd (Debian's openssh-server)";
    return false;
  }
  key_user_ = ShellOutput("id -un");
  bool made = false;
  // The transfers' folder is everyone's, so the password user writes there too.
  ShellOutput("cd " + base_ + " && chmod 777 data && ssh-keygen -q -t ed25519 -N '' -f host_ed25519 && "
              "ssh-keygen -q -t ecdsa -b 256 -N '' -f host_ecdsa && "
              "ssh-keygen -q -t ed25519 -N '' -f client_ed25519 && "
              "ssh-keygen -q -t ed25519 -N 'pass phrase' -f client_ed25519_pp && "
              "cat client_ed25519.pub client_ed25519_pp.pub > authorized_keys",
              &made);
  if (!made) {
    error_ = "ssh-keygen could not make the keys";
    return false;
  }
  auto fingerprint = [&](const char* pub) {
    const std::string line = ShellOutput("ssh-keygen -lf " + base_ + "/" + pub);
    std::istringstream words(line);
    std::string bits, fp;
    words >> bits >> fp;
    return fp;
  };
  ed25519_fp_ = fingerprint("host_ed25519.pub");
  ecdsa_fp_ = fingerprint("host_ecdsa.pub");

  if (RunningAsRoot()) {
    password_ = PasswordUserSetup();
    if (!password_.empty()) password_user_ = kPasswordUser;
    // sshd running as root wants its privilege separation folder.
    ShellOutput("mkdir -p /run/sshd");
  }
  port_ = FreeLoopbackPort();
  // A test server for one user on loopback: StrictModes is off as the keys live
  // below /tmp (a folder every user may write, which StrictModes refuses).
  WriteFile(base_ + "/sshd_config",
            "Port " + std::to_string(port_) + "\n"
            "ListenAddress 127.0.0.1\n"
            "HostKey " + base_ + "/host_ed25519\n"
            "HostKey " + base_ + "/host_ecdsa\n"
            "PidFile none\n"
            "AuthorizedKeysFile " + base_ + "/authorized_keys\n"
            "StrictModes no\n"
            "PermitRootLogin yes\n"
            + (login_ == PasswordLogin::Password
                   ? "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
                   : "PasswordAuthentication no\nKbdInteractiveAuthentication yes\nUsePAM yes\n") +
            "Subsystem sftp internal-sftp\n"
            "ForceCommand internal-sftp\n"
            "LogLevel DEBUG1\n" + extra_config_);
  // The script's shell becomes sshd (exec), so the id it writes is sshd's.
  WriteFile(base_ + "/run.sh", "echo $$ >" + base_ + "/pid.tmp\nmv " + base_ + "/pid.tmp " +
                                   base_ + "/pid\nexec /usr/sbin/sshd -D -e -f " + base_ +
                                   "/sshd_config 2>" + base_ + "/sshd.log\n");
  if (!RunShell(base_ + "/run.sh", &pid_)) {
    error_ = "cannot start sshd";
    return false;
  }
  for (int i = 0; i < 250; ++i) {
    if (pid_ <= 0) pid_ = std::atol(ReadText(Local(base_ + "/pid")).c_str());
    if (PortAnswers(port_)) return true;
    if (pid_ > 0 && !Running()) {
      pid_ = -1;
      error_ = "sshd ended at once: " + log();
      return false;
    }
    Pause(20);
  }
  error_ = "sshd does not answer on port " + std::to_string(port_) + ": " + log();
  return false;
}

std::string SshdServer::host_public_key(const std::string& type) const {
  const std::string line = ReadText(Local(base_ + "/host_" + type + ".pub"));
  std::istringstream words(line);
  std::string kind, key;
  words >> kind >> key;
  return kind + " " + key;
}

void SshdServer::Configure(TmsSftpClient& client, bool key) const {
  client.SetHost("127.0.0.1");
  client.Port = static_cast<std::int16_t>(port_);
  client.SetTimeOut(30);
  client.HostKeys = ed25519_fp_ + ";" + ecdsa_fp_;
  if (!key) return;
  client.UserName = key_user_;
  client.KeyFile = client_key();
}

std::string SshdServer::log() const { return ReadText(Local(base_ + "/sshd.log")); }

bool SshdServer::Running() {
#if defined(_WIN32)
  bool alive = false;
  ShellOutput("kill -0 " + std::to_string(pid_) + " 2>/dev/null", &alive);
  return alive;
#else
  int status = 0;
  return waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) != pid_;
#endif
}

void SshdServer::SignalAll(const char* signal, bool listener) {
  if (pid_ <= 0) return;
  // sshd forks a process per connection (and that one its own): all of them, by id.
  const std::string root = std::to_string(pid_);
  ShellOutput(std::string("t() { echo $1; for c in $(pgrep -P $1); do t $c; done; }; kill -") +
              signal + " $(" + (listener ? "t " + root : "for c in $(pgrep -P " + root + "); do t $c; done") +
              ") 2>/dev/null");
}

void SshdServer::CutSessions() { SignalAll("KILL", false); }

void SshdServer::Freeze(bool stop) { SignalAll(stop ? "STOP" : "CONT"); }

SshdServer::~SshdServer() {
  if (pid_ > 0) {
    SignalAll("CONT");
    SignalAll("TERM");
#if defined(_WIN32)
    // Not this program's child: waited for by its id, killed after a few seconds.
    const std::string pid = std::to_string(pid_);
    ShellOutput("for i in $(seq 100); do kill -0 " + pid + " 2>/dev/null || exit 0; sleep 0.05; done; "
                "kill -9 " + pid + " 2>/dev/null");
#else
    waitpid(static_cast<pid_t>(pid_), nullptr, 0);
#endif
  }
  if (!base_.empty()) {
#if defined(_WIN32)
    // By the Linux side: the server's files may have names that Windows cannot
    // name (a trailing blank).
    ShellOutput("rm -rf '" + base_ + "'");
#else
    std::error_code ec;
    fs::remove_all(base_, ec);
#endif
  }
}

}  // namespace qftest
