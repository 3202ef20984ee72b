// What the local file system makes of names and path texts: which characters
// separate the parts of a configuration path, which names a download may create
// in the local folder, how the file system compares two names, and how a path
// given relative to a configured folder is resolved from that folder's text.
//
// One interface, two rule sets (posix/local_names.cpp, win32/local_names.cpp):
//  - Windows: "\" and the drive colon separate configuration paths ("/" as well in
//    the file services); names are compared without regard to letter case; device
//    names ("CON", "NUL.txt", "COM1"...), the characters < > : " / \ | ? *, control
//    characters and a trailing dot or blank cannot be stored; a name is limited to
//    255 characters and a full path to MAX_PATH - 1.
//  - POSIX: "\" (INI files written for Windows) and "/" separate; names are
//    compared byte for byte; a name longer than the folder's NAME_MAX cannot be
//    stored.
#pragma once
#include <string>

namespace plat {

// A separator of a configuration path argument (file-name and folder parts of the
// INI file name): Windows "\" and ":", POSIX "\" and "/".
bool IsConfigSeparator(char c);

// Windows: a name that the system opens as a device in every folder ("NUL",
// "com1.txt", "LPT3 .log", "CONIN$"...). POSIX: always false.
bool IsDeviceName(const std::string& name);

// True when a file of exactly this name (no folder part) can be created in
// `folder` (empty: the working directory) and found again under the same name.
// Names with a separator, "." and ".." are never storable here.
bool CanStoreFileName(const std::string& folder, const std::string& name);

// False for a name that no local file can have exactly, whatever the folder: on
// Windows with UTF-8 names (file names are UTF-16 there), one that is not valid
// UTF-8. POSIX names are bytes, and the code page takes every byte: true.
bool NameHasLocalForm(const std::string& name);

// The text under which the local file system tells names apart: two names with the
// same key name one file. Windows: upper-cased; POSIX: the name itself.
std::string LocalNameKey(const std::string& name);

// `path` made absolute by its text: a relative path is joined to `base` (itself
// made absolute from the working directory when relative), then "." and ".."
// parts are folded away textually, so ".." of a folder reached through a symbolic
// link is the folder that holds the link, as written, never the link target's
// parent. "\" counts as a separator on both systems. An absolute `path` is only
// folded.
std::string ResolvePathByText(const std::string& base, const std::string& path);

}  // namespace plat
