// Downloads that go on where they were cut (Resume). A download in progress lives
// in a hidden temporary file of the local folder (made exclusively, as every
// download's) beside a small record of what it is a part of: the remote name, the
// server's size, its last-modified time (UTC, "YYYYMMDDHHMMSS") and the temporary
// file's name. The next try, in this job or a later one, asks for the rest from
// the part's end when the server still gives that size and time, and starts over
// otherwise. The record's own name comes
// from a hash of the remote name; what it holds is read as untrusted input: the
// temporary name must have the exact form of ours (no folder part can pass), and
// anything unexpected makes the record stale.
#include <cstdint>
#include <memory>
#include <string>

#include "job/ZELTFileSteps.h"
#include "job/ZELTResumeRecord.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "net/msutils.h"
#include "platform/decimal.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/utc_time_word.h"

namespace {

const char* const kPrefix = ".qfr-";
const char* const kRecordHeader = "QuorinFTP resume 2";
constexpr std::size_t kHashDigits = 16;
// ".qfr-" + the remote name's hash in 16 hex digits + ".rsm".
const plat::TempNameForm kRecordForm{kPrefix, kHashDigits, ".rsm", "0123456789abcdef"};
// A record holds a name of at most a few hundred characters and two numbers.
constexpr std::int64_t kMaxRecordBytes = 2048;

struct ResumeRecord {
  std::string name;
  std::int64_t size = -1;
  bool timed = false;     // the record holds the server's time
  std::int64_t time = 0;  // UTC seconds
  std::string partial;  // name of the temporary file in the local folder
};
// The longest time line a record may hold (the word with a fraction).
constexpr std::size_t kMaxTimeWord = 24;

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

std::string RecordName(const std::string& hash) { return kPrefix + hash + kRecordForm.suffix; }

// The record's lines (each ended by LF), at most `max` of them.
std::vector<std::string> RecordLines(const std::string& text, std::size_t max, bool& exact) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (lines.size() < max) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  exact = at == text.size();
  return lines;
}

std::string ReadSmallFile(const std::string& path, bool& ok) {
  ok = false;
  std::string text;
  try {
    TFileStream f(path, fmOpenRead | fmShareDenyWrite);
    const std::int64_t size = f.Size();
    if (size <= 0 || size > kMaxRecordBytes) return text;
    text.resize(static_cast<std::size_t>(size));
    if (f.Read(&text[0], size) != size) return text;
  } catch (...) {
    return text;
  }
  ok = true;
  return text;
}

// The temporary file that a record names, even when the rest of it is garbled;
// empty when it names none of ours.
std::string PartialOfRecord(const std::string& path) {
  bool ok = false, exact = false;
  const std::vector<std::string> lines = RecordLines(ReadSmallFile(path, ok), 5, exact);
  return ok && lines.size() == 5 && plat::IsTempFileName(lines[4]) ? lines[4] : std::string();
}

// The hash part of a record's name, or empty when the name is none of ours.
std::string HashPart(const std::string& file) {
  if (!plat::IsTempName(kRecordForm, file)) return std::string();
  return file.substr(std::string(kRecordForm.prefix).size(), kRecordForm.random);
}

// A size as the record writes it: digits only.
bool ParseSize(const std::string& text, std::int64_t& out) {
  return plat::ParseDecimal(text, {false, plat::DecimalSigns::kNone, 0, INT64_MAX}, out);
}

// The time line: the server's time as a UTC time word, or empty in records of
// older versions (which are never gone on with: see RetrieveResumable).
bool ParseTime(const std::string& text, bool& timed, std::int64_t& seconds) {
  timed = !text.empty();
  return !timed || (text.size() <= kMaxTimeWord && plat::ParseUtcTimeWord(text, seconds));
}

// The record's content, only when every line is as this code writes it.
bool LoadRecord(const std::string& path, ResumeRecord& out) {
  bool ok = false, exact = false;
  const std::string text = ReadSmallFile(path, ok);
  if (!ok) return false;
  const std::vector<std::string> lines = RecordLines(text, 5, exact);
  if (!exact || lines.size() != 5 || lines[0] != kRecordHeader) return false;
  if (!IsSafeDownloadName(lines[1])) return false;
  if (!ParseSize(lines[2], out.size) || !ParseTime(lines[3], out.timed, out.time)) return false;
  if (!plat::IsTempFileName(lines[4])) return false;
  out.name = lines[1];
  out.partial = lines[4];
  return true;
}

bool SaveRecord(const std::string& path, const ResumeRecord& r) {
  // A hidden file cannot be created anew over itself on Windows.
  plat::DeleteFile(path);
  const std::string text =
      std::string(kRecordHeader) + "\n" + r.name + "\n" + std::to_string(r.size) + "\n" +
      (r.timed ? plat::UtcTimeWord(r.time) : std::string()) + "\n" + r.partial + "\n";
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

// The record and the temporary file it names (read even from a garbled record).
void DropKept(const std::string& record) {
  const std::string partial = PartialOfRecord(record);
  if (!partial.empty()) plat::DeleteFile(partial);
  plat::DeleteFile(record);
}

// A new, empty temporary file of our own in the local folder, or an error.
std::unique_ptr<TFileStream> FreshPartial(std::string& partial, const std::string& name) {
  std::string path;
  std::unique_ptr<TFileStream> f = plat::CreateHiddenTempFile(std::string(), path);
  if (!f) throw EFCreateError("Cannot create file " + name);
  partial = plat::ExtractFileName(path);
  return f;
}

}  // namespace

