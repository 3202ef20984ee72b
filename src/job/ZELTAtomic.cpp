// One file's upload: under its own name, or (Atomic) under a hidden temporary name
// in the remote folder that is renamed onto the real name once the server holds
// every byte, so that nothing on the server ever sees a partial file under the
// real name.
#include <cstdint>
#include <random>
#include <string>

#include "ftp/msFTP.h"
#include "job/ZELTunit.h"
#include "net/msutils.h"
#include "platform/files.h"

namespace {

const char* const kRemoteTempPrefix = ".qfu-";
const char* const kRemoteTempSuffix = ".tmp";
constexpr std::size_t kRemoteTempRandom = 12;
const char kRandomAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string NewRemoteTempName() {
  static std::mt19937_64 gen{std::random_device{}() ^
                             static_cast<std::uint64_t>(plat::TickCount64())};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kRandomAlphabet - 2);
  std::string name = kRemoteTempPrefix;
  for (std::size_t i = 0; i < kRemoteTempRandom; ++i) name += kRandomAlphabet[pick(gen)];
  return name + kRemoteTempSuffix;
}

}  // namespace

bool IsRemoteTempName(const std::string& name) {
  const std::string prefix = kRemoteTempPrefix, suffix = kRemoteTempSuffix;
  if (name.size() != prefix.size() + kRemoteTempRandom + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + kRemoteTempRandom; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void TMainForm::StoreFile(const plat::FileEntry& f) {
  if (!Config.Atomic) {
    msFTPClient1->Store(f.name, f.name);
    return;
  }
  const std::string temp = NewRemoteTempName();
  try {
    // Store checks the server's size of the temporary file against the bytes
    // sent (after a binary upload): the rename, which makes the file appear, only
    // follows a size that matched.
    msFTPClient1->Store(f.name, temp);
    // Onto an existing file only when the server renames over it; the old file
    // is never deleted first, so a refusal leaves it as it was.
    msFTPClient1->RenameFile(temp, f.name);
  } catch (...) {
    // The temporary file is no one's: gone, where the line still lets us. The
    // local file stays in every case.
    try {
      if (msFTPClient1->Connected && !msFTPClient1->Closed) msFTPClient1->DeleteFile(temp);
    } catch (...) {
    }
    throw;
  }
}
