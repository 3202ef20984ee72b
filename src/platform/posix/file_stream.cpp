// TFileStream on POSIX: a descriptor with 64-bit offsets. The share modes of the
// class library have no POSIX counterpart and are not enforced.
// 64-bit offsets and sizes on 32-bit systems as well.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64  // NOLINT(bugprone-reserved-identifier): the C library's own switch
#endif
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../exceptions.h"
#include "../file_stream_kept.h"
#include "../file_write_failure.h"
#include "../files.h"
#include "../streams.h"

struct TFileStream::Impl {
  int fd = -1;
  bool failed = false;  // a write went wrong: Close reports it
  int write_errno = 0;  // why the last write moved less than asked
  plat::detail::KeptFilePosition kept;  // spares the per-block lseek/fstat
};

namespace {
constexpr unsigned kCreateMask = 0xFF00;
constexpr unsigned kCreateTemp = 0xFE00;
}

TFileStream::TFileStream(const std::string& name, unsigned mode) : impl_(new Impl), name_(name) {
  const std::string path = plat::NativePath(name);
  const bool temp = (mode & kCreateMask) == kCreateTemp;
  const bool create = temp || (mode & kCreateMask) == kCreateMask;
  int flags = O_CLOEXEC;
  if (temp) {
    flags |= O_RDWR | O_CREAT | O_EXCL;
  } else if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 3) {
      case 1: flags |= O_WRONLY; break;
      case 2: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  impl_->kept.readOnly = (flags & O_ACCMODE) == O_RDONLY;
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
      impl_->kept.Lost();
      throw EReadError("Cannot read file " + name_);
    }
    if (n == 0) break;
    done += n;
  }
  impl_->kept.Read(count, done);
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
      impl_->write_errno = n < 0 ? errno : ENOSPC;  // a write of 0 bytes: no room
      break;
    }
    done += n;
  }
  impl_->kept.Advanced(done);
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (impl_->fd < 0) return -1;
  std::int64_t at = 0;
  if (impl_->kept.Tell(origin, offset, at)) return at;
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  const off_t r = lseek(impl_->fd, static_cast<off_t>(offset), whence);
  return impl_->kept.Sought(r < 0 ? -1 : static_cast<std::int64_t>(r));
}

std::int64_t TFileStream::Size() {
  if (impl_->fd < 0) return -1;
  std::int64_t known = 0;
  if (impl_->kept.KnownSize(known)) return known;
  struct stat st;
  if (fstat(impl_->fd, &st) != 0) return -1;
  return impl_->kept.SizeAsked(static_cast<std::int64_t>(st.st_size));
}

std::string TFileStream::WriteFailure() const {
  const int e = impl_->write_errno;
  if (e == 0) return std::string();
  const bool full = e == ENOSPC || e == EDQUOT;
  return plat::detail::WriteFailureText(name_, full, full ? std::string() : strerror(e));
}

bool TFileStream::Close() {
  if (impl_->fd < 0) return !impl_->failed;
  const int r = close(impl_->fd);
  impl_->fd = -1;
  if (r != 0) impl_->failed = true;
  return !impl_->failed;
}

bool TFileStream::Stamp(plat::FileStamp& out) const {
  struct stat st;
  if (impl_->fd < 0 || fstat(impl_->fd, &st) != 0) return false;
  out.size = static_cast<std::int64_t>(st.st_size);
  out.lastWrite = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}
