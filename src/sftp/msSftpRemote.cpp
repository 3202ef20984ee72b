// TmsSftpClient as a TmsRemoteSession: the current folder, the kept listing, the
// facts of one file, and the transfers judged whole (the same rules as the FTP
// client's: the server's size asked again on a mismatch, a download through a
// hidden temporary file, an upload checked against the server's size and the
// local file's stamp).
#include <string>

#include "net/msListingBounds.h"
#include "net/msUploadCheck.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "sftp/msSftpClient.h"
#include "sftp/msSftpSession.h"

namespace {

// Status of a folder that is none, as for one that does not exist: the job
// treats both as a missing folder.
constexpr std::uint32_t kNoSuchFile = 2;

}  // namespace

std::string TmsSftpClient::FileInFolder(const std::string& Name) const {
  // Names come from listings and from local file names: one name of the current
  // folder. A "/" would name a file elsewhere, a NUL would end the name early on
  // the server, "." and ".." name folders.
  const char* unusable = UnusableName(Name);
  if (unusable == nullptr || *unusable != '\0')
    throw EArgumentError("\"" + Name + "\" is not the name of a file in the remote folder");
  if (CurrentDir_.empty()) return Name;
  if (CurrentDir_.back() == '/') return CurrentDir_ + Name;
  return CurrentDir_ + "/" + Name;
}

void TmsSftpClient::ChangeDir(const std::string& Dir) {
  if (Dir.find('\0') != std::string::npos)
    throw EArgumentError("The remote folder name holds a NUL character");
  std::string path = Dir.empty() ? std::string(".") : Dir;
  if (path.front() != '/' && !CurrentDir_.empty()) path = CurrentDir_ + "/" + path;
  const std::string resolved = RealPath(path);
  // Some servers resolve a path that does not exist; the stat tells.
  const TmsSftpEntry e = Stat(resolved);
  if (!e.IsDirectory)
    throw EmsSftpStatusError("SFTP folder \"" + Dir + "\" failed: no such file (" +
                                 std::to_string(kNoSuchFile) + "): not a folder",
                             kNoSuchFile);
  CurrentDir_ = resolved;
}

void TmsSftpClient::ReadListing() {
  TmsSftpListing fresh;
  ListInto(CurrentDir_.empty() ? std::string(".") : CurrentDir_, [&](TmsSftpEntry&& e) {
    fresh.Add(e);
    const std::string passed = ListingEntriesPassed(fresh.Count(), fresh.KeptBytes());
    if (!passed.empty()) throw EmsListingTooLarge(ListingTooLargeText(passed));
  });
  fresh.Finish();
  Listing_.Swap(fresh);
}

bool TmsSftpClient::StatFile(const std::string& Name, TmsSftpEntry& Entry) {
  const std::string path = FileInFolder(Name);
  try {
    Entry = Stat(path);
  } catch (const EmsSftpStatusError& e) {
    if (e.Retry == rkLineLost) throw;
    return false;
  }
  LastStat_.Path = path;
  LastStat_.Entry = Entry;
  LastStat_.Sends = Sends_;
  return true;
}

bool TmsSftpClient::StatJustAnswered(const std::string& Path, TmsSftpEntry& Entry) const {
  if (LastStat_.Path.empty() || LastStat_.Sends != Sends_ || LastStat_.Path != Path) return false;
  Entry = LastStat_.Entry;
  return true;
}

std::int64_t TmsSftpClient::RemoteSize(const std::string& Name) {
  TmsSftpEntry e;
  if (!StatFile(Name, e) || !e.IsRegular || !e.HasSize) return -1;
  return e.Size;
}

TmsExpectedSize TmsSftpClient::ExpectedSize(const std::string& Name) {
  TmsExpectedSize expected;
  expected.Bytes = RemoteSize(Name);
  if (expected.Bytes >= 0) return expected;
  const int at = Listing_.FileIndex(Name);
  if (at >= 0 && Listing_.Bytes(at) >= 0) {
    expected.Bytes = Listing_.Bytes(at);
    expected.FromListing = true;
  }
  return expected;
}

bool TmsSftpClient::RemoteTime(const std::string& Name, std::int64_t& Seconds) {
  TmsSftpEntry e;
  if (!StatFile(Name, e) || !e.HasTime) return false;
  Seconds = e.ModifyTime;
  return true;
}

