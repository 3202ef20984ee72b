// Watches the error boxes that the code under test shows.
// POSIX: the box is a text on the standard error stream, which is captured.
// Win32: the box is a real modal message box of this process; a watcher thread
// reads its text and presses OK, so the test is never left waiting.
#pragma once
#include <string>

namespace ras_test {

class ErrorBoxProbe {
 public:
  ErrorBoxProbe();
  ~ErrorBoxProbe();
  ErrorBoxProbe(const ErrorBoxProbe&) = delete;
  ErrorBoxProbe& operator=(const ErrorBoxProbe&) = delete;

  // Everything shown since construction (one line per box on Win32); stops the
  // watching, so call it once.
  std::string Finish();

 private:
  struct Impl;
  Impl* impl_;
  bool finished_ = false;
  std::string seen_;
};

}  // namespace ras_test
