// The transfer operations: both folders made current, the upload and download
// loops with their overwrite, delete and inbox rules, and the two marker files.
#include <string>

#include "ftp/msFTP.h"
#include "job/ZELTunit.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/gauge.h"

namespace {

const char* const kEndMarker = "ZELT3END.LOG";
const char* const kReceivedMarker = "ZELT3OK.LOG";
const char* const kInbox = "..\\INBOX\\";

// A marker lies at DirLog + its name; a relative DirLog counts from the local
// working folder, which is current whenever markers are touched.
std::string MarkerPath(const char* marker) { return plat::NativePath(Config.DirLog + marker); }

std::string UpperAZ(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string SizeInKB(std::int64_t bytes) {
  // Whole KB, the nearest one; exactly half way goes to the even neighbour.
  const bool negative = bytes < 0;
  const std::uint64_t b = negative ? 0 - static_cast<std::uint64_t>(bytes)
                                   : static_cast<std::uint64_t>(bytes);
  std::uint64_t q = b / 1024;
  const std::uint64_t r = b % 1024;
  if (r > 512 || (r == 512 && (q & 1))) ++q;
  return (negative && q ? "-" : "") + std::to_string(q);
}

void TMainForm::SetGaugeMax(std::int64_t size) { Gauge1->SetMaxValue(size); }

bool TMainForm::PrepareDirs() {
  SavedDir = plat::GetCurrentDir();
  try {
    msFTPClient1->ChangeDir(Config.Remote);
    if (Config.Local.empty() || !plat::SetCurrentDir(plat::NativePath(Config.Local)))
      throw Exception("local folder refused");
  } catch (...) {
    plat::SetCurrentDir(SavedDir);
    return false;
  }
  plat::DeleteFile(MarkerPath(kEndMarker));
  plat::DeleteFile(MarkerPath(kReceivedMarker));
  return true;
}

void TMainForm::RestoreDir() { plat::SetCurrentDir(SavedDir); }

bool TMainForm::DownloadFiles() {
  bool received = false;
  try {
    const TStringList names = RemoteCandidates(Config.Mask);
    for (const std::string& name : names) {
      if (!Config.Overwrite && plat::FileExists(name)) continue;
      std::int64_t size = msFTPClient1->GetFileSize(name);
      // Servers that refuse "SIZE" (or give one too large for the reply's field)
      // still let the file be fetched: the listing's size stands in, else 0.
      if (size < 0) size = ListedSize(name);
      if (size < 0) size = 0;
      SetGaugeMax(size);
      LogInfo("Ricezione - " + name + "  " + SizeInKB(Gauge1->MaxValue()) + "KB");
      msFTPClient1->Retrieve(name, name);
      received = true;
      if (Config.LocalInbox) {
        const std::string target = plat::NativePath(kInbox) + name;
        if (plat::CopyFileNoReplace(name, target)) plat::DeleteFile(name);
      }
      if (Config.DeleteS) {
        LogInfo("Eliminazione - " + name);
        msFTPClient1->DeleteFile(name);
      }
    }
  } catch (...) {
    return false;
  }
  if (received) plat::CreateEmptyFile(MarkerPath(kReceivedMarker));
  plat::CreateEmptyFile(MarkerPath(kEndMarker));
  return true;
}

bool TMainForm::UploadFiles() {
  try {
    msFTPClient1->GetDirList();
    const std::vector<plat::FileEntry> files = LocalCandidateFiles(Config.Mask);
    for (const plat::FileEntry& f : files) {
      if (!Config.Overwrite && RemoteFileExists(f.name)) continue;
      SetGaugeMax(f.size);
      LogInfo("Trasmissione - " + f.name + "  " + SizeInKB(f.size) + "KB");
      // The upload counts only for the file as it was read: one that changed
      // meanwhile (size or last-write time) is kept and fails the upload, so
      // DeleteC never removes bytes that the server did not get. The client checks
      // the time the file was open; this covers the moments before and after.
      plat::FileStamp before, after;
      if (!plat::GetFileStamp(f.name, before)) throw Exception("local file gone");
      msFTPClient1->Store(f.name, f.name);
      if (!plat::GetFileStamp(f.name, after) || after != before)
        throw Exception("local file changed while it was sent");
      if (Config.DeleteC) {
        LogInfo("Eliminazione - " + f.name);
        plat::DeleteFile(f.name);
      }
    }
  } catch (...) {
    return false;
  }
  if (UpperAZ(Config.Operation) == "UL") plat::CreateEmptyFile(MarkerPath(kEndMarker));
  return true;
}