bool TmsSftpClient::SetRemoteTime(const std::string& Name, std::int64_t Seconds) {
  TmsSftpEntry e;
  if (!StatFile(Name, e)) return false;
  // setstat sets both times: the access time stays what the server had (the
  // new time where it gave none).
  const std::int64_t access = e.HasTime ? e.AccessTime : Seconds;
  try {
    SetTimes(FileInFolder(Name), access, Seconds);
  } catch (const EmsSftpStatusError& err) {
    if (err.Retry == rkLineLost) throw;
    return false;
  }
  return true;
}

void TmsSftpClient::DeleteRemote(const std::string& Name) { Remove(FileInFolder(Name)); }

void TmsSftpClient::RenameRemote(const std::string& From, const std::string& To) {
  // "posix-rename@openssh.com" would replace To in one step, but libssh2 1.10
  // neither shows the server's extensions nor sends extended requests, so the
  // plain rename it is: an existing To is removed only after the plain rename
  // was refused for it (From is whole by then), and the rename made again.
  const std::string from = FileInFolder(From), to = FileInFolder(To);
  // What the new name must hold afterwards: the file as it was sent.
  const TmsSftpEntry sent = Stat(from);
  Rename(from, to, true);
  // A server may report a rename done that did nothing: the new name is looked
  // up before anyone (the job deleting the source) relies on it.
  TmsSftpEntry now;
  if (!StatFile(To, now) || !now.IsRegular)
    throw EmsSftpRenameError("SFTP rename \"" + from + "\" to \"" + to +
                             "\" reported done, but \"" + To + "\" is not there");
  if (sent.HasSize && now.HasSize && now.Size != sent.Size)
    throw EmsSftpRenameError(
        "SFTP rename \"" + from + "\" to \"" + to + "\" reported done, but \"" + To + "\" holds " +
        std::to_string(now.Size) + " bytes, not the " + std::to_string(sent.Size) + " sent");
}

namespace {

// The file's facts after a download differ from the listing's, which stood for the
// stat before it: it changed since the listing, perhaps before the transfer began.
struct ChangedSinceListing {};

}  // namespace

void TmsSftpClient::Retrieve(const std::string& RemoteName, TStream* Stream, std::int64_t Offset,
                             const TmsExpectedSize& Expected) {
  RetrieveJudged(RemoteName, Stream, Offset, Expected, false);
}

void TmsSftpClient::RetrieveJudged(const std::string& RemoteName, TStream* Stream,
                                   std::int64_t Offset, const TmsExpectedSize& Expected,
                                   bool Listed) {
  const std::string path = FileInFolder(RemoteName);
  // The file's size and time before and after: bytes of a file that changed
  // meanwhile (rewritten in place, even to the same size) are not the file. The
  // listing's exact facts are older than a stat before the transfer: where the
  // facts after still match them, the file did not change since the listing.
  TmsSftpEntry before, after;
  bool stated = false;
  if (Listed) {
    before.HasSize = before.HasTime = stated = true;
    before.Size = Expected.Bytes;
    before.ModifyTime = Expected.ListedTime;
  } else {
    // The job has mostly just asked (its expected size) with nothing sent since:
    // that answer is the "before", one round trip earlier, so a change is caught
    // over a window that is only longer.
    stated = StatJustAnswered(path, before) || StatFile(RemoteName, before);
  }
  // The size stated (or listed) sizes the read-ahead, and an end at that size is
  // taken without asking again: the stat after holds the download against it.
  // With the listing's facts that stat goes with the close (one round trip).
  const bool sized = stated && before.HasSize;
  StatWithClose_ = Listed ? &after : nullptr;
  StatWithClosePath_ = path;
  StatWithCloseGiven_ = false;
  try {
    Download(path, Stream, Offset, sized ? before.Size : Expected.Bytes, sized);
  } catch (...) {
    StatWithClose_ = nullptr;
    throw;
  }
  StatWithClose_ = nullptr;
  const bool after_given = Listed ? StatWithCloseGiven_ : stated && StatFile(RemoteName, after);
  // An end taken at the stated size is the file's only with the facts after: a
  // file that grew meanwhile would otherwise be taken cut.
  if (sized && !after_given)
    throw EmsSftpChangedError("SFTP file \"" + RemoteName +
                              "\" could not be checked after it was fetched (no stat after)");
  if (stated && after_given) {
    const bool resized = before.HasSize && after.HasSize && before.Size != after.Size;
    const bool touched = before.HasTime && after.HasTime && before.ModifyTime != after.ModifyTime;
    if ((resized || touched) && Listed) throw ChangedSinceListing{};
    if (resized || touched)
      throw EmsSftpChangedError("SFTP file \"" + RemoteName + "\" changed while it was fetched (" +
                                (resized ? std::to_string(before.Size) + " bytes before, " +
                                               std::to_string(after.Size) + " after"
                                         : std::string("modified meanwhile")) +
                                ")");
  }
  const std::string shortfall = DownloadShortfall(RemoteName, Expected.Bytes, Stream->Position(),
                                                  [&] { return RemoteSize(RemoteName); });
  if (!shortfall.empty()) throw EmsSftpSizeError(shortfall);
}

