// TFileStream on Win32: CreateFile (ANSI or wide, file_calls.h) with the class
// library's share modes.
#include "../exceptions.h"
#include "../file_stream_kept.h"
#include "../file_write_failure.h"
#include "../files.h"
#include "../streams.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "file_calls.h"

struct TFileStream::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool failed = false;  // a write went wrong: Close reports it
  DWORD write_error = 0;                // why the last write moved less than asked
  plat::detail::KeptFilePosition kept;  // spares the per-block SetFilePointerEx/GetFileSizeEx
};

namespace {

// The high byte of the mode selects creation: 0xFF creates or empties a file, 0xFE makes a new
// one. The share bits below still count, so 0xFF20 creates a file that others may read.
constexpr unsigned kCreateMask = 0xFF00;
constexpr unsigned kCreateTemp = 0xFE00;

// Only bits 4 to 7 are looked at. With none set, or a value not listed, the caller's fallback
// decides: no sharing for a created file, reading and writing for an opened one.
DWORD ShareOf(unsigned mode, DWORD fallback) {
  switch (mode & 0xF0) {
    case 0x10: return 0;                                   // fmShareExclusive
    case 0x20: return FILE_SHARE_READ;                     // fmShareDenyWrite
    case 0x30: return FILE_SHARE_WRITE;                    // fmShareDenyRead
    case 0x40: return FILE_SHARE_READ | FILE_SHARE_WRITE;  // fmShareDenyNone
    default: return fallback;
  }
}

}  // namespace

TFileStream::TFileStream(const std::string& name, unsigned mode) : impl_(new Impl), name_(name) {
  if ((mode & kCreateMask) == kCreateTemp) {
    // CREATE_NEW fails when the name exists, so this branch cannot empty or take over another's
    // file.
    impl_->h = plat::win::CreateFileAt(name, GENERIC_READ | GENERIC_WRITE, ShareOf(mode, 0),
                                       CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
    if (impl_->h == INVALID_HANDLE_VALUE) throw EFCreateError("Cannot create file " + name);
    return;
  }
  const bool create = (mode & kCreateMask) == kCreateMask;
  if (create) {
    // A file being created is the creator's alone unless a share mode says otherwise.
    impl_->h = plat::win::CreateFileAt(name, GENERIC_READ | GENERIC_WRITE, ShareOf(mode, 0),
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (impl_->h == INVALID_HANDLE_VALUE) throw EFCreateError("Cannot create file " + name);
    return;
  }
  // The two lowest bits choose the access: 0 reads, 1 writes, 2 does both, and 3 falls back to
  // reading.
  DWORD access = GENERIC_READ;
  if ((mode & 3) == 1) access = GENERIC_WRITE;
  if ((mode & 3) == 2) access = GENERIC_READ | GENERIC_WRITE;
  impl_->h = plat::win::CreateFileAt(name, access, ShareOf(mode, FILE_SHARE_READ | FILE_SHARE_WRITE),
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (impl_->h == INVALID_HANDLE_VALUE) throw EFOpenError("Cannot open file " + name);
  impl_->kept.readOnly = access == GENERIC_READ;
}

TFileStream::~TFileStream() { Close(); }

// Loops until `count` bytes are there or the file ends, so a short result means the end was
// reached. Each request is capped at 1 GiB because ReadFile takes a 32-bit length: 2.5 GiB takes
// at least three calls.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (impl_->h == INVALID_HANDLE_VALUE || count <= 0) return 0;
  char* p = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t left = count - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), n = 0;
    // A failing read must not look like the end of the file.
    if (!ReadFile(impl_->h, p + done, chunk, &n, nullptr)) {
      // Earlier chunks may have moved the file pointer, and the throw skips the kept.Read below,
      // so the kept position is dropped first.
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
  if (impl_->h == INVALID_HANDLE_VALUE || count <= 0) return 0;
  const char* p = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t left = count - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), n = 0;
    if (!WriteFile(impl_->h, p + done, chunk, &n, nullptr) || n == 0) {
      impl_->failed = true;
      impl_->write_error =
          n == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
      break;
    }
    done += n;
  }
  impl_->kept.Advanced(done);
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (impl_->h == INVALID_HANDLE_VALUE) return -1;
  std::int64_t at = 0;
  // When the kept position can answer, no system call is made.
  if (impl_->kept.Tell(origin, offset, at)) return at;
  DWORD method = FILE_BEGIN;
  if (origin == TSeekOrigin::soCurrent) method = FILE_CURRENT;
  if (origin == TSeekOrigin::soEnd) method = FILE_END;
  LARGE_INTEGER dist, now;
  dist.QuadPart = offset;
  // A failed move is passed on as -1, so the kept position hears of it as well as the caller.
  return impl_->kept.Sought(SetFilePointerEx(impl_->h, dist, &now, method) ? now.QuadPart : -1);
}

std::int64_t TFileStream::Size() {
  if (impl_->h == INVALID_HANDLE_VALUE) return -1;
  std::int64_t known = 0;
  if (impl_->kept.KnownSize(known)) return known;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(impl_->h, &size)) return -1;
  return impl_->kept.SizeAsked(size.QuadPart);
}

std::string TFileStream::WriteFailure() const {
  const DWORD e = impl_->write_error;
  if (e == 0) return std::string();
  const bool full = e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL;
  return plat::detail::WriteFailureText(name_, full,
                                        full ? std::string() : plat::win::SystemErrorText(e));
}

// May be called again: the handle is reset after the first close, and later calls repeat the same
// verdict. The destructor ignores the result, so a writer who needs to know must call Close
// itself.
bool TFileStream::Close() {
  if (impl_->h == INVALID_HANDLE_VALUE) return !impl_->failed;
  const BOOL ok = CloseHandle(impl_->h);
  impl_->h = INVALID_HANDLE_VALUE;
  if (!ok) impl_->failed = true;
  return !impl_->failed;
}

bool TFileStream::Stamp(plat::FileStamp& out) const {
  // Size and time of the handle's file alone: GetFileInformationByHandle also asks
  // for the volume's serial number, which Wine answers through its mount manager
  // (a round trip to another process, twice per uploaded file).
  LARGE_INTEGER size;
  FILETIME written;
  if (impl_->h == INVALID_HANDLE_VALUE || !GetFileSizeEx(impl_->h, &size) ||
      !GetFileTime(impl_->h, nullptr, nullptr, &written))
    return false;
  out.size = static_cast<std::int64_t>(size.QuadPart);
  out.lastWrite = plat::win::TicksOf(written);
  return true;
}
