// TFileStream on Win32: CreateFileA with the class library's share modes.
#include "../exceptions.h"
#include "../streams.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "win_api.h"

// Position and size are kept here so the per-block Position()/Size() of a transfer
// cost no SetFilePointerEx/GetFileSizeEx. -1: not known, ask the system.
struct TFileStream::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool failed = false;    // a write went wrong: Close reports it
  bool readOnly = false;  // only then is the size kept: nothing of ours changes it
  std::int64_t pos = 0;   // a fresh handle starts at 0
  std::int64_t size = -1;
};

namespace {

constexpr unsigned kCreateMask = 0xFF00;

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
  const bool create = (mode & kCreateMask) == kCreateMask;
  if (create) {
    // A file being created is the creator's alone unless a share mode says otherwise.
    impl_->h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, ShareOf(mode, 0), nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (impl_->h == INVALID_HANDLE_VALUE) throw EFCreateError("Cannot create file " + name);
    return;
  }
  DWORD access = GENERIC_READ;
  if ((mode & 3) == 1) access = GENERIC_WRITE;
  if ((mode & 3) == 2) access = GENERIC_READ | GENERIC_WRITE;
  impl_->h = CreateFileA(name.c_str(), access, ShareOf(mode, FILE_SHARE_READ | FILE_SHARE_WRITE), nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (impl_->h == INVALID_HANDLE_VALUE) throw EFOpenError("Cannot open file " + name);
  impl_->readOnly = access == GENERIC_READ;
}

TFileStream::~TFileStream() { Close(); }

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (impl_->h == INVALID_HANDLE_VALUE || count <= 0) return 0;
  char* p = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t left = count - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), n = 0;
    // A failing read must not look like the end of the file.
    if (!ReadFile(impl_->h, p + done, chunk, &n, nullptr)) {
      impl_->pos = -1;  // the handle's pointer is not sure any more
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
  if (impl_->h == INVALID_HANDLE_VALUE || count <= 0) return 0;
  const char* p = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t left = count - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), n = 0;
    if (!WriteFile(impl_->h, p + done, chunk, &n, nullptr) || n == 0) {
      impl_->failed = true;
      break;
    }
    done += n;
  }
  if (impl_->pos >= 0) impl_->pos += done;
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  if (impl_->h == INVALID_HANDLE_VALUE) return -1;
  // Position(): the pointer we keep is the handle's.
  if (origin == TSeekOrigin::soCurrent && offset == 0 && impl_->pos >= 0) return impl_->pos;
  DWORD method = FILE_BEGIN;
  if (origin == TSeekOrigin::soCurrent) method = FILE_CURRENT;
  if (origin == TSeekOrigin::soEnd) method = FILE_END;
  LARGE_INTEGER dist, now;
  dist.QuadPart = offset;
  if (!SetFilePointerEx(impl_->h, dist, &now, method)) {
    impl_->pos = -1;
    return -1;
  }
  impl_->pos = now.QuadPart;
  return impl_->pos;
}

std::int64_t TFileStream::Size() {
  if (impl_->h == INVALID_HANDLE_VALUE) return -1;
  if (impl_->readOnly && impl_->size >= 0) return impl_->size;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(impl_->h, &size)) return -1;
  if (impl_->readOnly) impl_->size = size.QuadPart;
  return size.QuadPart;
}

bool TFileStream::Close() {
  if (impl_->h == INVALID_HANDLE_VALUE) return !impl_->failed;
  const BOOL ok = CloseHandle(impl_->h);
  impl_->h = INVALID_HANDLE_VALUE;
  if (!ok) impl_->failed = true;
  return !impl_->failed;
}
