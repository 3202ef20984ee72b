// File services on POSIX. Every path goes through NativePath first, so "\" in a
// configuration works as a folder separator.
// 64-bit offsets and sizes on 32-bit systems as well.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64  // NOLINT(bugprone-reserved-identifier): the C library's own switch
#endif
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#include "../files.h"
#include "../temp_files.h"

namespace plat {
namespace {

int OpenRetry(const std::string& path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFileText(const std::string& path, const std::string& text, int flags) {
  int fd = OpenRetry(NativePath(path), flags);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text.data(), text.size());
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

std::string HostExePath() {
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string GetCurrentDir() {
  std::vector<char> buf(PATH_MAX + 1);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

bool SetCurrentDir(const std::string& dir) {
  if (dir.empty()) return false;
  return chdir(NativePath(dir).c_str()) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  if (path.empty()) return false;
  return unlink(NativePath(path).c_str()) == 0;
}

bool CreateEmptyFile(const std::string& path) {
  return WriteFileText(path, std::string(), O_WRONLY | O_CREAT | O_TRUNC);
}

bool CopyFileNoReplace(const std::string& from, const std::string& to) {
  const std::string src_path = NativePath(from), dst_path = NativePath(to);
  int src = OpenRetry(src_path, O_RDONLY);
  if (src < 0) return false;
  struct stat st;
  if (fstat(src, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(src);
    return false;
  }
  // O_EXCL: an existing target (or a link in its place) is never touched.
  int dst = OpenRetry(dst_path, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 0777);
  if (dst < 0) {
    close(src);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(src, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(dst, buf.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  close(src);
  if (close(dst) != 0) ok = false;
  if (!ok) unlink(dst_path.c_str());  // never leave a partial copy behind
  return ok;
}

bool RenameFileReplace(const std::string& from, const std::string& to) {
  return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to, bool& cross_volume) {
  cross_volume = false;
  const std::string src = NativePath(from), dst = NativePath(to);
  if (src.empty() || dst.empty()) return false;
#if defined(SYS_renameat2)
  // RENAME_NOREPLACE (1): the kernel refuses an existing target in the same step.
  if (syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), 1u) == 0) return true;
  if (errno == EXDEV) {
    cross_volume = true;
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EPERM) return false;
#endif
  // A file system without that flag: a new link fails on an existing target too.
  if (link(src.c_str(), dst.c_str()) != 0) {
    if (errno == EXDEV) cross_volume = true;
    return false;
  }
  if (unlink(src.c_str()) != 0) {
    unlink(dst.c_str());
    return false;
  }
  return true;
}

bool AppendText(const std::string& path, const std::string& text) {
  return WriteFileText(path, text, O_WRONLY | O_CREAT | O_APPEND);
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteFileText(path, text, O_WRONLY | O_CREAT | O_TRUNC);
}

namespace {

// Calls visit(path, name) for every entry of folder `dir` ("." when empty).
template <typename Visit>
void ForEachEntry(const std::string& dir, Visit visit) {
  std::string folder = NativePath(dir);
  if (folder.empty()) folder = ".";
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  if (folder.back() != '/') folder += '/';
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    visit(folder + name, name);
  }
  closedir(d);
}

}  // namespace

std::vector<FileEntry> ListPlainFiles(const std::string& dir) {
  std::vector<FileEntry> out;
  ForEachEntry(dir, [&](const std::string& path, const std::string& name) {
    if (name.empty() || name[0] == '.') return;  // hidden, and "." / ".."
    struct stat st;
    // stat follows links: a link to a regular file counts, one to a folder does not.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    out.push_back({name, static_cast<std::int64_t>(st.st_size)});
  });
  return out;
}

bool GetFileStamp(const std::string& path, FileStamp& out) {
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.size = static_cast<std::int64_t>(st.st_size);
  // Nanoseconds, as the file system keeps them: a write within the same second
  // still shows.
  out.lastWrite = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

std::vector<std::string> ListFileNamesWithPrefix(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  ForEachEntry(dir, [&](const std::string& path, const std::string& name) {
    if (name.compare(0, prefix.size(), prefix) != 0 || name == "." || name == "..") return;
    struct stat st;
    // Not followed: a link is no file of ours.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    out.push_back(name);
  });
  return out;
}

bool MarkHidden(const std::string& path) { return FileExists(path); }

bool MarkVisible(const std::string& path) { return FileExists(path); }

bool IsSystemProgramFolder(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  for (const char* system :
       {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"})
    if (f == system) return true;
  return false;
}

}  // namespace plat
