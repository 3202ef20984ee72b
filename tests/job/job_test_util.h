// Small helpers of the job tests: throw-away folders, whole-file reads and writes,
// and the activity log split into lines.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "QuorinFTP.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace jobtest {

namespace fs = std::filesystem;

// RunFTP of the built library beside the test program, looked up by name as a
// host does; null when the library is not there. The library stays loaded.
inline QuorinRunFTPProc LoadRunFTPBesideProgram() {
  const std::string lib = plat::ExtractFilePath(plat::HostExePath()) + QUORINFTP_LIBRARY_FILE;
  plat::ModuleHandle module = plat::LoadLibrary(lib);
  return module ? reinterpret_cast<QuorinRunFTPProc>(plat::GetProcAddress(module, "RunFTP"))
                : nullptr;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "job") {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
      fs::path p = fs::temp_directory_path() /
                   ("qf-" + tag + "-" + std::to_string(rd() % 1000000000u));
      std::error_code ec;
      if (fs::create_directory(p, ec)) {
        path_ = p;
        break;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // The folder with a trailing separator, as configuration values carry it.
  std::string slash() const { return (path_ / "").string(); }

 private:
  fs::path path_;
};

inline void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Lines of a text whose lines end with CR LF; false when a line lacks its CR LF.
inline bool SplitCrLf(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t at = text.find("\r\n", start);
    if (at == std::string::npos) return false;
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  return true;
}

// The message part of a stamped line: what follows the date, a blank, the time and a
// blank. The stamp itself is checked where a test fixes the clock.
inline std::string MessageOf(const std::string& line, std::size_t stamp_len) {
  return line.size() >= stamp_len ? line.substr(stamp_len) : std::string("<short>");
}

}  // namespace jobtest
