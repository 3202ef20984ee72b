// Which files a job moves: the mask list, the local candidates (plain files of the
// working folder) and the remote candidates (plain files of a fresh listing).
#include <string>

#include "ftp/msFTP.h"
#include "ftp/msFtpCls.h"
#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/masks.h"

namespace {

#if defined(_WIN32)
// Names that Windows opens as a device in every folder ("NUL", "COM1.txt", ...):
// writing such a "file" would not create a file in the local folder at all.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}
#endif

}  // namespace

bool IsSafeDownloadName(const std::string& name) {
  // The name becomes a file of the local working folder: it must not name a folder
  // or reach out of it, whatever the server lists.
  if (name.empty() || name == "." || name == "..") return false;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == '/' || c == '\\') return false;
#if defined(_WIN32)
    if (c == ':') return false;
#endif
  }
#if defined(_WIN32)
  if (IsDeviceName(name)) return false;
#endif
  return true;
}

bool IsSafeUploadName(const std::string& name) {
  // The name goes into the "STOR" line.
  return !name.empty() && IsCommandText(name);
}

TStringList TMainForm::SplitMasks(const std::string& Masks) {
  TStringList out;
  std::string current;
  for (char c : Masks) {
    if (c == ';' || c == ',') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  out.push_back(current);
  return out;
}

bool TMainForm::MatchesAnyMask(const std::string& FileName, const std::string& Masks) {
  for (const std::string& m : SplitMasks(Masks))
    if (MatchesMask(FileName, m)) return true;
  return false;
}

std::vector<plat::FileEntry> TMainForm::LocalCandidateFiles(const std::string& Masks) {
  std::vector<plat::FileEntry> out;
  for (plat::FileEntry& f : plat::ListPlainFiles(plat::GetCurrentDir())) {
    if (!IsSafeUploadName(f.name)) continue;
    if (MatchesAnyMask(f.name, Masks)) out.push_back(std::move(f));
  }
  return out;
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

TStringList TMainForm::RemoteCandidates(const std::string& Masks) {
  TStringList out;
  msFTPClient1->GetDirList();
  const TmsFTPDirList& list = *msFTPClient1->DirList;
  for (int i = 0; i < list.Count(); ++i) {
    const TmsFTPDirEntry* e = list.Items(i);
    if (e->EntryType != etFile) continue;
    if (!IsSafeDownloadName(e->Name)) continue;
    // Another Atomic job's upload still under way.
    if (Config.Atomic && IsRemoteTempName(e->Name)) continue;
    if (MatchesAnyMask(e->Name, Masks)) out.push_back(e->Name);
  }
  return out;
}

bool TMainForm::RemoteFileExists(const std::string& FileName) {
  const TmsFTPDirList& list = *msFTPClient1->DirList;
  for (int i = 0; i < list.Count(); ++i) {
    const TmsFTPDirEntry* e = list.Items(i);
    if (e->EntryType == etFile && e->Name == FileName) return true;
  }
  return false;
}

std::int64_t TMainForm::ListedSize(const std::string& FileName) {
  const TmsFTPDirList& list = *msFTPClient1->DirList;
  for (int i = 0; i < list.Count(); ++i) {
    const TmsFTPDirEntry* e = list.Items(i);
    if (e->EntryType == etFile && e->Name == FileName) return e->Size;
  }
  return -1;
}
