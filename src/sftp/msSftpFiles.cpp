// TmsSftpClient's SFTP operations: listing, stat, transfers, rename, remove, times.
#include <cstring>
#include <functional>
#include <vector>

#include "net/msListingBounds.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "sftp/msSftpSession.h"

namespace {

// Room for one name of a folder entry, or of a path the server resolves.
constexpr std::size_t kNameRoom = 64 * 1024;
// Room for one name and one long entry of a listing: a name that does not fit is
// past the listing's bound of one name.
constexpr std::size_t kListedNameRoom = kMaxListingLine + 1;

// Marks of attributes that readdir did not fill: it fills them (zeroed first) for
// every entry, and leaves them at the folder's end. A name's length alone cannot
// tell: an empty name and the end both give 0.
constexpr unsigned long kUntouchedFlags = ~0UL;
constexpr unsigned long kUntouchedPermissions = 0xA5A5A5A5UL;

// A name for the trace: control bytes (the NUL among them) as \xHH.
std::string Shown(const std::string& Name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : Name.substr(0, 200)) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Copies just the fields whose flag the server set, so a caller must test HasSize or HasTime
// before trusting a zero. Without permissions all three kind flags stay false.
TmsSftpEntry FromAttributes(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  TmsSftpEntry e;
  if (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) {
    // The mask strips the access bits before comparing: octal 100644 becomes 100000, a regular
    // file.
    const unsigned long kind = a.permissions & LIBSSH2_SFTP_S_IFMT;
    e.IsDirectory = kind == LIBSSH2_SFTP_S_IFDIR;
    e.IsRegular = kind == LIBSSH2_SFTP_S_IFREG;
    e.IsLink = kind == LIBSSH2_SFTP_S_IFLNK;
  }
  if (a.flags & LIBSSH2_SFTP_ATTR_SIZE) {
    e.HasSize = true;
    e.Size = static_cast<std::int64_t>(a.filesize);
  }
  if (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) {
    e.HasTime = true;
    e.ModifyTime = static_cast<std::int64_t>(a.mtime);
    e.AccessTime = static_cast<std::int64_t>(a.atime);
  }
  return e;
}

}  // namespace

// Called ahead of Guarded in the public operations, so a missing session raises without running
// Guarded's error handling.
void TmsSftpClient::RequireSftp() const {
  if (Sftp_ == nullptr) throw EInvalidOperation("SFTP session not connected");
}

void TmsSftpClient::RaiseSftp(const char* What, const std::string& Path, int Code) {
  // This code means the server answered with a status, which libssh2 keeps until a later request
  // replaces it. Call this before sending anything else on the session. Other codes are SSH
  // failures and go to RaiseSsh.
  if (Code == LIBSSH2_ERROR_SFTP_PROTOCOL && Sftp_ != nullptr) {
    const auto status = static_cast<std::uint32_t>(libssh2_sftp_last_error(Sftp_));
    throw EmsSftpStatusError(std::string(What) + " \"" + Path + "\" failed: " +
                                 SftpStatusText(status) + " (" + std::to_string(status) + ")",
                             status);
  }
  RaiseSsh(What, Code);
}

void TmsSftpClient::OpenHandle(LIBSSH2_SFTP_HANDLE*& Handle, const std::string& Path,
                               unsigned long Flags, long Mode, int Type, const char* What) {
  Handle = DriveOpen<LIBSSH2_SFTP_HANDLE>(What, Path, [&] {
    return libssh2_sftp_open_ex(Sftp_, Path.data(), static_cast<unsigned int>(Path.size()), Flags,
                                Mode, Type);
  });
}

void TmsSftpClient::CloseHandle(LIBSSH2_SFTP_HANDLE*& Handle, const std::string& Path, bool Check) {
  if (Handle == nullptr) return;
  LIBSSH2_SFTP_HANDLE* h = Handle;
  Handle = nullptr;
  if (!Check) {
    // After a failure: the handle's memory goes; its close is not waited for
    // (the session may be cut or out of time).
    const bool gone = SocketGone_;
    SocketGone_ = true;
    for (int i = 0; i < 4 && libssh2_sftp_close_handle(h) == LIBSSH2_ERROR_EAGAIN; ++i) {
    }
    SocketGone_ = gone;
    return;
  }
  if (StatWithClose_ != nullptr) {
    CloseWithStat(h, Path);
    return;
  }
  // The close's status counts: a server may report a failed write only here.
  const int rc = Drive([&] { return libssh2_sftp_close_handle(h); });
  if (rc != 0) RaiseSftp("SFTP close", Path, rc);
}

