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
