// The steps of one file's transfer that work on a session given to them: the
// job's own session (TMainForm's methods of the same names) or one of the extra
// sessions of a job with Parallel (ZELTParallel*.cpp). What they would trace goes
// to `note`; their retries go through the caller's retry loop.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/exceptions.h"
#include "platform/files.h"

class TmsRemoteSession;
class TStream;
struct TmsExpectedSize;
struct TZELTConfig;

using TZELTNote = std::function<void(const std::string&)>;
// Runs `step` under the caller's retry rules (WithRetries, or a lane's own).
using TZELTRetrier =
    std::function<void(const std::string& what, const std::function<void()>& step)>;

// Resume: a download into a hidden partial file that a later try continues
// (TMainForm::RetrieveResumable); `unverified` hears why Verify could not hold a
// file against a digest.
void RetrieveResumableOn(TmsRemoteSession& session, const std::string& name,
                         const TmsExpectedSize& expected, const TZELTNote& note,
                         const TZELTNote& unverified);
// Verify (ZELTVerify.cpp; TMainForm's methods of the same names without "On").
void RetrieveWholeOn(TmsRemoteSession& session, const std::string& name,
                     const TmsExpectedSize& expected, const TZELTNote& unverified);
void VerifyReceivedOn(TmsRemoteSession& session, const std::string& name, TStream& local,
                      const TZELTNote& unverified);
void VerifySentOn(TmsRemoteSession& session, const std::string& local, const std::string& remote,
                  const TZELTNote& unverified);
// `send`, counted only for the local file as it was read: one that changed
// meanwhile (size or last-write time) raises, so DeleteC never removes bytes that
// the server did not get. The client checks the time the file was open; this
// covers the moments before and after.
void SendUnchanged(const plat::FileEntry& f, const std::function<void()>& send);
// One file's upload with its retries, Atomic or not (TMainForm::StoreFile); without
// Atomic through `own_name` (StoreUnderOwnNameOn with the caller's hooks).
void StoreFileOn(TmsRemoteSession& session, const plat::FileEntry& f, const TZELTRetrier& retry,
                 const std::function<void(const plat::FileEntry&)>& own_name,
                 const TZELTNote& unverified);
// What the upload under a file's own name needs of its caller (ZELTPartialUpload.cpp).
struct TZELTOwnNameHooks {
  // Whether the name may have stood on the server before the upload.
  std::function<bool()> stood_before;
  // Removes what a failed try left under the name; false when that failed.
  std::function<bool(const std::string&)> drop;
  // The upload was given up: the part removed (logging in again if need be), or
  // the person told.
  std::function<void(const std::string&)> drop_at_end;
  // Verify: why a sent file could not be held against a digest.
  TZELTNote unverified;
};
// How a partial upload is removed through one session (the job's own or a Parallel
// lane's): the session as it is now, where the trace's notes and the person's
// notices go, what a refused removal leaves in the trace (called inside the catch
// handler), and one login again when the session was lost (false when it failed).
struct TZELTPartialRemoval {
  std::function<TmsRemoteSession&()> session;
  TZELTNote note;
  TZELTNote notice;
  std::function<void()> refused;
  std::function<bool()> log_in_again;
};
// Removes the part under `name`; false (the trace told) when the server refused.
bool DropPartialOn(const std::string& name, const TZELTPartialRemoval& how);
// The upload was given up: the part removed, logging in once more when the session
// was lost, or the person told that it may remain. True when it logged in again.
bool DropPartialAtEndOn(const std::string& name, const TZELTPartialRemoval& how);
// Without Atomic: the upload under its own name, and a part that a failed try
// left there removed unless the name stood before (TMainForm::StoreUnderOwnName).
void StoreUnderOwnNameOn(TmsRemoteSession& session, const plat::FileEntry& f,
                         const TZELTRetrier& retry, const TZELTOwnNameHooks& hooks);
std::int64_t TakeOverRemoteTempOn(TmsRemoteSession& session, const std::string& temp,
                                  std::int64_t size);
// KeepTime after an upload judged whole; `no_mfmt_told` keeps the trace's note to
// once per session.
void KeepLocalTimeOn(TmsRemoteSession& session, const std::string& name, bool& no_mfmt_told,
                     const TZELTNote& note);

// What a failed step tells about the line (ZELTRetry.cpp): the error's retry
// kind, judged by the session's protocol (FailureRetryKind).
TRetryKind RetryKindOf(std::exception_ptr failure, const TmsRemoteSession& session);
// The pause before the `retry`-th try again: 1 s, doubling up to 30 s.
std::int32_t RetryPauseSeconds(std::int32_t retry);

// What the one retry loop needs of the session a step runs on: the job's own
// (TMainForm::WithRetries) or a Parallel lane's.
struct TZELTRetrySession {
  // The retries this session has spent in this job; the loop spends from it.
  std::int32_t& used;
  // The failure's retry kind (RetryKindOf with the session's protocol and state).
  std::function<TRetryKind(std::exception_ptr)> kind;
  // The job was canceled: nothing is tried again.
  std::function<bool()> canceled;
  // What the failed try met, before it is tried again.
  std::function<void(std::exception_ptr)> note;
  // The "Nuovo tentativo" line of each retry.
  std::function<void(const std::string&)> announce;
  // Leaves the session, pauses before the `retry`-th try and comes back to the
  // remote folder; false when that failed.
  std::function<bool(bool connection_lost, std::int32_t retry)> reconnect;
};
// Runs `step`; a failure that the line may have caused is tried again while the
// session has retries of Config.Retries left, a failed way back spending the next.
void RunWithRetries(const TZELTRetrySession& session, const std::string& what,
                    const std::function<void()>& step);
