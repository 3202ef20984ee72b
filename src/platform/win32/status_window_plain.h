// The status window's lines for whoever reads the program's output: when the
// standard error of the process is a file or a pipe (a scheduler's redirection, a
// .bat with 2>job.txt, a service with no console), every log line and note goes
// there too, as a plain line, as the native terminal view writes them without a
// terminal. At a console nothing is written: the window shows it all.
#pragma once
#include <string>

namespace plat::win32 {

class PlainLines {
 public:
  PlainLines();
  // Writes the line (control characters as '?') with CR LF; a stream that fails
  // is left alone from then on.
  void Put(const std::string& line);
  // Whether lines go anywhere (standard error is a file or a pipe).
  bool Writes() const { return out_ != nullptr; }

 private:
  void* out_ = nullptr;  // the standard error handle, or none
};

}  // namespace plat::win32
