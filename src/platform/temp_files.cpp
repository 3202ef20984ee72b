// Temporary files and the move that never leaves a partial file: see temp_files.h.
#include "temp_files.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "exceptions.h"
#include "files.h"

namespace plat {
namespace {

constexpr int kTempAttempts = 64;

std::string FolderWithSeparator(const std::string& folder) {
  if (folder.empty()) return std::string();
  if (IsPathSeparator(folder.back())) return folder;
  return folder + PathDelimiter();
}

}  // namespace

const char kNameAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const TempNameForm kLocalTempForm{".qf-", 12, ".tmp"};

std::string RandomName(std::size_t count) {
  // Names are drawn by the sessions of a Parallel job at once.
  static std::mutex& lock = *new std::mutex;
  const std::lock_guard<std::mutex> hold(lock);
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
  const std::uint64_t base = sizeof kNameAlphabet - 1;
  std::string out;
  while (out.size() < count) {
    // One splitmix64 step gives 12 characters.
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int i = 0; i < 12 && out.size() < count; ++i) {
      out += kNameAlphabet[z % base];
      z /= base;
    }
  }
  return out;
}

std::string NewTempName(const TempNameForm& form) {
  return form.prefix + RandomName(form.random) + form.suffix;
}

bool IsTempName(const TempNameForm& form, const std::string& name) {
  const std::string prefix = form.prefix, suffix = form.suffix;
  if (name.size() != prefix.size() + form.random + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string alphabet = form.alphabet;
  for (std::size_t i = prefix.size(); i < prefix.size() + form.random; ++i)
    if (name[i] == '\0' || alphabet.find(name[i]) == std::string::npos) return false;
  return true;
}

std::unique_ptr<TFileStream> CreateHiddenTempFile(const std::string& folder, std::string& path) {
  const std::string dir = FolderWithSeparator(folder);
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::string candidate = dir + NewTempName(kLocalTempForm);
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

void FillThroughHiddenTempFile(const std::string& path,
                               const std::function<void(TFileStream& file)>& fill) {
  std::string temp;
  std::unique_ptr<TFileStream> file = CreateHiddenTempFile(ExtractFilePath(path), temp);
  if (!file) throw EFCreateError("Cannot create file " + path);
  try {
    fill(*file);
    const bool flushed = file->Close();
    file.reset();
    if (!flushed) throw EWriteError("Cannot write file " + path);
    if (!RenameFileReplace(temp, path)) throw EFCreateError("Cannot create file " + path);
    // The name keeps the attribute it had as a temporary file: show it again.
    MarkVisible(path);
  } catch (...) {
    file.reset();
    DeleteFile(temp);
    throw;
  }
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
