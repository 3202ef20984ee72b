// Newer: with Overwrite off, a file that exists on the receiving side is sent again
// when the source's copy is newer, or when both copies have the same time (or a
// side cannot give one) and their sizes differ; it is skipped when they are alike
// and whenever the receiving side's copy is the newer one, whatever the sizes: a
// size difference never puts older data over newer. Times are those that KeepTime
// carries over, in whole seconds (the precision of "MDTM"). A time that one side
// cannot give never makes the job overwrite a file on its own: then only a size
// difference does.
#include <string>

#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "platform/file_times.h"
#include "platform/files.h"
#include "platform/local_names.h"

namespace {

std::string SizeText(std::int64_t size) { return size < 0 ? "?" : std::to_string(size); }

std::string TimeText(const TCopyFacts& f) {
  return f.timeKnown ? std::to_string(f.time) : std::string("?");
}

// The trace's account of one verdict: what was compared, and what the job does.
std::string Account(const std::string& name, const TCopyFacts& source, const TCopyFacts& target,
                    TNewerVerdict verdict) {
  const char* why = "";
  switch (verdict) {
    case TNewerVerdict::kSizesDiffer: why = "sizes differ, sent again"; break;
    case TNewerVerdict::kSourceNewer: why = "source newer, sent again"; break;
    case TNewerVerdict::kNotNewer: why = "same time, same size, skipped"; break;
    case TNewerVerdict::kTimeUnknown: why = "a time is unknown and the sizes do not differ, skipped"; break;
    case TNewerVerdict::kTargetNewer: why = "target newer, skipped whatever the sizes"; break;
  }
  return "Newer: " + name + ": source " + SizeText(source.size) + " bytes, time " +
         TimeText(source) + "; target " + SizeText(target.size) + " bytes, time " +
         TimeText(target) + ": " + why;
}

bool SizesDiffer(const TCopyFacts& a, const TCopyFacts& b) {
  return a.size >= 0 && b.size >= 0 && a.size != b.size;
}

// What the plan, the report and the summary say of a file Newer leaves alone.
std::string SkipReason(TNewerVerdict verdict, bool upload) {
  if (verdict == TNewerVerdict::kTargetNewer)
    return upload ? "the server's copy is newer, not replaced"
                  : "the copy in Local is newer, not replaced";
  return "not sent again";
}

TCopyFacts LocalFacts(const std::string& name, std::int64_t size) {
  TCopyFacts f;
  f.size = size;
  f.timeKnown = plat::GetFileTimeUtc(name, f.time);
  return f;
}

}  // namespace

std::int64_t TMainForm::ListedBytes(int at) const {
  return at >= 0 ? Session_->ListedBytes(at) : -1;
}

TNewerVerdict JudgeNewer(const TCopyFacts& source, const TCopyFacts& target) {
  // Two known times decide first: the newer copy wins whatever the sizes.
  if (source.timeKnown && target.timeKnown) {
    if (source.time > target.time) return TNewerVerdict::kSourceNewer;
    if (source.time < target.time) return TNewerVerdict::kTargetNewer;
  }
  if (SizesDiffer(source, target)) return TNewerVerdict::kSizesDiffer;
  return source.timeKnown && target.timeKnown ? TNewerVerdict::kNotNewer
                                              : TNewerVerdict::kTimeUnknown;
}

bool NewerTransfers(TNewerVerdict verdict) {
  return verdict == TNewerVerdict::kSizesDiffer || verdict == TNewerVerdict::kSourceNewer;
}

bool TMainForm::DownloadAgain(int at, const std::string& name, TRemoteTime& time,
                              std::string& why) {
  // The server's copy is the one this job has just sent (SY): bringing it back
  // would only put the server's time on the file it came from.
  if (SentThisJob_.count(plat::LocalNameKey(name)) != 0) {
    TraceNote("Newer: " + name + ": sent by this job, not fetched back");
    why = "sent by this job, not fetched back";
    return false;
  }
  plat::FileStamp stamp;
  const TCopyFacts local = LocalFacts(name, plat::GetFileStamp(name, stamp) ? stamp.size : -1);
  TCopyFacts remote;
  remote.size = ListedBytes(at);
  // The time is asked whatever the sizes: a size difference must not let an older
  // copy replace a newer one.
  AskRemoteTime(at, name, time);
  remote.timeKnown = time.known;
  remote.time = time.seconds;
  const TNewerVerdict verdict = JudgeNewer(remote, local);
  TraceNote(Account(name, remote, local, verdict));
  why = SkipReason(verdict, false);
  if (verdict == TNewerVerdict::kTargetNewer) ++Tally.SkippedNewer;
  return NewerTransfers(verdict);
}

bool TMainForm::UploadAgain(const plat::FileEntry& f, std::string& why) {
  TCopyFacts remote;
  const int at = Session_->ListedFileIndex(f.name);
  remote.size = ListedBytes(at);
  const TCopyFacts local = LocalFacts(f.name, f.size);
  TRemoteTime time;
  AskRemoteTime(at, f.name, time);
  remote.timeKnown = time.known;
  remote.time = time.seconds;
  const TNewerVerdict verdict = JudgeNewer(local, remote);
  TraceNote(Account(f.name, local, remote, verdict));
  why = SkipReason(verdict, true);
  if (verdict == TNewerVerdict::kTargetNewer) ++Tally.SkippedNewer;
  return NewerTransfers(verdict);
}
