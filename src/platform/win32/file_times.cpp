// File times on Win32: the last-write FILETIME (100 ns units since 1601-01-01 UTC),
// through the ANSI or wide file functions as the job's names are (file_calls.h).
#include "../file_times.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "file_calls.h"

namespace plat {
namespace {

// 1601-01-01 to 1970-01-01, in seconds.
constexpr std::int64_t kEpochDelta = 11644473600LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

}  // namespace

bool GetFileTimeUtc(const std::string& path, std::int64_t& seconds) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!win::GetAttributesEx(path, d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  const std::uint64_t ticks = static_cast<std::uint64_t>(win::TicksOf(d.ftLastWriteTime));
  seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDelta;
  return true;
}

bool SetFileTimeUtc(const std::string& path, std::int64_t seconds) {
  if (path.empty() || seconds < -kEpochDelta) return false;
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + kEpochDelta) * kTicksPerSecond;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // Only the attributes are written: others may keep the file open, even for writing.
  HANDLE h = win::CreateFileAt(path, FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
  return CloseHandle(h) != 0 && ok;
}

}  // namespace plat
