// The test certificates: tls_test_certs.sh run through /bin/sh (native: fork and
// wait; Wine: "start /unix", then wait for the script's marker file).
#include "tls_test_certs.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qftest {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that cannot be opened, which callers take as "nothing there".
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The support folder, as a Linux path (the cross build compiles the Linux checkout).
std::string SupportDir() {
  // Cuts the file name off the path the compiler was given: "/src/support/a.cpp" becomes
  // "/src/support".
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/'));
}

}  // namespace

std::string TestCertificates::LocalPath(const std::string& unix_path) {
#if defined(_WIN32)
  return "Z:" + unix_path;
#else
  return unix_path;
#endif
}

const TestCertificates& TestCertificates::Get() {
  // Made by the first caller, while other threads that call meanwhile wait for it, and destroyed
  // at program exit, which removes the folder.
  static TestCertificates certs;
  return certs;
}

TestCertificates::TestCertificates() {
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string folder = "qf-tlscerts-" + std::to_string(tick % 1000000000);
  dir_ = "/tmp/" + folder;
  // The name ends in the folder's name, so that the folder can be found again from a root in the
  // store by taking the prefix off.
  root_name_ = kRootPrefix + folder;
  std::error_code ec;
  fs::create_directories(LocalPath(dir_), ec);
  if (ec) {
    error_ = "cannot make " + dir_;
    return;
  }
  // A script of its own spares the root name's blanks a trip through a command line.
  const std::string script = dir_ + "/make.sh";
  {
    std::ofstream out(LocalPath(script), std::ios::binary);
    // The single quotes keep the root name, which has blanks in it, one argument. The paths are
    // not quoted and so must have no blanks.
    out << "exec /bin/sh " << SupportDir() << "/tls_test_certs.sh " << dir_ << " '" << root_name_
        << "' >" << dir_ << "/certs.log 2>&1\n";
  }
#if defined(_WIN32)
  std::string cmd = "start.exe /unix /bin/sh " + script;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    error_ = "cannot start the openssl script";
    return;
  }
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The end of start.exe does not show that the script has finished, so the marker file is awaited
  // for up to about a minute (600 times 100 ms).
  for (int i = 0; i < 600 && !fs::exists(LocalPath(dir_ + "/certs.ok")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
#else
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "/bin/sh", script.c_str(), static_cast<char*>(nullptr));
    // Reached only if the shell could not be run. _exit leaves the child without running the exit
    // handlers it inherited from the test program.
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
#endif
  // The marker file alone decides; the script's exit status is not looked at.
  ok_ = fs::exists(LocalPath(dir_ + "/certs.ok"));
  if (!ok_)
    error_ = "the openssl tool could not make the test certificates in " + dir_ + ": " +
             ReadText(LocalPath(dir_ + "/certs.log"));
}

TestCertificates::~TestCertificates() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(LocalPath(dir_), ec);
}

std::string TestCertificates::HexFingerprint(const std::string& name) const {
  // An unknown name has no such file and gives an empty fingerprint.
  std::string fp = ReadText(LocalPath(dir_ + "/" + name + ".fp"));
  while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r' || fp.back() == ' ')) fp.pop_back();
  return fp;
}

std::string TestCertificates::Fingerprint(const std::string& name) const {
  const std::string hex = HexFingerprint(name);
  std::string out;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    // A colon goes before every second digit except the first: "ab12cd" becomes "AB:12:CD", and 64
    // digits become 95 characters.
    if (i && i % 2 == 0) out += ':';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
  }
  return out;
}

}  // namespace qftest
