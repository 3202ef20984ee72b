// Text of the terminal status view: the gauge line and the cleaning of pane lines
// before they reach the terminal.
#pragma once
#include <cstdint>
#include <string>

namespace plat::posix {

// "[##########----------]  50%": a bar of fixed width and the percentage (0..100).
std::string TerminalGaugeLine(int percent);

// The progress line of one file: the gauge line of its percentage, then bytes done
// of the total, and once a rate can be told (half a second in, bytes moved) the
// rate and the time left: "[###---...]  10%  400.0 KB / 4.0 MB  80.0 KB/s  46 s left".
std::string TerminalProgressLine(std::int64_t done, std::int64_t total, std::uint64_t elapsed_ms);

// A line as the terminal may show it: valid UTF-8 passes, but control characters
// (C0, DEL, C1) and bytes that are not UTF-8 become '?', so a file or server name
// in a log line cannot move the cursor, recolour or retitle the user's terminal.
std::string TerminalSafe(const std::string& line);

}  // namespace plat::posix
