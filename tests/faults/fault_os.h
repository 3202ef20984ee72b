// System-specific means of the local fault tests: a file-size limit that makes
// writes fail as a full disk does, and files that cannot be read.
#pragma once
#include <string>

namespace faults {

// POSIX: lowers this process's file-size limit to `bytes` (writes beyond it fail
// with EFBIG instead of raising SIGXFSZ) until the guard goes. Windows: no limit
// (Active() is false).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Active() const { return active_; }

 private:
  bool active_ = false;
  unsigned long long old_soft_ = 0;
};

// Windows: holds the file open with no sharing, so no other opener may read it.
// POSIX: takes every permission away, which stops readers other than root.
// Held() is false when neither works here (POSIX as root).
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::string& path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  bool Held() const { return held_; }

 private:
  std::string path_;
  bool held_ = false;
  // The open handle that keeps the file unreadable (Win32 only).
  [[maybe_unused]] void* handle_ = nullptr;
};

// Appends `bytes` to the file as another program would, bypassing this process's
// own opens: POSIX writes it directly (nothing there stops a writer); under Wine a
// Linux process does it (Wine's share modes hold only among Windows programs).
// Returns once the bytes are in the file; false when that could not be done.
bool AppendAsAnotherProgram(const std::string& path, const std::string& bytes);

// POSIX: true when this process runs as root, whom permissions do not stop.
bool RunsAsRoot();
// POSIX: makes the user "nobody" own the file or folder. False elsewhere.
bool GiveToNobody(const std::string& path);
// POSIX, as root: runs `program` with `arg` as the user "nobody" (setpriv) and
// gives its exit code, or -1 when it could not be run.
int RunAsNobody(const std::string& program, const std::string& arg);

}  // namespace faults
