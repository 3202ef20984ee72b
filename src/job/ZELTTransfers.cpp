// The transfer operations: both folders made current, the upload and download
// loops with their overwrite, delete and inbox rules, and the two marker files.
#include <set>
#include <string>

#include "job/ZELTParallel.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "platform/ascii_case.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/gauge.h"
#include "platform/local_names.h"
#include "platform/temp_files.h"

namespace {

const char* const kEndMarker = "ZELT3END.LOG";
const char* const kReceivedMarker = "ZELT3OK.LOG";
const char* const kInbox = "..\\INBOX\\";
// What a retry line names when the listing is tried again.
const char* const kListingName = "elenco dei file";

// A path relative to the local working folder (a relative DirLog, the inbox) counts
// from `Local` as configured, by its text: "..\" of a folder reached through a
// symbolic link is the folder that holds the link, not the link target's parent.
std::string FromLocal(const std::string& local_dir, const std::string& relative) {
  return plat::ResolvePathByText(local_dir, plat::NativePath(relative));
}


}  // namespace

void SendUnchanged(const plat::FileEntry& f, const std::function<void()>& send) {
  plat::FileStamp before, after;
  if (!plat::GetFileStamp(f.name, before)) throw Exception("local file gone");
  send();
  if (!plat::GetFileStamp(f.name, after) || after != before)
    throw Exception("local file changed while it was sent");
}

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

void TMainForm::SetGaugeMax(std::int64_t size) {
  Gauge1->SetMaxValue(size);
  BeginFileView(size);
}

bool TMainForm::PrepareDirs() {
  SavedDir = plat::GetCurrentDir();
  LocalDir_ = Config.Local.empty() ? std::string()
                                   : plat::ResolvePathByText(SavedDir, plat::NativePath(Config.Local));
  try {
    Session_->ChangeDir(Config.Remote);
    if (Config.Local.empty() || !plat::SetCurrentDir(plat::NativePath(Config.Local)))
      throw Exception("local folder refused");
  } catch (...) {
    NoteCause();
    TraceFailure("PrepareDirs");
    plat::SetCurrentDir(SavedDir);
    return false;
  }
  if (DryRun()) {
    if (Config.Verify) PlanDigest();
    // The plan is the same with one session or several; only how many would move
    // files at once differs (the others are not logged in for a plan).
    if (Config.Parallel > 1)
      Plan("parallel", std::to_string(Config.Parallel) + " sessions",
           "files would move on up to that many sessions at once");
    PlanMarker("delete", kEndMarker);
    PlanMarker("delete", kReceivedMarker);
    return true;
  }
  plat::DeleteFile(MarkerPath(kEndMarker));
  plat::DeleteFile(MarkerPath(kReceivedMarker));
  return true;
}

std::string TMainForm::MarkerPath(const char* marker) const {
  return FromLocal(LocalDir_, Config.DirLog + marker);
}

std::string TMainForm::InboxPath(const std::string& name) const {
  return FromLocal(LocalDir_, kInbox + name);
}

void TMainForm::RestoreDir() { plat::SetCurrentDir(SavedDir); }

