// One file's upload with its retries: under its own name, or (Atomic) under a
// hidden temporary name in the remote folder that is renamed onto the real name
// once the server holds every byte, so that nothing on the server ever sees a
// partial file under the real name. One temporary name serves all tries of a
// file: a try that the line lost (when no "DELE" can reach the server) leaves
// nothing behind that the next try does not take over.
#include <cstdint>
#include <string>

#include "job/ZELTFileSteps.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "net/msutils.h"
#include "platform/files.h"
#include "platform/temp_files.h"

namespace {

const plat::TempNameForm kRemoteTempForm{".qfu-", 12, ".tmp"};

}  // namespace

bool IsRemoteTempName(const std::string& name) { return plat::IsTempName(kRemoteTempForm, name); }

void TMainForm::StoreFile(const plat::FileEntry& f) {
  StoreFileOn(
      *Session_, f,
      [this](const std::string& what, const std::function<void()>& step) {
        WithRetries(what, step);
      },
      [this](const plat::FileEntry& file) { StoreUnderOwnName(file); },
      [this](const std::string& why) { NoteUnverified(why); });
}

void StoreFileOn(TmsRemoteSession& session, const plat::FileEntry& f,
                 const TZELTRetrier& WithRetries,
                 const std::function<void(const plat::FileEntry&)>& StoreUnderOwnName,
                 const TZELTNote& unverified) {
  if (!Config.Atomic) {
    StoreUnderOwnName(f);
    return;
  }
  const std::string temp = plat::NewTempName(kRemoteTempForm);
  bool first_try = true;
  try {
    WithRetries(f.name, [&] {
      std::int64_t from = 0;
      if (!first_try) from = TakeOverRemoteTempOn(session, temp, f.size);
      first_try = false;
      try {
        // Store checks the server's size of the temporary file against the whole
        // file (after a binary upload): the rename, which makes the file appear,
        // only follows a size that matched.
        session.Store(f.name, temp, from);
      } catch (...) {
        if (from == 0 || !session.ResumeRefused()) throw;
        // The server cannot start there: the whole file again.
        session.Store(f.name, temp);
      }
      // The real name only for the server's bytes that match ours.
      if (Config.Verify) VerifySentOn(session, f.name, temp, unverified);
      // Onto an existing file only when the server renames over it; the old file
      // is never deleted first, so a refusal leaves it as it was.
      session.RenameRemote(temp, f.name);
    });
  } catch (...) {
    // The temporary file is no one's: gone, where the line still lets us. The
    // local file stays in every case.
    try {
      if (session.SessionUsable()) session.DeleteRemote(temp);
    } catch (...) {
    }
    throw;
  }
}

std::int64_t TakeOverRemoteTempOn(TmsRemoteSession& session, const std::string& temp,
                                  std::int64_t size) {
  if (Config.Resume) {
    // The bytes the server holds from the try before, when they are a start of
    // the file (their content is checked by the size of the whole at the end).
    const std::int64_t held = session.RemoteSize(temp);
    if (held > 0 && held < size) return held;
  }
  // Starting over: the old temporary file goes first (it may not exist).
  try {
    session.DeleteRemote(temp);
  } catch (const EmsServerError& e) {
    if (e.Retry != rkPermanent) throw;
  }
  return 0;
}
