// OpenSSH's sshd from Debian for the SFTP client tests (both targets; under Wine
// a Linux process, as the FTP tests' servers are): a throw-away
// folder with ed25519 and ECDSA host keys, a client key pair and a private
// sshd_config, all made with ssh-keygen when the fixture starts; sshd runs in the
// foreground on 127.0.0.1 on a free port and logs (debug level) to sshd.log in the
// folder. The destructor stops it (by its process id) and removes the folder.
//
// Key login is for the user running the tests. Password login needs a user with
// a known password: when the tests run as root, the fixture makes the test-only
// user "qfsftp" (password_user(), password()) once; otherwise password() is empty
// and those cases skip.
#pragma once
#include <cstdint>
#include <string>

class TmsSftpClient;

namespace qftest {

// What the server offers for a password login: password authentication proper,
// or keyboard-interactive through PAM only (password authentication off), as
// many servers are set up.
enum class PasswordLogin { Password, KeyboardInteractive };

class SshdServer {
 public:
  // extra_config: further sshd_config lines (e.g. "HostKeyAlgorithms ssh-ed25519\n").
  explicit SshdServer(PasswordLogin login = PasswordLogin::Password,
                      std::string extra_config = std::string());
  ~SshdServer();
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  std::uint16_t port() const { return port_; }
  // The folder of keys, config and log; data() is a folder in it that every user
  // may write, for the transfers.
  const std::string& base() const { return base_; }
  std::string data() const { return base_ + "/data"; }
  const std::string& key_user() const { return key_user_; }
  std::string client_key() const { return base_ + "/client_ed25519"; }
  const std::string& password_user() const { return password_user_; }
  const std::string& password() const { return password_; }
  // "SHA256:..." of the host keys as `ssh-keygen -lf` prints them.
  const std::string& ed25519_fingerprint() const { return ed25519_fp_; }
  const std::string& ecdsa_fingerprint() const { return ecdsa_fp_; }
  // A public host key line ("<type> <base64>") of the key sshd offers first.
  std::string host_public_key(const std::string& type) const;
  // Points the client at this server: host, port, a 30 s time-out, both host
  // fingerprints trusted; with key, the key user and the client key.
  void Configure(TmsSftpClient& client, bool key = true) const;
  // The server log so far.
  std::string log() const;
  // Stops (true) or continues (false) sshd and every process it started.
  void Freeze(bool stop);
  // Kills the processes of the open connections (the listener stays).
  void CutSessions();

 private:
  bool Start();
  // Sends signal (a name: STOP, CONT, TERM) to sshd's descendants and, with
  // listener, to the listening sshd too.
  void SignalAll(const char* signal, bool listener = true);
  // Whether sshd (pid_) still runs.
  bool Running();
  PasswordLogin login_;
  std::string extra_config_;
  bool ok_ = false;
  std::string error_;
  std::uint16_t port_ = 0;
  std::string base_, key_user_, password_user_, password_, ed25519_fp_, ecdsa_fp_;
  long pid_ = -1;
};

// Runs a shell command line; its standard output (trailing newline dropped), or
// empty with *ok false when it fails.
std::string ShellOutput(const std::string& command, bool* ok = nullptr);

}  // namespace qftest
