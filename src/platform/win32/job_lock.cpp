// The job lock on Windows: the lock file open for writing without write sharing.
// Another process can still read it (the holder's note), but not open it for
// writing until the handle closes, which the system does when the process ends.
#include "platform/job_lock.h"
#include "platform/job_lock_note.h"

#include "file_calls.h"
#include "win_api.h"

namespace plat {
namespace {

class Win32FileLock final : public FileLock {
 public:
  explicit Win32FileLock(HANDLE h) : h_(h) {}
  ~Win32FileLock() override { CloseHandle(h_); }

 private:
  HANDLE h_;
};

std::string HolderText() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  char stamp[32];
  wsprintfA(stamp, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
            t.wSecond);
  return detail::LockHolderNote(stamp, GetCurrentProcessId());
}

std::string ReadHolder(const std::string& path) {
  HANDLE h =
      win::CreateFileAt(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  char buf[detail::kLockNoteRoom];
  DWORD n = 0;
  if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) n = 0;
  CloseHandle(h);
  return detail::LockNoteRead(buf, n);
}

}  // namespace

FileLockResult TryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock,
                           std::string& text) {
  text.clear();
  // As every file call of the job: the wide call while names are UTF-8.
  HANDLE h = win::CreateFileAt(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) {
      text = ReadHolder(path);
      return FileLockResult::kHeld;
    }
    text = win::SystemErrorText(err);
    return FileLockResult::kFailed;
  }
  const std::string note = HolderText() + "\r\n";
  DWORD written = 0;
  if (SetEndOfFile(h))
    WriteFile(h, note.data(), static_cast<DWORD>(note.size()), &written, nullptr);
  lock = std::make_unique<Win32FileLock>(h);
  return FileLockResult::kTaken;
}

}  // namespace plat