void TmsSftpClient::CloseWithStat(LIBSSH2_SFTP_HANDLE* Handle, const std::string& Path) {
  TmsSftpEntry& entry = *StatWithClose_;
  StatWithClose_ = nullptr;
  StatWithCloseGiven_ = false;
  const std::string& path = StatWithClosePath_;
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  auto stat = [&] {
    return libssh2_sftp_stat_ex(Sftp_, path.data(), static_cast<unsigned int>(path.size()),
                                LIBSSH2_SFTP_STAT, &attrs);
  };
  // Two libssh2 calls, each its own request with its own id, driven in turn: the
  // stat goes out as soon as the close is sent, and the replies are taken in any
  // order. A stat that cannot be sent while the close's packet is still part way
  // out (libssh2 sends one packet at a time) waits for the close and goes alone.
  const TmsDeadline deadline = StepDeadline();
  const StepBound bound(*this, deadline);
  int closed = LIBSSH2_ERROR_EAGAIN, stated = LIBSSH2_ERROR_EAGAIN;
  auto close = [&] { return libssh2_sftp_close_handle(Handle); };
  for (;;) {
    // Each call a pass of its own (a socket found empty in one call is asked
    // again in the next).
    if (closed == LIBSSH2_ERROR_EAGAIN) closed = OnePass(close);
    if (stated == LIBSSH2_ERROR_EAGAIN) {
      stated = OnePass(stat);
      if (stated < 0 && stated != LIBSSH2_ERROR_EAGAIN && stated != LIBSSH2_ERROR_SFTP_PROTOCOL &&
          closed == LIBSSH2_ERROR_EAGAIN)
        stated = LIBSSH2_ERROR_EAGAIN;
    }
    if (closed != LIBSSH2_ERROR_EAGAIN && stated != LIBSSH2_ERROR_EAGAIN) break;
    WaitForSession(deadline);
  }
  // The close's status counts first: a server may report a failed write only here.
  if (closed != 0) RaiseSftp("SFTP close", Path, closed);
  if (stated == 0) {
    entry = FromAttributes(attrs);
    StatWithCloseGiven_ = true;
    return;
  }
  // A refused stat gives no facts, as StatFile; anything else is the session's.
  if (stated != LIBSSH2_ERROR_SFTP_PROTOCOL) RaiseSftp("SFTP stat", path, stated);
  const auto status = static_cast<std::uint32_t>(libssh2_sftp_last_error(Sftp_));
  if (SftpStatusMeansLineLost(status)) RaiseSftp("SFTP stat", path, stated);
}

void TmsSftpClient::EndHandleAfterFailure(LIBSSH2_SFTP_HANDLE*& Handle, const std::string& Path,
                                          bool Keep) {
  if (Keep) {
    try {
      // Its status no longer matters; a close that fails ends the session.
      LIBSSH2_SFTP_HANDLE* h = Handle;
      Handle = nullptr;
      Drive([&] { return libssh2_sftp_close_handle(h); });
      return;
    } catch (...) {
    }
  }
  CloseHandle(Handle, Path, false);
  Abandon();
}

template <class Body>
void TmsSftpClient::WithHandle(const std::string& Path, unsigned long Flags, long Mode, int Type,
                               const char* What, std::int64_t Offset, Body body) {
  LIBSSH2_SFTP_HANDLE* handle = nullptr;
  OpenHandle(handle, Path, Flags, Mode, Type, What);
  bool keep = false;
  try {
    if (Offset > 0) libssh2_sftp_seek64(handle, static_cast<libssh2_uint64_t>(Offset));
    body(handle);
  } catch (const EmsSftpStatusError& e) {
    // The server refused one request (a write on a full disk): libssh2 drops the
    // requests still in flight and discards their answers, so the session stays
    // sound once the handle is closed; the job can still remove what was written.
    keep = e.Retry != rkLineLost;
    EndHandleAfterFailure(handle, Path, keep);
    throw;
  } catch (const EStreamError&) {
    // The local file failed (unreadable, disk full here): the same.
    keep = true;
    EndHandleAfterFailure(handle, Path, keep);
    throw;
  } catch (const EmsListingTooLarge&) {
    // A listing past its bounds: every readdir was answered.
    keep = true;
    EndHandleAfterFailure(handle, Path, keep);
    throw;
  } catch (...) {
    EndHandleAfterFailure(handle, Path, false);
    throw;
  }
  CloseHandle(handle, Path, true);
}

