// Starting Linux helper processes (servers, peers, small scripts) from a test
// program of either target. Native programs run "/bin/sh <script>" with
// fork/exec; Windows programs under Wine run it through Wine's "start /unix",
// which starts a Linux program. Paths handed over are Linux paths; under Wine
// this program sees them through drive Z:, Wine's view of the Linux root.
#pragma once
#include <string>

namespace qftest {

// Local name (as this program opens it) of a Linux path.
std::string Local(const std::string& unix_path);

// The folder of the test support files (scripts the helpers run), a Linux path.
std::string SupportDir();

// Whole contents of a file; empty when it cannot be read.
std::string ReadText(const std::string& path);

// Runs "/bin/sh <script>" (a Linux path) as a Linux process, without waiting for
// it. The native process id goes to *native_pid when given (not known under Wine).
bool RunShell(const std::string& script, long* native_pid);

}  // namespace qftest
