// Downloads that go on where they were cut (Resume). A download in progress lives
// in a hidden partial file of the local folder beside a small record of what it is
// a part of: the remote name, the server's size and its "MDTM" time. The next try,
// in this job or a later one, asks for the rest with "REST" when the server still
// gives that size and time, and starts over otherwise. Both names come from a hash
// of the remote name, so the record never names a path; what it holds is read as
// untrusted input and anything unexpected makes it stale.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "ftp/msFTP.h"
#include "ftp/msFtpCls.h"
#include "job/ZELTunit.h"
#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace {

const char* const kPrefix = ".qfr-";
const char* const kRecordExt = ".rsm";
const char* const kPartialExt = ".part";
const char* const kRecordHeader = "QuorinFTP resume 1";
constexpr std::size_t kHashDigits = 16;
// A record holds a name of at most a few hundred characters and two numbers.
constexpr std::int64_t kMaxRecordBytes = 2048;

struct ResumeRecord {
  std::string name;
  std::int64_t size = -1;
  std::string time;
};

std::string HashOf(const std::string& name) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a, 64 bits
  for (unsigned char c : name) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out(kHashDigits, '0');
  for (std::size_t i = 0; i < kHashDigits; ++i) out[kHashDigits - 1 - i] = kHex[(h >> (4 * i)) & 15];
  return out;
}

std::string RecordName(const std::string& hash) { return kPrefix + hash + kRecordExt; }
std::string PartialName(const std::string& hash) { return kPrefix + hash + kPartialExt; }

// The hash part of one of our names with that extension, or empty.
std::string HashPart(const std::string& file, const std::string& ext) {
  const std::string prefix = kPrefix;
  if (file.size() != prefix.size() + kHashDigits + ext.size()) return std::string();
  if (file.compare(0, prefix.size(), prefix) != 0) return std::string();
  if (file.compare(file.size() - ext.size(), ext.size(), ext) != 0) return std::string();
  const std::string hash = file.substr(prefix.size(), kHashDigits);
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::string();
  return hash;
}

