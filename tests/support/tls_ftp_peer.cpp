// Starting and stopping tls_ftp_peer.py (same way as the real servers' fixtures).
#include "tls_ftp_peer.h"

#include "child_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qftest {
namespace {

namespace fs = std::filesystem;

}  // namespace

TlsFtpPeer::TlsFtpPeer(const std::string& mode, const std::string& cert_file,
                       const std::string& key_file) {
  // Keeps two peers of one program in separate folders even if the clock gives them the same
  // digits: the second peer's folder ends in "-2".
  static int counter = 0;
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  base_ = "/tmp/qf-tlspeer-" + std::to_string(tick % 100000000) + "-" + std::to_string(++counter);
  std::error_code ec;
  fs::create_directories(Local(base_), ec);
  if (ec) {
    error_ = "cannot make " + base_;
    // An empty base_ tells the destructor that there is nothing to stop or remove.
    base_.clear();
    return;
  }
  {
    std::ofstream run(Local(base_ + "/run.sh"), std::ios::binary);
    // The shell writes its own process id and then becomes Python through exec, which keeps that
    // id, so the pid file names the peer itself.
    run << "echo $$ > " << base_ << "/pid\nexec /usr/bin/python3 " << SupportDir()
        << "/tls_ftp_peer.py " << base_ << " " << cert_file << " " << key_file << " " << mode
        << " > " << base_ << "/log 2>&1\n";
  }
  if (!RunShell(base_ + "/run.sh", &pid_)) {
    error_ = "cannot start /bin/sh";
    return;
  }
  // The port file is the sign that the peer listens. 500 tries with 20 ms between them give it
  // about ten seconds.
  for (int i = 0; i < 500; ++i) {
    const std::string text = ReadText(Local(base_ + "/port"));
    if (!text.empty()) {
      port_ = static_cast<std::uint16_t>(std::atoi(text.c_str()));
      ok_ = port_ != 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "the TLS peer did not start: " + ReadText(Local(base_ + "/log"));
}

TlsFtpPeer::~TlsFtpPeer() {
  if (base_.empty()) return;
  const std::string pid = ReadText(Local(base_ + "/pid"));
  if (!pid.empty()) {
    {
      std::ofstream stop(Local(base_ + "/stop.sh"), std::ios::binary);
      stop << "kill " << pid << " 2>/dev/null\n";
    }
    // Starts at -1 so that the wait below is skipped when no stop shell was started.
    long stopper = -1;
    RunShell(base_ + "/stop.sh", &stopper);
#if !defined(_WIN32)
    if (stopper > 0) waitpid(static_cast<pid_t>(stopper), nullptr, 0);
#endif
  }
#if !defined(_WIN32)
  // Waits for the peer to end before its folder is deleted, and collects it so that no zombie
  // stays behind.
  if (pid_ > 0) waitpid(static_cast<pid_t>(pid_), nullptr, 0);
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
#endif
  std::error_code ec;
  // Setting QF_KEEP_TLS_PEER to anything keeps the folder, with its log and command list, for a
  // look after the test.
  if (!std::getenv("QF_KEEP_TLS_PEER")) fs::remove_all(Local(base_), ec);
}

std::vector<std::string> TlsFtpPeer::Commands() const {
  std::vector<std::string> out;
  // The file is read afresh on each call, so a later call also gives the commands that have come
  // in since.
  std::istringstream in(ReadText(Local(base_ + "/commands")));
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace qftest