void TmsSftpClient::ListInto(const std::string& Folder,
                             const std::function<void(TmsSftpEntry&&)>& Each) {
  RequireSftp();
  Guarded([&] {
    std::vector<char> name(kListedNameRoom), longentry(kListedNameRoom);
    // The listing's bounds, as for an FTP listing: entries, and the bytes of
    // names and long entries the server sent.
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    WithHandle(Folder, 0, 0, LIBSSH2_SFTP_OPENDIR, "SFTP opendir", 0, [&](LIBSSH2_SFTP_HANDLE* dir) {
      for (;;) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        attrs.flags = kUntouchedFlags;
        attrs.permissions = kUntouchedPermissions;
        const int rc = Drive([&] {
          return libssh2_sftp_readdir_ex(dir, name.data(), name.size(), longentry.data(),
                                         longentry.size(), &attrs);
        });
        if (rc == LIBSSH2_ERROR_BUFFER_TOO_SMALL)
          throw EmsListingTooLarge(ListingTooLargeText(ListingNamePassed()));
        if (rc < 0) RaiseSftp("SFTP readdir", Folder, rc);
        // The end of the folder (an entry with an empty name has its attributes).
        if (rc == 0 && attrs.flags == kUntouchedFlags && attrs.permissions == kUntouchedPermissions)
          break;
        std::string passed = ListingEntriesPassed(++entries, 0);
        bytes += static_cast<std::uint64_t>(rc) + std::strlen(longentry.data());
        if (passed.empty()) passed = ListingTextPassed(bytes);
        if (!passed.empty()) throw EmsListingTooLarge(ListingTooLargeText(passed));
        std::string entry(name.data(), static_cast<std::size_t>(rc));
        const char* unusable = UnusableName(entry);
        if (unusable == nullptr) continue;
        if (*unusable != '\0') {
          // One bad entry does not hide the others: it is left out, and said.
          if (OnSessionNote)
            OnSessionNote("listing of \"" + Folder + "\": " + unusable + " skipped (\"" +
                          Shown(entry) + "\")");
          continue;
        }
        TmsSftpEntry e = FromAttributes(attrs);
        e.Name = std::move(entry);
        Each(std::move(e));
      }
    });
  });
}

// If reading fails midway the exception leaves and the entries gathered so far are dropped.
std::vector<TmsSftpEntry> TmsSftpClient::List(const std::string& Folder) {
  std::vector<TmsSftpEntry> entries;
  ListInto(Folder, [&](TmsSftpEntry&& e) { entries.push_back(std::move(e)); });
  return entries;
}

std::string TmsSftpClient::RealPath(const std::string& Path) {
  RequireSftp();
  return Guarded([&] {
    std::vector<char> target(kNameRoom);
    const int rc = Drive([&] {
      return libssh2_sftp_symlink_ex(Sftp_, Path.data(), static_cast<unsigned int>(Path.size()),
                                     target.data(), static_cast<unsigned int>(target.size()),
                                     LIBSSH2_SFTP_REALPATH);
    });
    if (rc < 0) RaiseSftp("SFTP realpath", Path, rc);
    return std::string(target.data(), static_cast<std::size_t>(rc));
  });
}

// Attrs is filled for STAT and LSTAT but is the input for SETSTAT, where its flags select what
// changes.
void TmsSftpClient::StatAttributes(const std::string& Path, int StatType,
                                   LIBSSH2_SFTP_ATTRIBUTES& Attrs, const char* What) {
  const int rc = Drive([&] {
    return libssh2_sftp_stat_ex(Sftp_, Path.data(), static_cast<unsigned int>(Path.size()),
                                StatType, &Attrs);
  });
  if (rc != 0) RaiseSftp(What, Path, rc);
}

TmsSftpEntry TmsSftpClient::Stat(const std::string& Path) {
  RequireSftp();
  return Guarded([&] {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    StatAttributes(Path, LIBSSH2_SFTP_STAT, attrs, "SFTP stat");
    return FromAttributes(attrs);
  });
}