bool TMainForm::DownloadFiles() {
  bool received = false;
  // The local files this job received, by the key under which the local file
  // system tells names apart: a second remote name for one of them ("A.DAT" after
  // "a.dat" on Windows) would overwrite it, and with DeleteS the server's copy of
  // the first would be gone. It stays on the server.
  std::set<std::string> received_keys;
  try {
    std::vector<int> candidates;
    WithRetries(kListingName, [&] { candidates = RemoteCandidateIndexes(Config.Mask); });
    if (candidates.empty()) NothingMatched(true, Config.Remote);
    if (Config.Resume && !DryRun()) DropStaleResumeFiles();
    std::vector<TZELTFileTask> tasks;
    for (const int at : candidates) {
      const std::string name(Session_->ListedName(at));
      const std::string key = plat::LocalNameKey(name);
      if (received_keys.count(key) != 0) {
        Plan("skip", name, "already received under another name");
        ReportFile(name, false, ListedBytes(at), "skipped", "already received under another name");
        ++Tally.Skipped;
        continue;
      }
      TRemoteTime remote_time;
      if (!Config.Overwrite && plat::FileExists(name)) {
        bool again = false;
        std::string why;
        if (Config.Newer)
          WithRetries(name, [&] { again = DownloadAgain(at, name, remote_time, why); });
        if (!again) {
          why = Config.Newer ? "exists in Local, Overwrite=0, Newer: " + why
                             : "exists in Local, Overwrite=0";
          Plan("skip", name, why + SkipStaysOnServer());
          ReportFile(name, false, ListedBytes(at), "skipped", why);
          ++Tally.Skipped;
          continue;
        }
      }
      if (DryRun()) {
        PlanReceive(name);
        received = true;
        received_keys.insert(key);
        continue;
      }
      if (Parallel()) {
        // Decided here; moved by one of the sessions (RunInParallel).
        TZELTFileTask t;
        t.name = name;
        t.listed = ListedBytes(at);
        // No round trip that is not needed: an exact listed size judges the
        // download, the server is asked only on a mismatch (not for Resume,
        // whose kept parts go by the server's own answer).
        t.exact = t.listed >= 0 && !Config.Resume && Session_->ListedBytesExact();
        // With it the listing's time: a protocol may take both for its stat before.
        if (t.exact && !Session_->ListedUtcTime(at, t.listed_time)) t.listed_time = -1;
        t.shown = ListedSize(name);
        if (Config.KeepTime &&
            (remote_time.asked || Session_->ListedUtcTime(at, remote_time.seconds))) {
          t.time_asked = true;
          t.time_known = remote_time.asked ? remote_time.known : true;
          t.time = remote_time.seconds;
        }
        if (Config.LocalInbox) t.inbox = InboxPath(name);
        tasks.push_back(t);
        received_keys.insert(key);
        continue;
      }
      if (Config.KeepTime) WithRetries(name, [&] { AskRemoteTime(at, name, remote_time); });
      ReportFile(name, false, ListedBytes(at), "failed");
      bool first_try = true;
      WithRetries(name, [&] {
        // What the download will be judged by: the server's size, else the
        // listing's where it is a byte count.
        const TmsExpectedSize expected = Session_->ExpectedSize(name);
        std::int64_t size = expected.Bytes;
        // Servers that refuse "SIZE" (or give one too large for the reply's field)
        // still let the file be fetched: the listing's size stands in, else 0.
        if (size < 0) size = ListedSize(name);
        if (size < 0) size = 0;
        SetGaugeMax(size);
        if (first_try)
          LogInfo("Ricezione - " + name + "  " + SizeInKB(Gauge1->MaxValue()) + "KB");
        first_try = false;
        if (Config.Resume)
          RetrieveResumable(name, expected);
        else
          RetrieveWhole(name, expected);
        // A protocol without data connections ends the file's view here.
        EndFileView();
      });
      received = true;
      received_keys.insert(key);
      ++Tally.FilesReceived;
      Tally.BytesReceived += Gauge1->MaxValue();
      ReportDone("received", Gauge1->MaxValue());
      if (Config.KeepTime) KeepRemoteTime(name, remote_time);
      if (Config.LocalInbox) {
        // A rename on one volume, else a copy under a temporary name in the inbox
        // renamed once complete: never a partial file under the real name, never
        // an existing inbox file replaced. On failure the file stays here.
        const std::string inbox = InboxPath(name);
        if (plat::MoveFileNoReplace(name, inbox)) {
          // A copy onto another volume is a new file: it takes the time too.
          if (Config.KeepTime) KeepRemoteTime(inbox, remote_time);
          ReportMovedTo(inbox);
        } else {
          KeptInLocal(name, inbox);
        }
      }
      if (Config.DeleteS) {
        LogInfo("Eliminazione - " + name);
        Session_->DeleteRemote(name);
        ++Tally.Deleted;
        ReportDeleted("server");
      }
      ReportFileEnd();
    }
    if (!tasks.empty() && RunInParallel(tasks) > 0) received = true;
  } catch (...) {
    NoteCause();
    TraceFailure("DownloadFiles");
    ReportFailure();
    return false;
  }
  if (DryRun()) {
    if (received) PlanMarker("write", kReceivedMarker);
    PlanMarker("write", kEndMarker);
    return true;
  }
  if (received) plat::CreateEmptyFile(MarkerPath(kReceivedMarker));
  plat::CreateEmptyFile(MarkerPath(kEndMarker));
  return true;
}

