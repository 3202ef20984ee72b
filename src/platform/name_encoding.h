// How the job's file names are written: in the system's code page (the default),
// or as UTF-8 (key Utf8, names on the wire in UTF-8). With UTF-8 names the Windows
// backend passes every path through the wide-character file functions, converting
// UTF-8 to UTF-16 and back, so that a name beyond the ANSI code page is stored and
// found under its exact name; a path that is not valid UTF-8 names no file then.
// POSIX names are bytes either way.
//
// The setting holds for the whole process, from SetUtf8FileNames until it is
// changed again: the job turns it on after reading its configuration and off at
// its end, and the paths it already holds are converted with SystemToUtf8.
#pragma once
#include <string>

namespace plat {

void SetUtf8FileNames(bool on);
bool Utf8FileNames();

// A text of the system's code page (an INI value, a path the system gave in the
// code page) as UTF-8. POSIX: unchanged.
std::string SystemToUtf8(const std::string& text);

// A path of the job for a library that opens files through the C runtime's
// narrow calls (libssh2's key and known_hosts files), which take the system's
// code page: while UTF-8 names are on, converted back to it. Unchanged otherwise,
// on POSIX, and where the code page cannot hold the path exactly (the library
// then fails to open it, as for a missing file).
std::string SystemPathForCRuntime(const std::string& path);

}  // namespace plat
