// File services on Win32: the "A" functions with paths in the system code page, or
// the "W" functions with UTF-8 paths (name_encoding.h), through file_calls.h.
#include <functional>
#include <vector>

#include "../ascii_case.h"
#include "../files.h"
#include "../temp_files.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "file_calls.h"

namespace plat {
namespace {

DWORD Attributes(const std::string& path) {
  return win::GetAttributes(path);
}

// With FILE_APPEND_DATA and no general write access the system puts each write at the end of the
// file, so no seek is needed. Others may read meanwhile but not write. Empty text skips the loop
// and leaves just the opened or created file; a failure midway leaves the part already written.
bool WriteFileText(const std::string& path, const std::string& text, DWORD disposition, bool append) {
  HANDLE h = win::CreateFileAt(path, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                               disposition, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // Blocks of at most 1 MiB: 2.5 MiB goes out as 1, 1 and 0.5 when each write is complete. A
    // shorter write just advances `p` by what was taken.
    DWORD chunk = left > 0x100000 ? 0x100000 : static_cast<DWORD>(left), done = 0;
    if (!WriteFile(h, p, chunk, &done, nullptr) || done == 0) {
      ok = false;
      break;
    }
    p += done;
    left -= done;
  }
  if (!CloseHandle(h)) ok = false;
  return ok;
}

}  // namespace

std::string HostExePath() { return win::ModuleFileName(); }

std::string GetCurrentDir() { return win::CurrentDirectory(); }

bool SetCurrentDir(const std::string& dir) { return !dir.empty() && win::SetCurrentDirectoryAt(dir); }

bool FileExists(const std::string& path) {
  // The failure value has the directory bit set too, so it must be ruled out before that bit means
  // anything; DirectoryExists relies on the same order.
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const std::string& path) { return !path.empty() && win::DeleteFileAt(path); }

bool CreateEmptyFile(const std::string& path) {
  return WriteFileText(path, std::string(), CREATE_ALWAYS, false);
}

bool CopyFileNoReplace(const std::string& from, const std::string& to) {
  return win::CopyFileAt(from, to, true);
}

// On another volume the move becomes a copy followed by a delete, so it is not one single step
// there.
bool RenameFileReplace(const std::string& from, const std::string& to) {
  return win::MoveFileAt(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
}

bool RenameNoReplace(const std::string& from, const std::string& to, bool& cross_volume) {
  cross_volume = false;
  if (from.empty() || to.empty()) return false;
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused; without
  // MOVEFILE_COPY_ALLOWED another volume is refused instead of copied.
  if (win::MoveFileAt(from, to, 0)) return true;
  // Must directly follow the failed move, before another call changes the error code. A name that
  // could not be converted left ERROR_INVALID_NAME, so `cross_volume` stays false for it.
  if (GetLastError() == ERROR_NOT_SAME_DEVICE) cross_volume = true;
  return false;
}

// OPEN_ALWAYS creates a missing file and keeps the content of an existing one, where WriteText
// empties it.
bool AppendText(const std::string& path, const std::string& text) {
  return WriteFileText(path, text, OPEN_ALWAYS, true);
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteFileText(path, text, CREATE_ALWAYS, false);
}

namespace {

// Calls visit(entry) for every entry that the search of folder `dir` finds.
void ForEachEntry(const std::string& dir, const std::function<void(const win::FoundEntry&)>& visit) {
  // An empty `dir` gives "*.*" alone and so searches the current folder; "C:\in" gives
  // "C:\in\*.*". On Windows that pattern also finds names without a dot.
  std::string pattern = dir;
  if (!pattern.empty() && !IsPathSeparator(pattern.back())) pattern += '\\';
  pattern += "*.*";
  win::FindEntries(pattern, visit);
}

}  // namespace

// A folder that cannot be searched gives an empty list, just like one without matching files.
std::vector<FileEntry> ListPlainFiles(const std::string& dir) {
  std::vector<FileEntry> out;
  // Ordinary, read-only and archive files: folders, hidden and system files (and
  // the volume label) are left out; other attributes do not matter.
  const DWORD excluded = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x8;
  ForEachEntry(dir, [&](const win::FoundEntry& e) {
    if (e.attributes & excluded) return;
    out.push_back({e.name, e.size});
  });
  return out;
}

bool GetFileStamp(const std::string& path, FileStamp& out) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (path.empty() || !win::GetAttributesEx(path, d) ||
      (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  out.size = win::Join64(d.nFileSizeHigh, d.nFileSizeLow);
  out.lastWrite = win::TicksOf(d.ftLastWriteTime);  // FILETIME units of 100 ns
  return true;
}

std::vector<std::string> ListFileNamesWithPrefix(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  ForEachEntry(dir, [&](const win::FoundEntry& e) {
    if (e.attributes & (FILE_ATTRIBUTE_DIRECTORY | 0x400 /* reparse point */)) return;
    // Compares bytes, so case matters, unlike in the file system. A name shorter than the prefix
    // does not match, and an empty prefix matches every name.
    if (e.name.compare(0, prefix.size(), prefix) == 0) out.push_back(e.name);
  });
  return out;
}

bool MarkHidden(const std::string& path) {
  DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is dropped before another bit joins it:
  // 0x80 becomes 0 and then 0x02.
  if (a == FILE_ATTRIBUTE_NORMAL) a = 0;
  return win::SetAttributes(path, a | FILE_ATTRIBUTE_HIDDEN);
}

bool MarkVisible(const std::string& path) {
  DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // A file that is already visible counts as success without a write.
  if (!(a & FILE_ATTRIBUTE_HIDDEN)) return true;
  a &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
  // Zero would ask the system to leave the attributes as they are, so the file would stay hidden.
  // A file with only the hidden bit goes from 0x02 to 0 to 0x80, while 0x22 becomes 0x20 and needs
  // no such step.
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return win::SetAttributes(path, a);
}

bool IsSystemProgramFolder(const std::string& folder) {
  const std::string upper = AsciiUpper(folder);
  return upper.find("\\PROGRAM FILES") != std::string::npos ||
         upper.find("\\WINDOWS\\") != std::string::npos;
}

}  // namespace plat
