/*
 * Backs each test means with two implementations, one for Windows and one for POSIX, picked by the
 * preprocessor. The two guard classes change the system in their constructor, record in a flag
 * whether that worked, and undo it in their destructor, so a test asks the flag before it relies
 * on the fault. The free functions report failure by their return value. On Windows the append
 * goes through a shell script run outside this process, and the functions about users give fixed
 * answers.
 */
#include "fault_os.h"

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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
  // Share mode 0 also makes this open fail while someone else has the file open, and OPEN_EXISTING
  // makes it fail for a missing file; held_ then stays false.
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

namespace {

// Wine's name of a Windows path on the Linux side; empty outside Wine.
std::string UnixPathOf(const std::string& path) {
  using Fn = char*(__cdecl*)(const wchar_t*);
  HMODULE k = GetModuleHandleA("kernel32.dll");
  // Through void(*)(): GetProcAddress's type says nothing of the function's own.
  auto fn = k ? reinterpret_cast<Fn>(
                    reinterpret_cast<void (*)()>(GetProcAddress(k, "wine_get_unix_file_name")))
              : nullptr;
  // Only Wine's kernel32 exports this function, so the empty result on real Windows makes the
  // append below return false.
  if (!fn) return {};
  std::wstring wide(path.begin(), path.end());
  char* unix_path = fn(wide.c_str());
  if (!unix_path) return {};
  std::string out = unix_path;
  // Wine allocates the string on the process heap, hence HeapFree, and only after the copy.
  HeapFree(GetProcessHeap(), 0, unix_path);
  return out;
}

std::int64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

}  // namespace

bool AppendAsAnotherProgram(const std::string& path, const std::string& bytes) {
  const std::int64_t before = SizeOf(path);
  // The helper files lie in the temporary folder, away from the job's folders.
  const std::string stem = (std::filesystem::temp_directory_path() /
                            ("qf-grow-" + std::to_string(GetTickCount()) + "-" +
                             std::to_string(GetCurrentProcessId())))
                               .string();
  const std::string more = stem + ".more", script = stem + ".sh";
  const std::string u_path = UnixPathOf(path), u_more = UnixPathOf(more),
                    u_script = UnixPathOf(script);
  if (before < 0 || u_path.empty()) return false;
  // The unnamed streams close at the end of their statements, so both helper files are complete
  // before the shell starts.
  std::ofstream(more, std::ios::binary) << bytes;
  std::ofstream(script, std::ios::binary)
      << "cat '" << u_more << "' >> '" << u_path << "'\nrm -f '" << u_more << "' '" << u_script
      << "'\n";
  if (!qftest::RunShell(u_script, nullptr)) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // With 100 bytes before and 20 to append, this waits for a size of 120 and for the ".more" file
  // to vanish (SizeOf gives -1). The script removes that file only after cat, which also marks the
  // end when `bytes` is empty.
  while (SizeOf(path) < before + static_cast<std::int64_t>(bytes.size()) || SizeOf(more) >= 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool RunsAsRoot() { return false; }
bool GiveToNobody(const std::string&) { return false; }
int RunAsNobody(const std::string&, const std::string&) { return -1; }

#else

FileSizeLimit::FileSizeLimit(long long bytes) {
  rlimit lim{};
  if (getrlimit(RLIMIT_FSIZE, &lim) != 0) return;
  old_soft_ = lim.rlim_cur;
  // Must come before the lower limit: SIGXFSZ ends the process by default. Only the soft limit
  // drops, so the destructor can raise it again without privileges.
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

bool AppendAsAnotherProgram(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
  // Closing flushes, so a write that fails only then still shows in the stream's state, as a
  // failed open does.
  out.close();
  return static_cast<bool>(out);
}

bool RunsAsRoot() { return geteuid() == 0; }

namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Ends the quotes around each inner quote: it's becomes 'it'\''s'.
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
  // A program killed by a signal has no exit code and gives -1 too.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#endif

}  // namespace faults
