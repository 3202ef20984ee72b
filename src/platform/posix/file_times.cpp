// File times on POSIX: st_mtim and utimensat.
#include <fcntl.h>
#include <sys/stat.h>

#include "../file_times.h"
#include "../files.h"

namespace plat {

bool GetFileTimeUtc(const std::string& path, std::int64_t& seconds) {
  struct stat st;
  if (path.empty() || stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // tv_nsec is never negative, so tv_sec is already the whole second toward the past.
  seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return true;
}

bool SetFileTimeUtc(const std::string& path, std::int64_t seconds) {
  struct stat st;
  const std::string native = NativePath(path);
  if (path.empty() || stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  if (static_cast<std::int64_t>(times[1].tv_sec) != seconds) return false;  // beyond time_t
  return utimensat(AT_FDCWD, native.c_str(), times, 0) == 0;
}

}  // namespace plat
