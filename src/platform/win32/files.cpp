// File services on Win32 (the "A" functions, paths in the system code page).
#include <vector>

#include "../files.h"
#include "../temp_files.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "win_api.h"

namespace plat {
namespace {

DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
}

bool WriteFileText(const std::string& path, const std::string& text, DWORD disposition, bool append) {
  HANDLE h = CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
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

std::string HostExePath() {
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

std::string GetCurrentDir() {
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return std::string();
  std::vector<char> buf(n + 1);
  n = GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data());
  return std::string(buf.data(), n < buf.size() ? n : 0);
}

bool SetCurrentDir(const std::string& dir) {
  return !dir.empty() && SetCurrentDirectoryA(dir.c_str()) != 0;
}

bool FileExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const std::string& path) { return !path.empty() && DeleteFileA(path.c_str()) != 0; }

bool CreateEmptyFile(const std::string& path) {
  return WriteFileText(path, std::string(), CREATE_ALWAYS, false);
}

bool CopyFileNoReplace(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), TRUE) != 0;
}

bool RenameFileReplace(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to, bool& cross_volume) {
  cross_volume = false;
  if (from.empty() || to.empty()) return false;
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused; without
  // MOVEFILE_COPY_ALLOWED another volume is refused instead of copied.
  if (MoveFileExA(from.c_str(), to.c_str(), 0)) return true;
  if (GetLastError() == ERROR_NOT_SAME_DEVICE) cross_volume = true;
  return false;
}

bool AppendText(const std::string& path, const std::string& text) {
  return WriteFileText(path, text, OPEN_ALWAYS, true);
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteFileText(path, text, CREATE_ALWAYS, false);
}

namespace {

// Calls visit(data) for every entry that the search of folder `dir` finds.
template <typename Visit>
void ForEachEntry(const std::string& dir, Visit visit) {
  std::string pattern = dir;
  if (!pattern.empty() && !IsPathSeparator(pattern.back())) pattern += '\\';
  pattern += "*.*";
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    visit(fd);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

}  // namespace

std::vector<FileEntry> ListPlainFiles(const std::string& dir) {
  std::vector<FileEntry> out;
  // Ordinary, read-only and archive files: folders, hidden and system files (and
  // the volume label) are left out; other attributes do not matter.
  const DWORD excluded = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x8;
  ForEachEntry(dir, [&](const WIN32_FIND_DATAA& fd) {
    if (fd.dwFileAttributes & excluded) return;
    const std::int64_t size =
        (static_cast<std::int64_t>(fd.nFileSizeHigh) << 32) | static_cast<std::int64_t>(fd.nFileSizeLow);
    out.push_back({fd.cFileName, size});
  });
  return out;
}

bool GetFileStamp(const std::string& path, FileStamp& out) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d) ||
      (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) |
                                       d.nFileSizeLow);
  // FILETIME units of 100 ns.
  out.lastWrite = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) |
      d.ftLastWriteTime.dwLowDateTime);
  return true;
}

std::vector<std::string> ListFileNamesWithPrefix(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  ForEachEntry(dir, [&](const WIN32_FIND_DATAA& fd) {
    if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | 0x400 /* reparse point */)) return;
    const std::string name = fd.cFileName;
    if (name.compare(0, prefix.size(), prefix) == 0) out.push_back(name);
  });
  return out;
}

bool MarkHidden(const std::string& path) {
  DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (a == FILE_ATTRIBUTE_NORMAL) a = 0;
  return SetFileAttributesA(path.c_str(), a | FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool MarkVisible(const std::string& path) {
  DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (!(a & FILE_ATTRIBUTE_HIDDEN)) return true;
  a &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesA(path.c_str(), a) != 0;
}

}  // namespace plat
