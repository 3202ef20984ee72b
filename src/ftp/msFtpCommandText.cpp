// The one rule for the text of an FTP command line: no CR, LF or NUL. The job's
// upload-name rule and --check apply it too, without the client; and the form of
// a command line that a trace may show.
#include <string>

#include "ftp/msFTP.h"
#include "platform/ascii_case.h"
#include "platform/exceptions.h"

bool IsCommandText(const std::string& Text) {
  return Text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void CheckCommandArgument(const std::string& Text) {
  if (!IsCommandText(Text))
    throw EArgumentError("Invalid character (CR, LF or NUL) in FTP command argument");
}

std::string TraceableCommandLine(const std::string& Line) {
  const std::string word = Line.substr(0, Line.find(' '));
  const std::string upper = plat::AsciiUpper(word);
  if (upper == "PASS" || upper == "ACCT") return word + " ****";
  return Line;
}
