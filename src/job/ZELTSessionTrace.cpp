/*
 * Puts a tracing layer around another session: operations are forwarded to it with their arguments
 * and results unchanged, and lines starting with "session: " go to the note callback. An operation
 * that acts on the server is noted before it is forwarded, so its line stands even when the call
 * throws. Questions such as sizes and times are noted afterwards, because the line carries the
 * answer. The constructor takes over the inner session's two hooks and the destructor empties them
 * again.
 */
#include "job/ZELTSessionTrace.h"

#include <utility>

namespace {

std::string Q(const std::string& name) { return "\"" + name + "\""; }

// A negative Bytes means that no size is known; 0 is a real size, so 0 from a listing reads
// "judged by 0 bytes (listed)".
std::string JudgedBy(const TmsExpectedSize& e) {
  if (e.Bytes < 0) return "no size to judge it by";
  return "judged by " + std::to_string(e.Bytes) + " bytes" + (e.FromListing ? " (listed)" : "");
}

}  // namespace

TZELTTracedSession::TZELTTracedSession(TmsRemoteSession& Inner, TNote Note)
    : inner_(Inner), note_(std::move(Note)) {
  // This object's OnRemoteProgress is looked up at each call, so a handler assigned after
  // construction, as TrySftpLogin does, still gets the progress; while none is set, progress is
  // dropped.
  inner_.OnRemoteProgress = [this](void* Sender, std::int64_t Bytes) {
    if (OnRemoteProgress) OnRemoteProgress(Sender, Bytes);
  };
  inner_.OnSessionNote = [this](const std::string& Text) { note_("session: " + Text); };
}

TZELTTracedSession::~TZELTTracedSession() {
  // Both hooks captured this object's address; left in place, the longer-lived inner session would
  // call into a destroyed object.
  inner_.OnRemoteProgress = nullptr;
  inner_.OnSessionNote = nullptr;
}

void TZELTTracedSession::OpenSession() {
  note_("session: connect and log in");
  inner_.OpenSession();
}

void TZELTTracedSession::CloseSession() {
  note_("session: close");
  inner_.CloseSession();
}

void TZELTTracedSession::DropSession() {
  note_("session: drop the connection");
  inner_.DropSession();
}

void TZELTTracedSession::ChangeDir(const std::string& Dir) {
  note_("session: change folder to " + Q(Dir));
  inner_.ChangeDir(Dir);
}

void TZELTTracedSession::ReadListing() {
  note_("session: list the folder");
  inner_.ReadListing();
  // The count exists only after the listing was read; a listing that throws leaves just the line
  // above.
  note_("session: " + std::to_string(inner_.ListedCount()) + " entries listed");
}

std::int64_t TZELTTracedSession::RemoteSize(const std::string& Name) {
  const std::int64_t size = inner_.RemoteSize(Name);
  note_("session: size of " + Q(Name) + ": " + (size < 0 ? std::string("none") : std::to_string(size)));
  return size;
}

TmsExpectedSize TZELTTracedSession::ExpectedSize(const std::string& Name) {
  const TmsExpectedSize e = inner_.ExpectedSize(Name);
  note_("session: download of " + Q(Name) + " " + JudgedBy(e));
  return e;
}

bool TZELTTracedSession::RemoteTime(const std::string& Name, std::int64_t& Seconds) {
  const bool known = inner_.RemoteTime(Name, Seconds);
  // Seconds is printed only when the inner session reported a time; otherwise it may hold nothing
  // meaningful.
  note_("session: time of " + Q(Name) + ": " + (known ? std::to_string(Seconds) : std::string("none")));
  return known;
}

bool TZELTTracedSession::SetRemoteTime(const std::string& Name, std::int64_t Seconds) {
  note_("session: set the time of " + Q(Name) + " to " + std::to_string(Seconds));
  return inner_.SetRemoteTime(Name, Seconds);
}

void TZELTTracedSession::DeleteRemote(const std::string& Name) {
  note_("session: delete " + Q(Name));
  inner_.DeleteRemote(Name);
}

void TZELTTracedSession::RenameRemote(const std::string& From, const std::string& To) {
  note_("session: rename " + Q(From) + " to " + Q(To));
  inner_.RenameRemote(From, To);
}

void TZELTTracedSession::Retrieve(const std::string& RemoteName, TStream* Stream,
                                  std::int64_t Offset, const TmsExpectedSize& Expected) {
  note_("session: download " + Q(RemoteName) + " from byte " + std::to_string(Offset));
  inner_.Retrieve(RemoteName, Stream, Offset, Expected);
  // Reached only when the inner call returns normally, so a download line without this one after
  // it marks a transfer that threw.
  note_("session: " + Q(RemoteName) + " received whole");
}

void TZELTTracedSession::Retrieve(const std::string& RemoteName, const std::string& LocalName,
                                  const TmsExpectedSize& Expected) {
  note_("session: download " + Q(RemoteName) + " to " + Q(LocalName));
  inner_.Retrieve(RemoteName, LocalName, Expected);
  note_("session: " + Q(RemoteName) + " received whole");
}

void TZELTTracedSession::Store(const std::string& LocalName, const std::string& RemoteName,
                               std::int64_t Offset) {
  // Offset 0 is a plain upload and adds nothing; 4096 adds " from byte 4096".
  note_("session: upload " + Q(LocalName) + " to " + Q(RemoteName) +
        (Offset > 0 ? " from byte " + std::to_string(Offset) : std::string()));
  inner_.Store(LocalName, RemoteName, Offset);
  note_("session: " + Q(RemoteName) + " sent whole");
}

std::string TZELTTracedSession::OfferedDigest() {
  const std::string offered = inner_.OfferedDigest();
  note_("session: digest offered: " + (offered.empty() ? std::string("none") : offered));
  return offered;
}

bool TZELTTracedSession::VerifyFile(const std::string& RemoteName, TStream& Local, std::string& Why) {
  note_("session: digest of " + Q(RemoteName));
  const bool held = inner_.VerifyFile(RemoteName, Local, Why);
  // Why is read after the inner call has had its chance to fill it, and only on failure.
  note_("session: " + Q(RemoteName) + (held ? " matches the server's digest" : " not verified: " + Why));
  return held;
}
