#include "fault_os.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace faults {

#if defined(_WIN32)

FileSizeLimit::FileSizeLimit(long long) {}
FileSizeLimit::~FileSizeLimit() {}

UnreadableFile::UnreadableFile(const std::string& path) : path_(path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    handle_ = h;
    held_ = true;
  }
}

UnreadableFile::~UnreadableFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool RunsAsRoot() { return false; }
bool GiveToNobody(const std::string&) { return false; }
int RunAsNobody(const std::string&, const std::string&) { return -1; }

#else

FileSizeLimit::FileSizeLimit(long long bytes) {
  rlimit lim{};
  if (getrlimit(RLIMIT_FSIZE, &lim) != 0) return;
  old_soft_ = lim.rlim_cur;
  std::signal(SIGXFSZ, SIG_IGN);
  lim.rlim_cur = static_cast<rlim_t>(bytes);
  active_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (!active_) return;
  rlimit lim{};
  getrlimit(RLIMIT_FSIZE, &lim);
  lim.rlim_cur = static_cast<rlim_t>(old_soft_);
  setrlimit(RLIMIT_FSIZE, &lim);
}

UnreadableFile::UnreadableFile(const std::string& path) : path_(path) {
  if (chmod(path.c_str(), 0) != 0) return;
  // Root reads it anyway: then this is no unreadable file.
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    close(fd);
    chmod(path.c_str(), 0644);
    return;
  }
  held_ = true;
}

UnreadableFile::~UnreadableFile() {
  if (held_) chmod(path_.c_str(), 0644);
}

bool RunsAsRoot() { return geteuid() == 0; }

namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

bool GiveToNobody(const std::string& path) { return chown(path.c_str(), kNobody, kNoGroup) == 0; }

int RunAsNobody(const std::string& program, const std::string& arg) {
  const std::string cmd = "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" +
                          std::to_string(kNoGroup) + " --clear-groups " + Quoted(program) + " " +
                          Quoted(arg) + " </dev/null >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#endif

}  // namespace faults
