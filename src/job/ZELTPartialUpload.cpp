// One file's upload under its own name (Atomic off), and what a failed try left
// there. The server creates the file when the transfer starts, so a refusal after
// the start, a cut line or a short size leaves an empty or partial file under the
// real name; the next job with Overwrite off would take it for the file and skip
// it for good. When no file of that name stood on the server before the upload,
// the job removes it: before the next try (with Retries, once logged in again) or
// when the upload is given up, logging in once more if the session was lost. A
// file that stood there before is never removed; it was someone's.
#include <string>
#include <string_view>

#include "job/ZELTFileSteps.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "platform/ascii_case.h"

bool TMainForm::NameStoodBefore(const std::string& name) const {
  // Names the listing may hide (a plain "LIST" leaves out names with a leading dot
  // on most servers) count as standing: nothing proves them new.
  if (!name.empty() && name[0] == '.') return true;
  // The listing of the upload loop's start, never renewed during the loop. Any
  // kind of entry counts, and letter case is ignored: servers whose names ignore
  // case wrote into the listed file. A name the listing cut may be this one.
  const TmsRemoteSession& list = *Session_;
  for (int i = 0; i < list.ListedCount(); ++i) {
    const std::string_view listed = list.ListedName(i);
    if (plat::SameTextAscii(listed, name)) return true;
    if (list.ListedNameCut(i) && listed.size() < name.size() &&
        plat::SameTextAscii(listed, std::string_view(name).substr(0, listed.size())))
      return true;
  }
  return false;
}

bool DropPartialOn(const std::string& name, const TZELTPartialRemoval& how) {
  try {
    how.session().DeleteRemote(name);
    how.note("the partial upload of " + name + " was removed from the server");
    return true;
  } catch (...) {
    how.refused();
    return false;
  }
}

bool DropPartialAtEndOn(const std::string& name, const TZELTPartialRemoval& how) {
  bool again = false;
  if (!how.session().SessionUsable()) {
    how.note("logging in again to remove a partial upload");
    if (!how.log_in_again()) {
      how.notice("a partial " + name +
                 " may remain on the server: the session was lost and could "
                 "not be opened again to remove it");
      return false;
    }
    again = true;
  }
  if (!DropPartialOn(name, how))
    how.notice("a partial " + name + " may remain on the server: it refused to remove it");
  return again;
}

TZELTPartialRemoval TMainForm::PartialRemoval() {
  TZELTPartialRemoval how;
  how.session = [this]() -> TmsRemoteSession& { return *Session_; };
  how.note = [this](const std::string& text) { TraceNote(text); };
  how.notice = [this](const std::string& text) { Notice(text); };
  how.refused = [this] { TraceFailure("DropPartialUpload"); };
  how.log_in_again = [this] { return LogInToDropPartial(); };
  return how;
}

bool TMainForm::DropPartialUpload(const std::string& name) {
  return DropPartialOn(name, PartialRemoval());
}

bool TMainForm::LogInToDropPartial() {
  if (CloseRequested_) return false;
  // The upload's own cause is the one the person reads; this login's stays out.
  const std::string cause = Cause_;
  bool in = false;
  LeaveSession(true);
  if (TryLogin()) {
    try {
      Session_->ChangeDir(Config.Remote);
      in = true;
    } catch (...) {
      TraceFailure("LogInToDropPartial");
    }
  }
  Cause_ = cause;
  return in;
}

void TMainForm::StoreUnderOwnName(const plat::FileEntry& f) {
  TZELTOwnNameHooks hooks;
  hooks.stood_before = [this, &f] { return NameStoodBefore(f.name); };
  hooks.drop = [this](const std::string& name) { return DropPartialUpload(name); };
  hooks.drop_at_end = [this](const std::string& name) { DropPartialAtEnd(name); };
  hooks.unverified = [this](const std::string& why) { NoteUnverified(why); };
  StoreUnderOwnNameOn(
      *Session_, f,
      [this](const std::string& what, const std::function<void()>& step) {
        WithRetries(what, step);
      },
      hooks);
}

void StoreUnderOwnNameOn(TmsRemoteSession& session, const plat::FileEntry& f,
                         const TZELTRetrier& WithRetries, const TZELTOwnNameHooks& hooks) {
  // A try failed after the server had the name, and what it left is still there.
  bool left = false;
  // Asked once, at the first such failure: a successful upload costs nothing.
  int stood = -1;
  auto may_drop = [&] {
    if (stood < 0) stood = hooks.stood_before() ? 1 : 0;
    return stood == 0;
  };
  try {
    WithRetries(f.name, [&] {
      // Logged in again after the failure: the remains go before the next try.
      if (left) left = !hooks.drop(f.name);
      try {
        session.Store(f.name, f.name);
        // Bytes the server holds otherwise than sent count as a failed try.
        if (Config.Verify) VerifySentOn(session, f.name, f.name, hooks.unverified);
      } catch (...) {
        if (session.StoreTouchedName() && may_drop()) left = true;
        throw;
      }
    });
  } catch (...) {
    if (left) hooks.drop_at_end(f.name);
    throw;
  }
}

void TMainForm::DropPartialAtEnd(const std::string& name) {
  // A login again was for the removal alone: the rest of the job goes on as it
  // would have, without a session (only Retries log in again to go on).
  if (DropPartialAtEndOn(name, PartialRemoval())) LeaveSession(false);
}
