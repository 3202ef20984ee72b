// TFileStream on POSIX: a descriptor with 64-bit offsets. The share modes of the
// class library have no POSIX counterpart and are not enforced.
// 64-bit offsets and sizes on 32-bit systems as well.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../exceptions.h"
#include "../files.h"
#include "../streams.h"

// Position and size are kept here so the per-block Position()/Size() of a transfer
// cost no lseek/fstat. -1: not known, ask the system.
struct TFileStream::Impl {
  int fd = -1;
  bool failed = false;    // a write went wrong: Close reports it
  bool readOnly = false;  // only then is the size kept: nothing of ours changes it
  std::int64_t pos = 0;   // a fresh descriptor starts at 0
  std::int64_t size = -1;
};

namespace {
constexpr unsigned kCreateMask = 0xFF00;
}

TFileStream::TFileStream(const std::string& name, unsigned mode) : impl_(new Impl), name_(name) {
  const std::string path = plat::NativePath(name);
  const bool create = (mode & kCreateMask) == kCreateMask;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 3) {
      case 1: flags |= O_WRONLY; break;
      case 2: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  impl_->readOnly = (flags & O_ACCMODE) == O_RDONLY;
  do {
    impl_->fd = open(path.c_str(), flags, 0666);
  } while (impl_->fd < 0 && errno == EINTR);
  struct stat st;
  if (impl_->fd >= 0 && fstat(impl_->fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(impl_->fd);  // a folder is not a file to stream
    impl_->fd = -1;
  }
  if (impl_->fd < 0) {
    if (create) throw EFCreateError("Cannot create file " + name);
    throw EFOpenError("Cannot open file " + name);
  }
}

TFileStream::~TFileStream() { Close(); }

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (impl_->fd < 0 || count <= 0) return 0;
  char* p = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    ssize_t n = read(impl_->fd, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // A failing read must not look like the end of the file (which would let a
    // truncated file pass for a whole one).
    if (n < 0) {
      impl_->pos = -1;  // the descriptor's offset is not sure any more
      throw EReadError("Cannot read file " + name_);
    }
    if (n == 0) break;
    done += n;
  }
  if (impl_->pos >= 0) impl_->pos += done;
  // A short read is the end of the file as it is now: a file that another program
  // changed meanwhile gets its size asked again, so the end-of-stream test of the
  // caller compares with the truth.
  if (done < count) impl_->size = -1;
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (impl_->fd < 0 || count <= 0) return 0;
  const char* p = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    ssize_t n = write(impl_->fd, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      impl_->failed = true;
      break;
    }
    done += n;
  }
  if (impl_->pos >= 0) impl_->pos += done;
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (impl_->fd < 0) return -1;
  // Position(): the offset we keep is the descriptor's.
  if (origin == TSeekOrigin::soCurrent && offset == 0 && impl_->pos >= 0) return impl_->pos;
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  const off_t r = lseek(impl_->fd, static_cast<off_t>(offset), whence);
  if (r < 0) {
    impl_->pos = -1;
    return -1;
  }
  impl_->pos = static_cast<std::int64_t>(r);
  return impl_->pos;
}

std::int64_t TFileStream::Size() {
  if (impl_->fd < 0) return -1;
  if (impl_->readOnly && impl_->size >= 0) return impl_->size;
  struct stat st;
  if (fstat(impl_->fd, &st) != 0) return -1;
  if (impl_->readOnly) impl_->size = static_cast<std::int64_t>(st.st_size);
  return static_cast<std::int64_t>(st.st_size);
}

bool TFileStream::Close() {
  if (impl_->fd < 0) return !impl_->failed;
  const int r = close(impl_->fd);
  impl_->fd = -1;
  if (r != 0) impl_->failed = true;
  return !impl_->failed;
}
