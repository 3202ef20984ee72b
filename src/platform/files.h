// Paths and files: what the job needs of the kernel's file services.
//
// Path texts are 8-bit strings in the system code page. On POSIX both "/" and "\"
// separate folders, so INI files written for Windows ("..\INBOX\") work unchanged;
// the drive colon counts as a separator on Windows only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

bool IsPathSeparator(char c);           // "\" and "/" (on Windows also ":" for drives)
char PathDelimiter();                   // "\" on Windows, "/" on POSIX
std::string ExtractFileName(const std::string& path);  // after the last separator
std::string ExtractFilePath(const std::string& path);  // up to and including it
std::string ExtractFileExt(const std::string& path);   // from the last "." after it
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// A configuration path with "\" turned into the platform's separator (POSIX).
std::string NativePath(const std::string& path);
// Whether a path names its file without regard to the working folder: it begins
// with a separator ("\" or "/"), or (Windows) with a drive letter and colon.
bool IsAbsolutePath(const std::string& path);
// The file's bytes, at most `most` of them from its start; ok false (and nothing)
// when it cannot be opened.
std::string ReadWholeFile(const std::string& path, bool& ok,
                          std::size_t most = static_cast<std::size_t>(-1));
// A folder of the system's installed programs ("/usr/bin", "C:\Program Files\..."),
// where nothing of a job's may be written beside its host.
bool IsSystemProgramFolder(const std::string& folder);

std::string HostExePath();              // full path of the executable of the process
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& dir);  // false for "", missing or unenterable

bool FileExists(const std::string& path);    // an existing file; folders do not count
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& path);
bool CreateEmptyFile(const std::string& path);  // creates or empties
bool CopyFileNoReplace(const std::string& from, const std::string& to);
bool RenameFileReplace(const std::string& from, const std::string& to);
bool AppendText(const std::string& path, const std::string& text);  // open, append, close
bool WriteText(const std::string& path, const std::string& text);   // create anew

// A plain file of a folder search: ordinary, read-only and archive files only
// (no folders, hidden or system files; on POSIX: no dot names, links to folders,
// devices, pipes or sockets). Order as the system returns them.
struct FileEntry {
  std::string name;
  std::int64_t size = 0;
};
std::vector<FileEntry> ListPlainFiles(const std::string& dir);

// What shows that a file changed: its size and its last-write time (in the
// system's own units, only ever compared for equality).
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t lastWrite = 0;
  bool operator==(const FileStamp& o) const { return size == o.size && lastWrite == o.lastWrite; }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
// The stamp of the file that `path` names now; false when there is none to read.
bool GetFileStamp(const std::string& path, FileStamp& out);

// The names of every file of a folder whose name begins with `prefix`, hidden ones
// too (no folders). For the job's own hidden bookkeeping files.
std::vector<std::string> ListFileNamesWithPrefix(const std::string& dir, const std::string& prefix);

// Temporary files (hidden names that the search above never returns) are made by
// CreateHiddenTempFile (temp_files.h).
// Gives an existing file the hidden attribute (Win32); on POSIX a dot name is
// hidden already, so this only tells whether the file exists.
bool MarkHidden(const std::string& path);
// Takes the hidden attribute away again (Win32), e.g. after a hidden temporary file
// was renamed onto its final name; on POSIX only tells whether the file exists.
bool MarkVisible(const std::string& path);

}  // namespace plat