bool ParseSize(const std::string& text, std::int64_t& out) {
  if (text.empty() || text.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool ParseTime(const std::string& text) {
  if (text.size() > 24) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

// The record's content, only when every line is as this code writes it.
bool LoadRecord(const std::string& path, ResumeRecord& out) {
  std::string text;
  try {
    TFileStream f(path, fmOpenRead | fmShareDenyWrite);
    const std::int64_t size = f.Size();
    if (size <= 0 || size > kMaxRecordBytes) return false;
    text.resize(static_cast<std::size_t>(size));
    if (f.Read(&text[0], size) != size) return false;
  } catch (...) {
    return false;
  }
  std::string lines[4];
  std::size_t at = 0;
  for (std::string& line : lines) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;
    line = text.substr(at, nl - at);
    at = nl + 1;
  }
  if (at != text.size() || lines[0] != kRecordHeader) return false;
  for (char c : lines[1])
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  if (!IsSafeDownloadName(lines[1])) return false;
  if (!ParseSize(lines[2], out.size) || !ParseTime(lines[3])) return false;
  out.name = lines[1];
  out.time = lines[3];
  return true;
}

bool SaveRecord(const std::string& path, const ResumeRecord& r) {
  // A hidden file cannot be created anew over itself on Windows.
  plat::DeleteFile(path);
  const std::string text = std::string(kRecordHeader) + "\n" + r.name + "\n" +
                           std::to_string(r.size) + "\n" + r.time + "\n";
  if (!plat::WriteText(path, text)) return false;
  plat::MarkHidden(path);
  return true;
}

// Size of a plain file, or -1.
std::int64_t FileSizeOf(const std::string& path) {
  if (!plat::FileExists(path)) return -1;
  try {
    TFileStream f(path, fmOpenRead | fmShareDenyWrite);
    return f.Size();
  } catch (...) {
    return -1;
  }
}

void DropPair(const std::string& hash) {
  plat::DeleteFile(PartialName(hash));
  plat::DeleteFile(RecordName(hash));
}

// A new, empty partial file, or an error.
std::unique_ptr<TFileStream> FreshPartial(const std::string& partial, const std::string& name) {
  plat::DeleteFile(partial);
  std::unique_ptr<TFileStream> f;
  try {
    f.reset(new TFileStream(partial, fmCreate));
  } catch (const EFCreateError&) {
    throw EFCreateError("Cannot create file " + name);
  }
  plat::MarkHidden(partial);
  return f;
}

}  // namespace

void TMainForm::DropStaleResumeFiles() {
  std::set<std::string> listed;
  const TmsFTPDirList& list = *msFTPClient1->DirList;
  for (int i = 0; i < list.Count(); ++i) {
    const TmsFTPDirEntry* e = list.Items(i);
    if (e->EntryType == etFile) listed.insert(e->Name);
  }
  for (const std::string& file : plat::ListFileNamesWithPrefix(".", kPrefix)) {
    std::string hash = HashPart(file, kRecordExt);
    if (!hash.empty()) {
      // Garbled, of another name than its own hash says, or of a file the server
      // no longer has: nothing to go on with.
      ResumeRecord r;
      if (!LoadRecord(file, r) || HashOf(r.name) != hash || listed.count(r.name) == 0)
        DropPair(hash);
      continue;
    }
    hash = HashPart(file, kPartialExt);
    if (!hash.empty() && !plat::FileExists(RecordName(hash))) plat::DeleteFile(file);
  }
}

void TMainForm::RetrieveResumable(const std::string& name, std::int64_t size) {
  if (size < 0) {
    // Without the server's size no part can be judged: a whole download.
    msFTPClient1->Retrieve(name, name);
    return;
  }
  const std::string time = msFTPClient1->GetModTime(name);
  const std::string hash = HashOf(name);
  const std::string partial = PartialName(hash), record = RecordName(hash);

  ResumeRecord kept;
  const bool have = LoadRecord(record, kept) && kept.name == name;
  const std::int64_t part = FileSizeOf(partial);
  std::int64_t offset = 0;
  if (have && kept.size == size && kept.time == time && part > 0 && part < size) {
    offset = part;
  } else {
    // Changed on the server (or nothing usable kept): start over.
    DropPair(hash);
    if (!SaveRecord(record, ResumeRecord{name, size, time}))
      throw EFCreateError("Cannot create file " + name);
  }

  std::unique_ptr<TFileStream> file;
  if (offset > 0) {
    try {
      file.reset(new TFileStream(partial, fmOpenReadWrite | fmShareExclusive));
    } catch (...) {
      offset = 0;
    }
  }
  if (!file) file = FreshPartial(partial, name);
  file->Seek(offset, TSeekOrigin::soBeginning);
  try {
    msFTPClient1->RetrieveAt(name, file.get(), offset);
  } catch (...) {
    if (offset == 0 || !msFTPClient1->RestRefused) {
      // A cut: the partial file and its record stay for the next try.
      file->Close();
      throw;
    }
    // The server takes no "REST": the whole file, from the start.
    file.reset();
    file = FreshPartial(partial, name);
    try {
      msFTPClient1->RetrieveAt(name, file.get(), 0);
    } catch (...) {
      file->Close();
      throw;
    }
  }
  const bool flushed = file->Close();
  file.reset();
  if (!flushed) throw EWriteError("Cannot write file " + name);
  // Whole only when it has the server's size; more than that is no part of it.
  const std::int64_t got = FileSizeOf(partial);
  if (got > size) DropPair(hash);
  if (got != size)
    throw EmsServerError("Size of " + name + " is " + std::to_string(size) + ", received " +
                         std::to_string(got));
  if (!plat::RenameFileReplace(partial, name)) throw EFCreateError("Cannot create file " + name);
  plat::MarkVisible(name);
  plat::DeleteFile(record);
}
