// An exclusive lock tied to a file, held by this process: taken without waiting,
// released when its holder is destroyed or, whatever happens to the process, by
// the system when the process ends (POSIX: fcntl record lock; Windows: the file
// open without write sharing). Two runs of one job that start together see it.
#pragma once
#include <memory>
#include <string>

namespace plat {

class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class FileLockResult {
  kTaken,   // this process holds the lock now
  kHeld,    // another process holds it
  kFailed,  // the lock file could not be opened or locked
};

// Takes the lock of `path` (the file is created when missing and kept). kTaken:
// `lock` holds it, and the file says when this process took it and its id.
// kHeld: `text` is what the holder wrote ("started 2027-01-04T07:50:00Z, process
// 4711", empty when unknown). kFailed: `text` is the system's reason.
FileLockResult TryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock,
                           std::string& text);

}  // namespace plat