std::int64_t TmsSftpClient::Download(const std::string& Remote, TStream* Stream,
                                     std::int64_t Offset, std::int64_t SizeHint, bool SizeStated) {
  RequireSftp();
  return Guarded([&] {
    std::int64_t total = 0;
    WithHandle(Remote, LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE, "SFTP open", Offset,
               [&](LIBSSH2_SFTP_HANDLE* file) {
                 const std::int64_t rest =
                     SizeHint >= 0 && SizeHint >= Offset ? SizeHint - Offset : -1;
                 total = ReadAll(file, Remote, Stream, rest, SizeStated && rest >= 0);
               });
    return total;
  });
}

std::int64_t TmsSftpClient::Upload(TStream* Stream, const std::string& Remote,
                                   std::int64_t Offset, std::int64_t* ServerSize) {
  RequireSftp();
  return Guarded([&] {
    unsigned long flags = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT;
    if (Offset <= 0) flags |= LIBSSH2_FXF_TRUNC;
    std::int64_t total = 0;
    WithHandle(Remote, flags, 0644, LIBSSH2_SFTP_OPENFILE, "SFTP open", Offset,
               [&](LIBSSH2_SFTP_HANDLE* file) {
                 UploadOpened_ = true;
                 total = WriteAll(file, Remote, Stream);
                 if (ServerSize == nullptr) return;
                 LIBSSH2_SFTP_ATTRIBUTES attrs{};
                 const int rc = Drive([&] { return libssh2_sftp_fstat_ex(file, &attrs, 0); });
                 if (rc != 0) RaiseSftp("SFTP fstat", Remote, rc);
                 const TmsSftpEntry e = FromAttributes(attrs);
                 *ServerSize = e.HasSize ? e.Size : -1;
               });
    return total;
  });
}

void TmsSftpClient::Rename(const std::string& From, const std::string& To, bool Overwrite) {
  RequireSftp();
  return Guarded([&] {
    auto rename = [&] {
      return Drive([&] {
        return libssh2_sftp_rename_ex(Sftp_, From.data(), static_cast<unsigned int>(From.size()),
                                      To.data(), static_cast<unsigned int>(To.size()),
                                      LIBSSH2_SFTP_RENAME_OVERWRITE | LIBSSH2_SFTP_RENAME_ATOMIC |
                                          LIBSSH2_SFTP_RENAME_NATIVE);
      });
    };
    int rc = rename();
    if (rc == 0) return;
    if (!Overwrite || rc != LIBSSH2_ERROR_SFTP_PROTOCOL) RaiseSftp("SFTP rename", From, rc);
    const auto status = static_cast<std::uint32_t>(libssh2_sftp_last_error(Sftp_));
    if (status != LIBSSH2_FX_FAILURE && status != LIBSSH2_FX_FILE_ALREADY_EXISTS)
      RaiseSftp("SFTP rename", From, rc);
    // A version 3 server refuses to rename onto an existing name. The target goes
    // only when it is a file and the source still stands (so it was not the source
    // that was missing), then the rename is made again.
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    StatAttributes(From, LIBSSH2_SFTP_LSTAT, attrs, "SFTP stat");
    StatAttributes(To, LIBSSH2_SFTP_LSTAT, attrs, "SFTP stat");
    if (FromAttributes(attrs).IsDirectory)
      throw EmsSftpStatusError("SFTP rename \"" + From + "\" failed: \"" + To + "\" is a folder",
                               LIBSSH2_FX_FAILURE);
    Unlink(To);
    rc = rename();
    if (rc != 0) RaiseSftp("SFTP rename", From, rc);
  });
}

// Has no Guarded or SessionWait of its own, because Remove and Rename call it inside theirs.
void TmsSftpClient::Unlink(const std::string& Path) {
  const int rc = Drive([&] {
    return libssh2_sftp_unlink_ex(Sftp_, Path.data(), static_cast<unsigned int>(Path.size()));
  });
  if (rc != 0) RaiseSftp("SFTP remove", Path, rc);
}

void TmsSftpClient::Remove(const std::string& Path) {
  RequireSftp();
  return Guarded([&] { Unlink(Path); });
}

void TmsSftpClient::SetTimes(const std::string& Path, std::int64_t AccessTime,
                             std::int64_t ModifyTime) {
  RequireSftp();
  return Guarded([&] {
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    attrs.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    attrs.atime = static_cast<unsigned long>(AccessTime);
    attrs.mtime = static_cast<unsigned long>(ModifyTime);
    StatAttributes(Path, LIBSSH2_SFTP_SETSTAT, attrs, "SFTP setstat");
  });
}
