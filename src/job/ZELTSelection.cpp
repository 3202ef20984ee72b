// Which files a job moves: the mask list, the local candidates (plain files of the
// working folder) and the remote candidates (plain files of a fresh listing).
#include <string>

#include "job/ZELTMaskList.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "platform/files.h"
#include "platform/local_names.h"
#include "platform/masks.h"
#include "platform/name_encoding.h"

bool IsSafeDownloadName(const std::string& name) {
  // The name becomes a file of the local working folder: it must not name a folder
  // or reach out of it, whatever the server lists.
  if (name.empty() || name == "." || name == "..") return false;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
    // "/" and "\" everywhere, and the drive colon where the platform has drives.
    if (c == '/' || c == '\\' || plat::IsPathSeparator(ch)) return false;
  }
  return !plat::IsDeviceName(name);
}

std::string ShownName(const std::string& name) {
  // Valid UTF-8 sequences as they are, every other byte (and control bytes) as
  // \xHH, so that the text shows which bytes the name has.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool control = c < 0x20 || c == 0x7F;
    const std::size_t len = control ? 0 : plat::Utf8SequenceAt(name, i);
    if (len > 0) {
      out.append(name, i, len);
      i += len;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  return "\"" + out + "\"";
}

bool TMainForm::MatchesAnyMask(const std::string& FileName, const std::string& Masks) {
  for (const std::string& m : SplitMasks(Masks))
    if (MatchesMask(FileName, m)) return true;
  return false;
}

std::vector<plat::FileEntry> TMainForm::LocalCandidateFiles(const std::string& Masks) {
  return LocalCandidatesIn(plat::GetCurrentDir(), Masks, PlanSkips(), Keys_);
}

TStringList TMainForm::LocalCandidates(const std::string& Masks) {
  TStringList out;
  for (const plat::FileEntry& f : LocalCandidateFiles(Masks)) out.push_back(f.name);
  return out;
}

TStringList TMainForm::LocalSizes(const std::string& Masks) {
  TStringList out;
  for (const plat::FileEntry& f : LocalCandidateFiles(Masks))
    out.push_back(std::to_string(f.size));
  return out;
}

std::vector<int> TMainForm::RemoteCandidateIndexes(const std::string& Masks) {
  const TSkipReport skipped = PlanSkips();
  std::vector<int> out;
  TmsRemoteSession& list = *Session_;
  list.ReadListing();
  const TZELTMaskList masks(Masks);
  // Read in place, and the candidates are positions in the listing: a listing of
  // millions of entries makes no entry objects and no copies of its names here.
  std::string name;
  for (int i = 0; i < list.ListedCount(); ++i) {
    if (!list.ListedIsFile(i)) continue;
    // Longer than any local file system takes (and cut in the listing, so not even
    // the server's name): never fetched.
    if (list.ListedNameCut(i)) {
      ReportSkip(skipped, masks, std::string(list.ListedName(i)), "name longer than the local system takes");
      continue;
    }
    name.assign(list.ListedName(i));
    if (!IsSafeDownloadName(name)) {
      ReportSkip(skipped, masks, name, "unsafe name: it would not stay a file of Local");
      continue;
    }
    // Another Atomic job's upload still under way.
    if (Config.Atomic && IsRemoteTempName(name)) continue;
    if (!masks.Matches(name)) continue;
    // Names are UTF-8 on the wire and UTF-16 on the Windows disk: a name that is
    // not UTF-8 has no exact local form, and a guessed one would be another
    // file's name. It stays on the server, and the person is told.
    if (!plat::NameHasLocalForm(name)) {
      const char* why = "not valid UTF-8: no local file can have this exact name";
      ReportSkip(skipped, masks, name, why);
      Notice("skipped " + ShownName(name) + " on the server: " + why);
      continue;
    }
    // A name that the local file system cannot hold as that exact name (Windows:
    // forbidden characters, a trailing dot or blank; everywhere: too long) would
    // fail or land under another name: it stays on the server, untouched.
    if (!plat::CanStoreFileName(std::string(), name)) {
      ReportSkip(skipped, masks, name, "a name the local file system cannot hold");
      continue;
    }
    out.push_back(i);
  }
  return out;
}

TStringList TMainForm::RemoteCandidates(const std::string& Masks) {
  TStringList out;
  const std::vector<int> at = RemoteCandidateIndexes(Masks);
  for (int i : at) out.emplace_back(Session_->ListedName(i));
  return out;
}

bool TMainForm::RemoteFileExists(const std::string& FileName) {
  return Session_->ListedFileIndex(FileName) >= 0;
}

std::int64_t TMainForm::ListedSize(const std::string& FileName) {
  const int at = Session_->ListedFileIndex(FileName);
  return at >= 0 ? Session_->ListedFigure(at) : -1;
}