void TMainForm::DropStaleResumeFiles() {
  for (const std::string& file : plat::ListFileNamesWithPrefix(".", kPrefix)) {
    const std::string hash = HashPart(file);
    if (hash.empty()) continue;
    // Garbled, of another name than its own hash says, or of a file the server
    // no longer has: nothing to go on with.
    ResumeRecord r;
    if (!LoadRecord(file, r) || HashOf(r.name) != hash || Session_->ListedFileIndex(r.name) < 0 ||
        !plat::FileExists(r.partial))
      DropKept(file);
  }
}

void TMainForm::RetrieveResumable(const std::string& name, const TmsExpectedSize& expected) {
  RetrieveResumableOn(
      *Session_, name, expected, [this](const std::string& text) { TraceNote(text); },
      [this](const std::string& why) { NoteUnverified(why); });
}

void RetrieveResumableOn(TmsRemoteSession& session, const std::string& name,
                         const TmsExpectedSize& expected, const TZELTNote& note,
                         const TZELTNote& unverified) {
  const std::string record = RecordName(HashOf(name));
  if (expected.Bytes < 0 || expected.FromListing) {
    // Without the server's size no part can be judged: a whole download.
    RetrieveWholeOn(session, name, expected, unverified);
    return;
  }
  const std::int64_t size = expected.Bytes;
  // The time as the record keeps it: the server's whole seconds, in UTC.
  std::int64_t time = 0;
  const bool timed = session.RemoteTime(name, time) && !plat::UtcTimeWord(time).empty();
  if (!timed) {
    // Without the server's time a kept part cannot be told from the start of
    // another file of the same size that took the name meanwhile: it is never
    // gone on with, and nothing is kept for a next try that could not use it.
    if (plat::FileExists(record)) {
      DropKept(record);
      note("Resume " + name +
           ": no server time, the kept part is dropped and the download starts over");
    } else {
      note("Resume " + name + ": no server time, the download is not resumable");
    }
    RetrieveWholeOn(session, name, expected, unverified);
    return;
  }

  ResumeRecord kept;
  const bool have = LoadRecord(record, kept) && kept.name == name;
  const std::int64_t part = have ? FileSizeOf(kept.partial) : -1;
  std::int64_t offset = 0;
  std::unique_ptr<TFileStream> file;
  std::string partial;
  if (have && kept.size == size && kept.timed && kept.time == time && part > 0 && part < size) {
    try {
      file.reset(new TFileStream(kept.partial, fmOpenReadWrite | fmShareExclusive));
      partial = kept.partial;
      offset = part;
    } catch (...) {
    }
  }
  // Changed on the server (or nothing usable kept): start over.
  auto start_over = [&] {
    file.reset();
    DropKept(record);
    offset = 0;
    file = FreshPartial(partial, name);
    if (!SaveRecord(record, ResumeRecord{name, size, true, time, partial})) {
      file.reset();
      plat::DeleteFile(partial);
      throw EFCreateError("Cannot create file " + name);
    }
  };
  // A failed try keeps the part for the next one, unless it holds more than the
  // file has: then it is no part of it.
  auto keep_or_drop = [&] {
    file->Close();
    file.reset();
    if (FileSizeOf(partial) > size) DropKept(record);
  };
  if (!file) start_over();
  file->Seek(offset, TSeekOrigin::soBeginning);
  try {
    session.Retrieve(name, file.get(), offset, expected);
  } catch (...) {
    if (offset == 0 || !session.ResumeRefused()) {
      keep_or_drop();
      throw;
    }
    // The server cannot start there: the whole file, from the start.
    start_over();
    try {
      session.Retrieve(name, file.get(), 0, expected);
    } catch (...) {
      keep_or_drop();
      throw;
    }
  }
  // Judged whole by the client (the server's size, asked again on a difference).
  if (Config.Verify) {
    try {
      VerifyReceivedOn(session, name, *file, unverified);
    } catch (...) {
      // Bytes other than the server's are no part to go on from.
      file.reset();
      DropKept(record);
      throw;
    }
  }
  const bool flushed = file->Close();
  file.reset();
  if (!flushed) throw EWriteError("Cannot write file " + name);
  if (!plat::RenameFileReplace(partial, name)) throw EFCreateError("Cannot create file " + name);
  plat::MarkVisible(name);
  plat::DeleteFile(record);
}

bool ReadResumeRecord(const std::string& path, TZELTResumeRecord& out) {
  ResumeRecord r;
  if (!LoadRecord(path, r)) return false;
  out.name = r.name;
  out.size = r.size;
  out.timed = r.timed;
  out.time = r.time;
  out.partial = r.partial;
  return true;
}