void TmsSftpClient::Retrieve(const std::string& RemoteName, const std::string& LocalName,
                             const TmsExpectedSize& Expected) {
  FileInFolder(RemoteName);  // a refused name creates no file either
  // The listing's exact facts save the stat before the transfer; a file that
  // changed since the listing is fetched again (into a new temporary file), judged
  // by stats of its own before and after, as without them.
  const bool listed = Expected.ListedTime >= 0 && Expected.Bytes >= 0 && !Expected.FromListing;
  if (listed) {
    try {
      plat::FillThroughHiddenTempFile(LocalName, [&](TFileStream& file) {
        RetrieveJudged(RemoteName, &file, 0, Expected, true);
      });
      return;
    } catch (const ChangedSinceListing&) {
    }
  }
  plat::FillThroughHiddenTempFile(
      LocalName, [&](TFileStream& file) { Retrieve(RemoteName, &file, 0, Expected); });
}

void TmsSftpClient::Store(const std::string& LocalName, const std::string& RemoteName,
                          std::int64_t Offset) {
  StoreTouched_ = false;
  UploadOpened_ = false;
  const std::string path = FileInFolder(RemoteName);
  // Others may read the file while it goes out, nobody may change it (Windows
  // enforces that; other systems do not, hence the stamps below).
  TFileStream file(LocalName, fmOpenRead | fmShareDenyWrite);
  plat::FileStamp opened;
  if (!file.Stamp(opened)) throw EFOpenError("Cannot open file " + LocalName);
  if (Offset < 0 || Offset > opened.size)
    throw EArgumentError("Cannot resume " + LocalName + " at byte " + std::to_string(Offset));
  file.SetPosition(Offset);
  const bool connected = Sftp_ != nullptr;
  try {
    std::int64_t stored = -1;
    if (CheckWithClose) {
      TmsSftpEntry after;
      StatWithClose_ = &after;
      StatWithClosePath_ = path;
      StatWithCloseGiven_ = false;
      try {
        Upload(&file, path, Offset, nullptr);
      } catch (...) {
        StatWithClose_ = nullptr;
        throw;
      }
      StatWithClose_ = nullptr;
      // As a refused fstat before: no judgement without the server's facts.
      if (!StatWithCloseGiven_)
        throw EmsSftpStatusError("SFTP stat \"" + path + "\" failed after the upload",
                                 LIBSSH2_FX_FAILURE);
      stored = after.HasSize ? after.Size : -1;
    } else {
      Upload(&file, path, Offset, &stored);
    }
    // A read that stopped short would leave a truncated file standing as if whole.
    const std::int64_t sent = file.Position();
    if (sent != file.Size()) throw EReadError("Cannot read file " + LocalName);
    // The server's own count of the file it holds now, bytes before Offset included.
    JudgeStoredUpload<EmsSftpSizeError>(LocalName, RemoteName, file, opened, stored, sent);
  } catch (const EmsSftpStatusError&) {
    // A status refused a request: the open, which created nothing, unless the
    // file was open by then.
    StoreTouched_ = UploadOpened_;
    throw;
  } catch (...) {
    // From the open request on (a session cut while it was under way included).
    StoreTouched_ = connected;
    throw;
  }
}
