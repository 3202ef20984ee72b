// The system-specific file set-up of the job tests: Windows file attributes and
// POSIX named pipes, kept out of the test sources so that no system header's
// macros meet the project's own names there.
#include "job_test_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace jobtest {

#if defined(_WIN32)
bool MarkHidden(const std::string& path) {
  return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
}
bool MarkSystem(const std::string& path) {
  return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_SYSTEM) != 0;
}
bool MakeFifo(const std::string&) { return false; }
#else
bool MarkHidden(const std::string&) { return false; }
bool MarkSystem(const std::string&) { return false; }
bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }
#endif

}  // namespace jobtest
