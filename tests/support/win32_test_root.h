// The test root of a TestCertificates set made trusted on win32: added to the
// current user's ROOT store of the (private) Wine prefix, removed again when the
// object goes (also when the case that holds it fails). Wine shows no confirmation
// box for that, unlike Windows. Each change is committed at once, so that the
// chain engine, which reads the stores from the prefix's registry, sees it; no
// store is held open while chains are built.
//
// Wine's chain engine reads the trusted roots once per process, at the first chain
// it builds: a root must be added before that and is trusted until the process
// ends. CTest runs every case in a process of its own.
//
// Natively the class does nothing (the tests give OpenSSL the root through
// SSL_CERT_FILE instead).
#pragma once
#include <string>

namespace qftest {

class TestCertificates;

// Runs the current test case again in a new process of this program and gives its
// exit code (0: it passed); for a case that needs other trusted roots than the
// chain engine of this process has taken. Win32 only.
int RunThisCaseAlone();

class TrustedTestRoot {
 public:
  // Removes the roots that test programs left behind when they were stopped early
  // (those whose certificate folder is gone or whose process no longer runs), then
  // adds the root of `certs`.
  explicit TrustedTestRoot(const TestCertificates& certs);
  ~TrustedTestRoot();
  TrustedTestRoot(const TrustedTestRoot&) = delete;
  TrustedTestRoot& operator=(const TrustedTestRoot&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string name_;
  std::string error_;
};

}  // namespace qftest
