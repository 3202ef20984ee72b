/*
 * Helpers that let a native or a Wine test program reach files and processes on the Linux side. A
 * Linux path goes to RunShell unchanged, but must pass through Local before this program opens it
 * itself.
 */
#include "child_process.h"

#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace qftest {

std::string Local(const std::string& unix_path) {
#if defined(_WIN32)
  return "Z:" + unix_path;
#else
  return unix_path;
#endif
}

std::string SupportDir() {
  // The cross build compiles the Linux checkout: this file's own folder.
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/'));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool RunShell(const std::string& script, long* native_pid) {
#if defined(_WIN32)
  (void)native_pid;
  std::string cmd = "start.exe /unix /bin/sh " + script;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return false;
  // The wait result is not examined, so true means only that start.exe was launched.
  WaitForSingleObject(pi.hProcess, 10000);  // start itself returns at once
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
#else
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execl("/bin/sh", "/bin/sh", script.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit keeps the child from running the test program's exit
    // handlers.
    _exit(127);
  }
  // The child is not reaped here; that is left to the caller's waitpid.
  if (native_pid) *native_pid = pid;
  return true;
#endif
}

}  // namespace qftest
