// TmsSftpClient's SFTP operations: listing, stat, transfers, rename, remove, times.
#include <functional>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "sftp/msSftpSession.h"

namespace {

// Room for one name of a folder entry (a longer one is refused by libssh2).
constexpr std::size_t kNameRoom = 64 * 1024;

TmsSftpEntry FromAttributes(const LIBSSH2_SFTP_ATTRIBUTES& a) {
  TmsSftpEntry e;
  if (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) {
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

void TmsSftpClient::RequireSftp() const {
  if (Sftp_ == nullptr) throw EInvalidOperation("SFTP session not connected");
}

void TmsSftpClient::RaiseSftp(const char* What, const std::string& Path, int Code) {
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
  // The close's status counts: a server may report a failed write only here.
  const int rc = Drive([&] { return libssh2_sftp_close_handle(h); });
  if (rc != 0) RaiseSftp("SFTP close", Path, rc);
}

template <class Body>
void TmsSftpClient::WithHandle(const std::string& Path, unsigned long Flags, long Mode, int Type,
                               const char* What, std::int64_t Offset, Body body) {
  LIBSSH2_SFTP_HANDLE* handle = nullptr;
  OpenHandle(handle, Path, Flags, Mode, Type, What);
  try {
    if (Offset > 0) libssh2_sftp_seek64(handle, static_cast<libssh2_uint64_t>(Offset));
    body(handle);
  } catch (...) {
    CloseHandle(handle, Path, false);
    Abandon();
    throw;
  }
  CloseHandle(handle, Path, true);
}

void TmsSftpClient::ListInto(const std::string& Folder,
                             const std::function<void(TmsSftpEntry&&)>& Each) {
  RequireSftp();
  Guarded([&] {
    SessionWait wait(*this);
    std::vector<char> name(kNameRoom);
    WithHandle(Folder, 0, 0, LIBSSH2_SFTP_OPENDIR, "SFTP opendir", 0, [&](LIBSSH2_SFTP_HANDLE* dir) {
      for (;;) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        const int rc = Drive([&] {
          return libssh2_sftp_readdir_ex(dir, name.data(), name.size(), nullptr, 0, &attrs);
        });
        if (rc == 0) break;  // the end of the folder
        if (rc < 0) RaiseSftp("SFTP readdir", Folder, rc);
        std::string entry(name.data(), static_cast<std::size_t>(rc));
        if (entry == "." || entry == "..") continue;
        TmsSftpEntry e = FromAttributes(attrs);
        e.Name = std::move(entry);
        Each(std::move(e));
      }
    });
  });
}

std::vector<TmsSftpEntry> TmsSftpClient::List(const std::string& Folder) {
  std::vector<TmsSftpEntry> entries;
  ListInto(Folder, [&](TmsSftpEntry&& e) { entries.push_back(std::move(e)); });
  return entries;
}

std::string TmsSftpClient::RealPath(const std::string& Path) {
  RequireSftp();
  return Guarded([&] {
    SessionWait wait(*this);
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
    SessionWait wait(*this);
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    StatAttributes(Path, LIBSSH2_SFTP_STAT, attrs, "SFTP stat");
    return FromAttributes(attrs);
  });
}

std::int64_t TmsSftpClient::Download(const std::string& Remote, TStream* Stream,
                                     std::int64_t Offset) {
  RequireSftp();
  return Guarded([&] {
    SessionWait wait(*this);
    std::int64_t total = 0;
    WithHandle(Remote, LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE, "SFTP open", Offset,
               [&](LIBSSH2_SFTP_HANDLE* file) { total = ReadAll(file, Remote, Stream); });
    return total;
  });
}

std::int64_t TmsSftpClient::Upload(TStream* Stream, const std::string& Remote,
                                   std::int64_t Offset, std::int64_t* ServerSize) {
  RequireSftp();
  return Guarded([&] {
    SessionWait wait(*this);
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
    SessionWait wait(*this);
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

void TmsSftpClient::Unlink(const std::string& Path) {
  const int rc = Drive([&] {
    return libssh2_sftp_unlink_ex(Sftp_, Path.data(), static_cast<unsigned int>(Path.size()));
  });
  if (rc != 0) RaiseSftp("SFTP remove", Path, rc);
}

void TmsSftpClient::Remove(const std::string& Path) {
  RequireSftp();
  return Guarded([&] {
    SessionWait wait(*this);
    Unlink(Path);
  });
}

void TmsSftpClient::SetTimes(const std::string& Path, std::int64_t AccessTime,
                             std::int64_t ModifyTime) {
  RequireSftp();
  return Guarded([&] {
    SessionWait wait(*this);
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    attrs.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
    attrs.atime = static_cast<unsigned long>(AccessTime);
    attrs.mtime = static_cast<unsigned long>(ModifyTime);
    StatAttributes(Path, LIBSSH2_SFTP_SETSTAT, attrs, "SFTP setstat");
  });
}
