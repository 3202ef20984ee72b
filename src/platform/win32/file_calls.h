// The kernel's file functions as the Win32 backend calls them: the "A" functions
// with paths in the system code page, or -- while Utf8FileNames() is on -- the "W"
// functions with the paths converted from UTF-8 (and names given back converted to
// UTF-8). A path that is not valid UTF-8 then fails the call as a missing file
// would. Include after the platform headers (win_api.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "win_api.h"

namespace plat {
namespace win {

// The system's text for an error code, without the closing full stop and line end
// ("error N" when it has none).
std::string SystemErrorText(DWORD code);

// UTF-8 to UTF-16, refusing invalid UTF-8; and back (false for a name that does
// not convert exactly, such as one with an unpaired surrogate).
bool Utf8ToWide(const std::string& text, std::wstring& out);
bool WideToUtf8(const wchar_t* text, std::size_t length, std::string& out);

// A 64-bit number the system gives in two halves: a file's size, FILETIME's
// 100-ns ticks.
inline std::int64_t Join64(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}
inline std::int64_t TicksOf(const FILETIME& t) { return Join64(t.dwHighDateTime, t.dwLowDateTime); }

DWORD GetAttributes(const std::string& path);
bool GetAttributesEx(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& out);
bool SetAttributes(const std::string& path, DWORD attributes);
HANDLE CreateFileAt(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                    DWORD attributes);
bool DeleteFileAt(const std::string& path);
bool CopyFileAt(const std::string& from, const std::string& to, bool fail_if_exists);
bool MoveFileAt(const std::string& from, const std::string& to, DWORD flags);
bool SetCurrentDirectoryAt(const std::string& dir);
// Empty when the system gives none.
std::string CurrentDirectory();
std::string ModuleFileName();
// The full path of `path` by its text (GetFullPathName); empty on failure.
std::string FullPathName(const std::string& path);
// The name upper-cased as the file system compares names.
std::string UpperName(const std::string& name);
// Length of a name or path in the units the file system counts (characters of
// the code page, or UTF-16 units); -1 when it cannot be converted.
long NameUnits(const std::string& text);

// One entry of a folder search.
struct FoundEntry {
  std::string name;
  DWORD attributes = 0;
  std::int64_t size = 0;
};
// Calls `visit` for every entry that the search pattern finds, in the system's
// order. Names that cannot be given exactly in UTF-8 are passed over.
void FindEntries(const std::string& pattern, const std::function<void(const FoundEntry&)>& visit);

}  // namespace win
}  // namespace plat