bool TMainForm::UploadFiles() {
  try {
    // Under Parallel the local candidates come first: with something to send, the
    // further sessions log in while this one lists the server's folder.
    std::vector<plat::FileEntry> files;
    const bool parallel = Parallel();
    if (parallel) {
      files = LocalCandidateFiles(Config.Mask);
      if (!files.empty()) StartLanes();
    }
    WithRetries(kListingName, [&] { Session_->ReadListing(); });
    if (!parallel) files = LocalCandidateFiles(Config.Mask);
    if (files.empty()) NothingMatched(false, LocalDir_);
    std::vector<TZELTFileTask> tasks;
    for (const plat::FileEntry& f : files) {
      if (!Config.Overwrite && RemoteFileExists(f.name)) {
        bool again = false;
        std::string why;
        if (Config.Newer) WithRetries(f.name, [&] { again = UploadAgain(f, why); });
        if (!again) {
          why = Config.Newer ? "exists on the server, Overwrite=0, Newer: " + why
                             : "exists on the server, Overwrite=0";
          Plan("skip", f.name, why);
          ReportFile(f.name, true, f.size, "skipped", why);
          ++Tally.Skipped;
          continue;
        }
      }
      if (DryRun()) {
        PlanSend(f);
        if (Config.Newer) SentThisJob_.insert(plat::LocalNameKey(f.name));
        continue;
      }
      if (Parallel()) {
        TZELTFileTask t;
        t.upload = true;
        t.name = f.name;
        t.file = f;
        // Read from the loop's listing here: the other sessions have none.
        t.stood_before = !Config.Atomic && NameStoodBefore(f.name);
        tasks.push_back(t);
        if (Config.Newer) SentThisJob_.insert(plat::LocalNameKey(f.name));
        continue;
      }
      ReportFile(f.name, true, f.size, "failed");
      SetGaugeMax(f.size);
      LogInfo("Trasmissione - " + f.name + "  " + SizeInKB(f.size) + "KB");
      SendUnchanged(f, [&] {
        StoreFile(f);
        EndFileView();
      });
      ++Tally.FilesSent;
      Tally.BytesSent += f.size;
      ReportDone("sent", f.size);
      if (Config.KeepTime) WithRetries(f.name, [&] { KeepLocalTime(f.name); });
      if (Config.Newer) SentThisJob_.insert(plat::LocalNameKey(f.name));
      if (Config.DeleteC) {
        LogInfo("Eliminazione - " + f.name);
        if (plat::DeleteFile(f.name)) {
          ++Tally.Deleted;
          ReportDeleted("local");
        }
      }
      ReportFileEnd();
    }
    if (!tasks.empty()) RunInParallel(tasks);
  } catch (...) {
    NoteCause();
    TraceFailure("UploadFiles");
    ReportFailure();
    return false;
  }
  if (ParseOperation(Config.Operation) == TZELTOperation::kUpload) {
    if (DryRun())
      PlanMarker("write", kEndMarker);
    else
      plat::CreateEmptyFile(MarkerPath(kEndMarker));
  }
  return true;
}
