// The job lock on POSIX: an fcntl write lock over the whole file. The kernel drops
// it when the descriptor closes, so also when the process dies; fcntl locks work
// on NFS too, where flock may not.
#include "platform/job_lock.h"
#include "platform/job_lock_note.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace plat {
namespace {

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { close(fd_); }

 private:
  int fd_;
};

std::string HolderText() {
  char stamp[32] = "";
  const time_t now = time(nullptr);
  struct tm utc {};
  if (gmtime_r(&now, &utc)) strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return detail::LockHolderNote(stamp, static_cast<unsigned long>(getpid()));
}

std::string ReadSmall(int fd) {
  char buf[detail::kLockNoteRoom];
  const ssize_t n = pread(fd, buf, sizeof buf, 0);
  return detail::LockNoteRead(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

FileLockResult TryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock,
                           std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    text = strerror(errno);
    return FileLockResult::kFailed;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &fl) != 0) {
    const int err = errno;
    if (err == EACCES || err == EAGAIN) {
      text = ReadSmall(fd);
      close(fd);
      return FileLockResult::kHeld;
    }
    text = strerror(err);
    close(fd);
    return FileLockResult::kFailed;
  }
  // The holder's note is for whoever finds the lock taken; losing it loses nothing.
  const std::string note = HolderText() + "\n";
  if (ftruncate(fd, 0) == 0) {
    const ssize_t w = pwrite(fd, note.data(), note.size(), 0);
    (void)w;
  }
  lock = std::make_unique<PosixFileLock>(fd);
  return FileLockResult::kTaken;
}

}  // namespace plat
