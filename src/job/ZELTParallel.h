// Parallel=N: up to N sessions move files at the same time.
//
// The design. Every wait of the product pumps the messages of its own thread and
// every socket belongs to the thread that made it (its notifications come to that
// thread's hidden windows; on POSIX the poll hub turns readiness into messages
// posted to the owning window, from whichever thread polled). So a session can
// only be used by the thread that opened it, and one thread can only wait on one
// session at a time. The job therefore runs one session per thread:
//
//   - the main thread keeps the job's own session (the first one, logged in as
//     always) and moves files on it too (lane 0);
//   - N-1 worker threads each make, log in and use a session of their own (the
//     same settings and folder), one file at a time (lanes 1 to N-1);
//   - every decision that reads the listing or shared state (candidates, skips,
//     Newer, the inbox's names) is made by the main thread before a file is
//     handed out; a lane only runs a file's own steps (size, transfer judged
//     whole, times, the inbox move and the deletes after it) and hands back a
//     TZELTFileResult: the log lines of that file, the trace notes, what it did;
//   - the main thread alone writes the log, the trace, the report, the tallies
//     and the window, taking the results in the order the files ended, so each
//     file's lines stand together.
//
// Between two threads only the task and result queues pass (under one mutex),
// plus the cancel request (a message posted to a worker's own hidden window,
// which cancels its session on its own thread). A worker whose session cannot be
// opened (a server that takes no more sessions) just ends: the job goes on with
// the lanes it has. A lane that loses its session logs in again under Retries,
// counted per lane, and tries its file again. After the first failed file no
// file is handed out; those under way end, then the operation fails as today.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/files.h"

class TmsRemoteSession;

// One file for a lane: what the main thread decided for it.
struct TZELTFileTask {
  bool upload = false;
  std::string name;
  plat::FileEntry file;      // the upload's local file
  std::int64_t listed = -1;  // the download's listing size in bytes, -1: none
  bool exact = false;        // `listed` is the server's exact count: no SIZE first
  std::int64_t listed_time = -1;  // with `exact`: the listing's exact time, -1 none
  std::int64_t shown = -1;   // the download's listing figure for the log, -1: none
  bool time_known = false;   // the download's server time from the listing
  bool time_asked = false;
  std::int64_t time = 0;
  std::string inbox;          // LocalInbox: where the received file goes
  bool stood_before = false;  // the upload's name may have stood on the server
  bool more_follow = false;   // files were still to go when this one was handed out
};

// What a lane did with one file.
struct TZELTFileResult {
  TZELTFileTask task;
  std::vector<std::string> lines;       // the file's log lines, in order
  std::vector<std::string> notes;       // its trace notes
  std::vector<std::string> notices;     // for the person beside the log
  std::vector<std::string> unverified;  // Verify: why files were judged by size only
  std::exception_ptr failure;           // empty: the file went through
  std::int64_t bytes = 0;               // moved, as the transfer was judged
  bool moved = false;                   // LocalInbox: moved into the inbox
  bool kept = false;                    // LocalInbox: could not be moved, stays in Local
  bool deleted = false;                 // DeleteS / DeleteC: the source is gone
  std::string cause;                    // the failure as a person reads it
};

// A session that runs files: its own thread's (ZELTParallelFile.cpp).
class TZELTLane {
 public:
  virtual ~TZELTLane() = default;
  virtual TmsRemoteSession& LaneSession() = 0;
  // Leaves, pauses as the job does before a retry, logs in again and returns to
  // the remote folder; false when that failed or the job was canceled.
  virtual bool LaneReconnect(bool connection_lost, std::int32_t retry) = 0;
  virtual bool LaneCanceled() const = 0;
  // A part that a failed upload left under its own name: removed (false when the
  // server refused), and at the end of the file's tries removed or the person told.
  virtual bool LaneDropPartial(const std::string& name, TZELTFileResult& result) = 0;
  virtual void LaneDropPartialAtEnd(const std::string& name, TZELTFileResult& result) = 0;
  // The retries this lane's session spent in this job, across both halves of SY:
  // a worker lane's own count; the job's own session (lane 0) goes on with the
  // job's count, which its logins and listings spend too, as without Parallel.
  virtual std::int32_t& LaneRetriesUsed() { return RetriesUsed; }
  std::int32_t RetriesUsed = 0;
  bool NoMfmtTold = false;
};

// Runs one file's steps on the lane's session (on the lane's thread).
void RunFileTask(TZELTLane& lane, TZELTFileResult& result);
