// Text of the terminal status view: the gauge line and the cleaning of pane lines
// before they reach the terminal.
#pragma once
#include <string>

namespace plat::posix {

// "[##########----------]  50%": a bar of fixed width and the percentage (0..100).
std::string TerminalGaugeLine(int percent);

// A line as the terminal may show it: valid UTF-8 passes, but control characters
// (C0, DEL, C1) and bytes that are not UTF-8 become '?', so a file or server name
// in a log line cannot move the cursor, recolour or retitle the user's terminal.
std::string TerminalSafe(const std::string& line);

}  // namespace plat::posix
