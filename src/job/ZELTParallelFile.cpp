// One file's own steps on one lane of a Parallel job (see ZELTParallel.h): the
// same rules, in the same order, as the single-session loops of ZELTTransfers.cpp,
// with the lines the log gets kept in the file's result for the main thread.
#include <string>

#include "job/ZELTCause.h"
#include "job/ZELTFileSteps.h"
#include "job/ZELTParallel.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "platform/exceptions.h"
#include "platform/file_times.h"
#include "platform/files.h"
#include "platform/temp_files.h"

namespace {

// The lane's WithRetries: the one retry loop on the lane's session and count,
// its lines and notes kept in the file's result for the main thread.
void LaneRetries(TZELTLane& lane, TZELTFileResult& result, const std::string& what,
                 const std::function<void()>& step) {
  const TZELTRetrySession on_lane{
      lane.LaneRetriesUsed(),
      [&lane](std::exception_ptr failure) { return RetryKindOf(failure, lane.LaneSession()); },
      [&lane] { return lane.LaneCanceled(); },
      [&result](std::exception_ptr failure) {
        result.notes.push_back("lane retry after: " + FailureCause(failure));
      },
      [&result](const std::string& line) { result.lines.push_back(line); },
      [&lane](bool connection_lost, std::int32_t retry) {
        return lane.LaneReconnect(connection_lost, retry);
      }};
  RunWithRetries(on_lane, what, step);
}

void SetTimeOf(const std::string& path, const TZELTFileTask& t, TZELTFileResult& r) {
  if (!t.time_known) return;
  if (!plat::SetFileTimeUtc(path, t.time))
    r.notes.push_back("KeepTime: the time of " + path + " could not be set");
}

void Download(TZELTLane& lane, TZELTFileResult& r) {
  TZELTFileTask& t = r.task;
  TmsRemoteSession& session = lane.LaneSession();
  const TZELTNote note = [&r](const std::string& text) { r.notes.push_back(text); };
  const TZELTNote unverified = [&r](const std::string& why) { r.unverified.push_back(why); };
  if (Config.KeepTime && !t.time_asked) {
    LaneRetries(lane, r, t.name, [&] {
      t.time_known = session.RemoteTime(t.name, t.time);
      t.time_asked = true;
    });
    if (!t.time_known) note("the server gives no time for " + t.name);
  }
  bool first_try = true;
  LaneRetries(lane, r, t.name, [&] {
    // The server's size, else the listing's where it counts bytes (the main
    // session's listing: this session has none of its own).
    // The size is asked right before the transfer: it may take the transfer's
    // announcement along (not for Resume, whose steps between depend on it).
    session.TransferFollows = !t.exact && !Config.Resume;
    // The listing's facts only on the first try; a try again states its own.
    TmsExpectedSize expected =
        t.exact ? TmsExpectedSize{t.listed, false, first_try ? t.listed_time : -1}
                : session.ExpectedSize(t.name);
    session.TransferFollows = false;
    if (expected.Bytes < 0 && t.listed > 0) expected = TmsExpectedSize{t.listed, true};
    std::int64_t size = expected.Bytes;
    if (size < 0) size = t.shown;
    if (size < 0) size = 0;
    r.bytes = size;
    if (first_try) r.lines.push_back("Ricezione - " + t.name + "  " + SizeInKB(size) + "KB");
    first_try = false;
    if (Config.Resume)
      RetrieveResumableOn(session, t.name, expected, note, unverified);
    else
      RetrieveWholeOn(session, t.name, expected, unverified);
  });
  SetTimeOf(t.name, t, r);
  if (Config.LocalInbox) {
    // As the single-session loop: a move that never replaces, else the file stays.
    if (plat::MoveFileNoReplace(t.name, t.inbox)) {
      SetTimeOf(t.inbox, t, r);
      r.moved = true;
    } else {
      r.kept = true;
    }
  }
  if (Config.DeleteS) {
    r.lines.push_back("Eliminazione - " + t.name);
    session.DeleteRemote(t.name);
    r.deleted = true;
  }
}

void Upload(TZELTLane& lane, TZELTFileResult& r) {
  const plat::FileEntry& f = r.task.file;
  TmsRemoteSession& session = lane.LaneSession();
  r.lines.push_back("Trasmissione - " + f.name + "  " + SizeInKB(f.size) + "KB");
  r.bytes = f.size;
  const TZELTRetrier retry = [&](const std::string& what, const std::function<void()>& step) {
    LaneRetries(lane, r, what, step);
  };
  TZELTOwnNameHooks hooks;
  const bool stood = r.task.stood_before;
  hooks.stood_before = [stood] { return stood; };
  hooks.drop = [&](const std::string& name) { return lane.LaneDropPartial(name, r); };
  hooks.drop_at_end = [&](const std::string& name) { lane.LaneDropPartialAtEnd(name, r); };
  hooks.unverified = [&r](const std::string& why) { r.unverified.push_back(why); };
  // The next file's transfer may be announced with this one's size check where
  // nothing else goes between them on this session (no rename, digest, time or
  // resumed part); a lane that then gets no file leaves that announcement unused.
  session.TransferFollows =
      r.task.more_follow && !Config.Atomic && !Config.Verify && !Config.KeepTime && !Config.Resume;
  SendUnchanged(f, [&] {
    StoreFileOn(
        session, f, retry,
        [&](const plat::FileEntry& file) { StoreUnderOwnNameOn(session, file, retry, hooks); },
        hooks.unverified);
  });
  if (Config.KeepTime) {
    LaneRetries(lane, r, f.name, [&] {
      KeepLocalTimeOn(session, f.name, lane.NoMfmtTold,
                      [&r](const std::string& text) { r.notes.push_back(text); });
    });
  }
  if (Config.DeleteC) {
    r.lines.push_back("Eliminazione - " + f.name);
    r.deleted = plat::DeleteFile(f.name);
  }
}

}  // namespace

void RunFileTask(TZELTLane& lane, TZELTFileResult& result) {
  try {
    if (result.task.upload)
      Upload(lane, result);
    else
      Download(lane, result);
  } catch (...) {
    result.failure = std::current_exception();
    result.cause = BlotOutSecret(FailureCause(result.failure), Config.Pwd);
  }
  // Whatever step did not take it, it is no word for the next file's first.
  lane.LaneSession().TransferFollows = false;
}
