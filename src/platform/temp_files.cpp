// Temporary files and the move that never leaves a partial file: see temp_files.h.
#include "temp_files.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "exceptions.h"
#include "files.h"

namespace plat {
namespace {

const char kTempPrefix[] = ".qf-";
const char kTempSuffix[] = ".tmp";
constexpr std::size_t kRandomChars = 12;
constexpr int kTempAttempts = 64;

// 12 characters of [0-9a-z] from a generator seeded once per process from the
// system's random source and the clock (a random_device that is not random still
// gives names that differ from run to run).
std::string RandomPart() {
  static std::uint64_t state = [] {
    std::uint64_t seed = 0;
    try {
      std::random_device rd;
      seed = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    } catch (...) {
    }
    return seed ^ static_cast<std::uint64_t>(
                      std::chrono::steady_clock::now().time_since_epoch().count()) ^
           static_cast<std::uint64_t>(
               std::chrono::system_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
  }();
  static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // splitmix64 steps.
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  std::string out;
  for (std::size_t i = 0; i < kRandomChars; ++i) {
    out += kChars[z % 36];
    z /= 36;
    if (z == 0) z = state * 0xD1B54A32D192ED03ull + i;
  }
  return out;
}

std::string FolderWithSeparator(const std::string& folder) {
  if (folder.empty()) return std::string();
  if (IsPathSeparator(folder.back())) return folder;
  return folder + PathDelimiter();
}

}  // namespace

std::unique_ptr<TFileStream> CreateHiddenTempFile(const std::string& folder, std::string& path) {
  const std::string dir = FolderWithSeparator(folder);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::string candidate = dir + kTempPrefix + RandomPart() + kTempSuffix;
    try {
      std::unique_ptr<TFileStream> file(new TFileStream(candidate, fmCreateTemp));
      path = candidate;
      return file;
    } catch (const EFCreateError&) {
      // Taken, or the folder refuses new files: only the first is worth another
      // name, and a file of that name exists then.
      if (!FileExists(candidate) && !DirectoryExists(candidate)) break;
    }
  }
  path.clear();
  return nullptr;
}

bool IsTempFileName(const std::string& name) {
  const std::size_t pre = sizeof kTempPrefix - 1, suf = sizeof kTempSuffix - 1;
  return name.size() == kTempNameLength && name.compare(0, pre, kTempPrefix) == 0 &&
         name.compare(name.size() - suf, suf, kTempSuffix) == 0;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  bool cross_volume = false;
  if (RenameNoReplace(from, to, cross_volume)) return true;
  if (!cross_volume) return false;
  // Another volume: the bytes go into a temporary file beside the target first, so
  // a full disk or a failing read never leaves a partial file under the real name.
  if (FileExists(to) || DirectoryExists(to)) return false;
  std::string temp;
  std::unique_ptr<TFileStream> out = CreateHiddenTempFile(ExtractFilePath(to), temp);
  if (!out) return false;
  bool ok = true;
  try {
    TFileStream in(from, fmOpenRead | fmShareDenyWrite);
    std::vector<char> buf(1 << 16);
    for (;;) {
      const std::int64_t n = in.Read(buf.data(), static_cast<std::int64_t>(buf.size()));
      if (n <= 0) break;
      if (out->Write(buf.data(), n) != n) {
        ok = false;
        break;
      }
    }
    if (ok && out->Size() != in.Size()) ok = false;
  } catch (const std::exception&) {
    ok = false;
  }
  if (!out->Close()) ok = false;
  out.reset();
  bool unused = false;
  if (ok) ok = RenameNoReplace(temp, to, unused);
  if (!ok) {
    DeleteFile(temp);
    return false;
  }
  // The copy carries the temporary file's hidden attribute (Windows).
  MarkVisible(to);
  DeleteFile(from);
  return true;
}

}  // namespace plat
