// One contract for TmsRemoteSession, run against every implementation and the real
// servers people run: FTP against vsftpd and pyftpdlib, FTP over TLS against vsftpd
// (session reuse required, its shipped default), SFTP against OpenSSH's sshd. The job
// relies on nothing but these promises, so every backend must keep each of them in
// the same way: the folder and its listing, the facts of one file, changes, the
// transfers judged whole (and what a cut, a cancel or a stall leaves behind), and
// resuming both ways.
//
// A case that fails here for one backend only is a difference the job would see.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../sftp/sshd_server.h"
#include "ftp/msFTP.h"
#include "net/msRemoteSession.h"
#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/tls.h"
#include "sftp/msSftpClient.h"
#include "support/expect_raised.h"
#include "support/ftp_servers.h"
#include "support/tls_test_certs.h"

namespace {

namespace fs = std::filesystem;
using qftest::ExpectRaised;

enum class Backend { Vsftpd, VsftpdTls, Pyftpdlib, Sshd };

const char* BackendName(Backend b) {
  switch (b) {
    case Backend::Vsftpd: return "Vsftpd";
    case Backend::VsftpdTls: return "VsftpdTls";
    case Backend::Pyftpdlib: return "Pyftpdlib";
    case Backend::Sshd: return "Sshd";
  }
  return "?";
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from position to position, so a shifted or doubled block shows.
std::string Pattern(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// One server of a backend on loopback and a client of the matching protocol, seen
// only through the session interface; plus what the tests do to the server behind
// the client's back (its files, a cut, a stall).
class Peer {
 public:
  virtual ~Peer() = default;
  virtual bool ok() const = 0;
  virtual std::string error() const = 0;
  virtual TmsRemoteSession& session() = 0;
  // The folder to change into after the login, as the client names it.
  virtual std::string Folder() const = 0;
  // The file behind a remote name of that folder, as this program opens it.
  virtual std::string OnServer(const std::string& name) const = 0;
  // Ends the server's side of every open session (the listener stays where it can).
  virtual void Cut() = 0;
  // Stops (true) or continues (false) the whole server.
  virtual void Freeze(bool stop) = 0;
  virtual void SetTimeOut(int seconds) = 0;
};

class FtpPeer : public Peer {
 public:
  FtpPeer(qftest::RealFtpServer::Kind kind, bool tls) {
    const qftest::TestCertificates& certs = qftest::TestCertificates::Get();
    if (tls) {
      std::string why;
      if (!plat::TlsAvailable(&why)) {
        error_ = "TLS unavailable on this build: " + why;
        return;
      }
      if (!certs.ok()) {
        error_ = certs.error();
        return;
      }
      qftest::TlsServerSetup setup;
      setup.cert_file = certs.CertFile("good");
      setup.key_file = certs.KeyFile("good");
      setup.require_reuse = true;
      server_ = std::make_unique<qftest::RealFtpServer>(kind, setup);
    } else {
      server_ = std::make_unique<qftest::RealFtpServer>(kind);
    }
    if (!server_->ok()) {
      error_ = server_->error();
      return;
    }
    client_.SetHost("127.0.0.1");
    client_.Port = static_cast<std::int16_t>(server_->port());
    client_.UserName = server_->user();
    client_.Password = server_->password();
    client_.PassiveMode = true;
    client_.SetTimeOut(30);
    if (tls) {
      client_.Secure = 1;
      client_.Certificate = certs.Fingerprint("good");
    }
    pyftpdlib_ = kind == qftest::RealFtpServer::Kind::Pyftpdlib;
  }
  ~FtpPeer() override {
    if (server_ && server_->ok()) Freeze(false);
    if (client_.SessionUsable()) {
      try {
        client_.CloseSession();
      } catch (const std::exception&) {
        client_.DropSession();
      }
    }
  }
  bool ok() const override { return server_ && server_->ok(); }
  std::string error() const override { return error_; }
  TmsRemoteSession& session() override { return client_; }
  std::string Folder() const override { return server_->login_dir(); }
  std::string OnServer(const std::string& name) const override {
    return server_->root() + "/" + name;
  }
  void Cut() override {
    // vsftpd serves each session in processes of its own below the listener;
    // pyftpdlib serves every session in its one process, which then goes.
    const std::string pid = "$(cat '" + server_->pid_file() + "')";
    if (pyftpdlib_) {
      qftest::ShellOutput("kill -9 " + pid + " 2>/dev/null");
    } else {
      qftest::ShellOutput("t() { for c in $(pgrep -P $1); do t $c; echo $c; done; }; kill -9 $(t " +
                          pid + ") 2>/dev/null");
    }
  }
  void Freeze(bool stop) override {
    const std::string pid = "$(cat '" + server_->pid_file() + "')";
    qftest::ShellOutput(
        std::string("t() { echo $1; for c in $(pgrep -P $1); do t $c; done; }; kill -") +
        (stop ? "STOP" : "CONT") + " $(t " + pid + ") 2>/dev/null");
  }
  void SetTimeOut(int seconds) override { client_.SetTimeOut(seconds); }

 private:
  std::unique_ptr<qftest::RealFtpServer> server_;
  TmsFTPClient client_{nullptr};
  std::string error_;
  bool pyftpdlib_ = false;
};

class SftpPeer : public Peer {
 public:
  SftpPeer() {
    if (server_.ok()) server_.Configure(client_);
  }
  ~SftpPeer() override {
    if (server_.ok()) server_.Freeze(false);
    client_.Quit();
  }
  bool ok() const override { return server_.ok(); }
  std::string error() const override { return "sshd: " + server_.error(); }
  TmsRemoteSession& session() override { return client_; }
  std::string Folder() const override { return server_.data(); }
  std::string OnServer(const std::string& name) const override {
    return qftest::TestCertificates::LocalPath(server_.data() + "/" + name);
  }
  void Cut() override { server_.CutSessions(); }
  void Freeze(bool stop) override { server_.Freeze(stop); }
  void SetTimeOut(int seconds) override { client_.SetTimeOut(seconds); }

 private:
  qftest::SshdServer server_;
  TmsSftpClient client_{nullptr};
};

std::unique_ptr<Peer> MakePeer(Backend b) {
  using Kind = qftest::RealFtpServer::Kind;
  switch (b) {
    case Backend::Vsftpd: return std::make_unique<FtpPeer>(Kind::Vsftpd, false);
    case Backend::VsftpdTls: return std::make_unique<FtpPeer>(Kind::Vsftpd, true);
    case Backend::Pyftpdlib: return std::make_unique<FtpPeer>(Kind::Pyftpdlib, false);
    case Backend::Sshd: {
      // sshd binds the free port it was given a moment later: another test program
      // may have taken it meanwhile; a new port then.
      auto peer = std::make_unique<SftpPeer>();
      for (int i = 0; i < 3 && !peer->ok(); ++i) peer = std::make_unique<SftpPeer>();
      return peer;
    }
  }
  return nullptr;
}

class RemoteSessionContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    peer_ = MakePeer(GetParam());
    ASSERT_TRUE(peer_->ok()) << BackendName(GetParam()) << ": " << peer_->error();
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    local_ = (fs::temp_directory_path() /
              ("qf-contract-" + std::to_string(tick % 1000000000) + "-" + BackendName(GetParam())))
                 .string();
    fs::create_directories(local_);
    ASSERT_NO_THROW(Open());
  }
  void TearDown() override {
    peer_.reset();
    std::error_code ec;
    fs::remove_all(local_, ec);
  }

  void Open() {
    session().OpenSession();
    session().ChangeDir(peer_->Folder());
  }
  TmsRemoteSession& session() { return peer_->session(); }
  std::string Local(const std::string& name) const { return local_ + "/" + name; }
  std::string OnServer(const std::string& name) const { return peer_->OnServer(name); }
  // The job's own hidden files left in the local folder (none may be).
  std::vector<std::string> TempFilesHere() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(local_))
      if (plat::IsTempFileName(e.path().filename().string())) found.push_back(e.path().string());
    return found;
  }
  // A large file on the server and in the local folder, so that a transfer of it is
  // still under way when the first progress event comes.
  std::string BigFile(const std::string& name) {
    const std::string bytes = Pattern(24 * 1024 * 1024, 11);
    WriteBytes(OnServer(name), bytes);
    WriteBytes(Local(name + ".up"), bytes);
    return bytes;
  }

  std::unique_ptr<Peer> peer_;
  std::string local_;
};

// --- the folder and its listing --------------------------------------------------

TEST_P(RemoteSessionContract, ListingShowsPlainFilesWithTheirBytesAndKeepsFoldersApart) {
  WriteBytes(OnServer("a.txt"), std::string(1000, 'a'));
  WriteBytes(OnServer("empty"), "");
  fs::create_directory(OnServer("sub"));
  WriteBytes(OnServer("sub/inner"), "inside");
  ASSERT_NO_THROW(session().ReadListing());

  const int a = session().ListedFileIndex("a.txt");
  const int empty = session().ListedFileIndex("empty");
  ASSERT_GE(a, 0);
  ASSERT_GE(empty, 0);
  EXPECT_EQ(session().ListedName(a), "a.txt");
  EXPECT_TRUE(session().ListedIsFile(a));
  EXPECT_FALSE(session().ListedNameCut(a));
  EXPECT_EQ(session().ListedBytes(a), 1000);
  EXPECT_EQ(session().ListedBytes(empty), 0);
  // A folder is listed but never taken for a file, and nothing of it comes up.
  EXPECT_EQ(session().ListedFileIndex("sub"), -1);
  EXPECT_EQ(session().ListedFileIndex("inner"), -1);
  EXPECT_EQ(session().ListedFileIndex("missing"), -1);
  bool folder_seen = false;
  for (int i = 0; i < session().ListedCount(); ++i)
    if (session().ListedName(i) == "sub") folder_seen = !session().ListedIsFile(i);
  EXPECT_TRUE(folder_seen);

  // Into the folder and back: the listing follows the current folder.
  ASSERT_NO_THROW(session().ChangeDir("sub"));
  ASSERT_NO_THROW(session().ReadListing());
  EXPECT_GE(session().ListedFileIndex("inner"), 0);
  EXPECT_EQ(session().ListedFileIndex("a.txt"), -1);
  ASSERT_NO_THROW(session().ChangeDir(".."));
  ASSERT_NO_THROW(session().ReadListing());
  EXPECT_GE(session().ListedFileIndex("a.txt"), 0);
}

TEST_P(RemoteSessionContract, AFolderThatIsNotThereIsRefusedAndTheCurrentOneStays) {
  WriteBytes(OnServer("here"), "x");
  EXPECT_THROW(session().ChangeDir("no such folder"), EmsServerError);
  EXPECT_TRUE(session().SessionUsable());
  ASSERT_NO_THROW(session().ReadListing());
  EXPECT_GE(session().ListedFileIndex("here"), 0);
}

// --- the facts of one file -------------------------------------------------------

TEST_P(RemoteSessionContract, SizeAndTimeOfAFileAreTheServersOwn) {
  WriteBytes(OnServer("f"), std::string(4321, 'f'));
  const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(OnServer("f"), when);
  EXPECT_EQ(session().RemoteSize("f"), 4321);
  EXPECT_EQ(session().ExpectedSize("f").Bytes, 4321);

  std::int64_t seconds = 0;
  ASSERT_TRUE(session().RemoteTime("f", seconds));
  struct stat st {};
  ASSERT_EQ(::stat(OnServer("f").c_str(), &st), 0);
  EXPECT_EQ(seconds, static_cast<std::int64_t>(st.st_mtime));

  if (session().CanSetRemoteTime()) {
    const std::int64_t set = 1262347200;  // 2010-01-01 12:00:00 UTC
    ASSERT_TRUE(session().SetRemoteTime("f", set));
    ASSERT_EQ(::stat(OnServer("f").c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::int64_t>(st.st_mtime), set);
    ASSERT_TRUE(session().RemoteTime("f", seconds));
    EXPECT_EQ(seconds, set);
  }
}

// --- changes ----------------------------------------------------------------------

TEST_P(RemoteSessionContract, DeleteRemovesTheFileAndAMissingOneIsARefusal) {
  WriteBytes(OnServer("gone"), "bytes");
  ASSERT_NO_THROW(session().DeleteRemote("gone"));
  EXPECT_FALSE(fs::exists(OnServer("gone")));
  EXPECT_THROW(session().DeleteRemote("gone"), EmsServerError);
  EXPECT_TRUE(session().SessionUsable());
}

TEST_P(RemoteSessionContract, RenameReplacesAnExistingTarget) {
  WriteBytes(OnServer("from"), "the new bytes");
  WriteBytes(OnServer("to"), "the old bytes, longer than the new ones");
  ASSERT_NO_THROW(session().RenameRemote("from", "to"));
  EXPECT_FALSE(fs::exists(OnServer("from")));
  EXPECT_EQ(ReadBytes(OnServer("to")), "the new bytes");
  // Onto a name that is free.
  ASSERT_NO_THROW(session().RenameRemote("to", "free"));
  EXPECT_EQ(ReadBytes(OnServer("free")), "the new bytes");
  EXPECT_FALSE(fs::exists(OnServer("to")));
}

// --- transfers, judged whole -------------------------------------------------------

TEST_P(RemoteSessionContract, FilesGoBothWaysByteForByte) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {
      {"empty", 0}, {"one byte", 1}, {"odd", 65537}, {"several MB", 5 * 1024 * 1024 + 3}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Pattern(c.size, ++seed);
    WriteBytes(OnServer("down"), bytes);
    ASSERT_NO_THROW(session().Retrieve("down", Local("down"), session().ExpectedSize("down")));
    EXPECT_TRUE(ReadBytes(Local("down")) == bytes);

    WriteBytes(Local("up"), bytes);
    ASSERT_NO_THROW(session().Store(Local("up"), "up"));
    EXPECT_TRUE(ReadBytes(OnServer("up")) == bytes);
    EXPECT_TRUE(TempFilesHere().empty());
  }
}

TEST_P(RemoteSessionContract, DownloadIntoAStreamAtAnOffsetResumes) {
  const std::string bytes = Pattern(300000, 5);
  WriteBytes(OnServer("f"), bytes);
  TMemoryStream stream;
  const std::int64_t have = 123457;
  stream.WriteBuffer(bytes.data(), have);
  ASSERT_NO_THROW(session().Retrieve("f", &stream, have, session().ExpectedSize("f")));
  EXPECT_FALSE(session().ResumeRefused());
  std::string got(static_cast<std::size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(&got[0], stream.Size());
  EXPECT_TRUE(got == bytes);
}

TEST_P(RemoteSessionContract, UploadAtAnOffsetResumesOntoWhatTheServerHolds) {
  const std::string bytes = Pattern(300000, 6);
  WriteBytes(Local("f"), bytes);
  WriteBytes(OnServer("f"), bytes.substr(0, 100001));
  ASSERT_NO_THROW(session().Store(Local("f"), "f", 100001));
  EXPECT_FALSE(session().ResumeRefused());
  EXPECT_TRUE(ReadBytes(OnServer("f")) == bytes);
}

// --- what ends a transfer before its end ------------------------------------------

TEST_P(RemoteSessionContract, CancelEndsATransferLeavesNothingAndANewSessionWorks) {
  const std::string bytes = BigFile("big");
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "download" : "upload");
    session().OnRemoteProgress = [&](void*, std::int64_t) { session().CancelOperation(); };
    EXPECT_THROW(download ? session().Retrieve("big", Local("big"), session().ExpectedSize("big"))
                          : session().Store(Local("big.up"), "big.up"),
                 EmsCanceledError);
    session().OnRemoteProgress = nullptr;
    EXPECT_FALSE(fs::exists(Local("big")));
    EXPECT_TRUE(TempFilesHere().empty());
    session().DropSession();
    ASSERT_NO_THROW(Open());
  }
  ASSERT_NO_THROW(session().Retrieve("big", Local("big"), session().ExpectedSize("big")));
  EXPECT_TRUE(ReadBytes(Local("big")) == bytes);
}

TEST_P(RemoteSessionContract, ACutDownloadRaisesAndLeavesNoLocalFile) {
  BigFile("big");
  bool cut = false;
  session().OnRemoteProgress = [&](void*, std::int64_t) {
    if (!cut) peer_->Cut();
    cut = true;
  };
  ExpectRaised<Exception>(
      [&] { session().Retrieve("big", Local("big"), session().ExpectedSize("big")); },
      [](const Exception& e) { EXPECT_EQ(dynamic_cast<const EmsCanceledError*>(&e), nullptr); });
  session().OnRemoteProgress = nullptr;
  EXPECT_TRUE(cut);
  EXPECT_FALSE(fs::exists(Local("big")));
  EXPECT_TRUE(TempFilesHere().empty());
}

TEST_P(RemoteSessionContract, ACutUploadRaises) {
  BigFile("big");
  bool cut = false;
  session().OnRemoteProgress = [&](void*, std::int64_t) {
    if (!cut) peer_->Cut();
    cut = true;
  };
  EXPECT_THROW(session().Store(Local("big.up"), "big.up"), Exception);
  session().OnRemoteProgress = nullptr;
  EXPECT_TRUE(cut);
}

TEST_P(RemoteSessionContract, AStalledServerEndsTheTransferByTheTimeOut) {
  BigFile("big");
  peer_->SetTimeOut(2);
  bool frozen = false;
  session().OnRemoteProgress = [&](void*, std::int64_t) {
    if (!frozen) peer_->Freeze(true);
    frozen = true;
  };
  ExpectRaised<EmsTimedOutError>(
      [&] { session().Retrieve("big", Local("big"), session().ExpectedSize("big")); },
      [](const EmsTimedOutError& e) { EXPECT_EQ(e.Retry, rkLineLost); });
  session().OnRemoteProgress = nullptr;
  EXPECT_TRUE(frozen);
  EXPECT_FALSE(fs::exists(Local("big")));
  EXPECT_TRUE(TempFilesHere().empty());
  peer_->Freeze(false);
}

// --- the session itself -------------------------------------------------------------

TEST_P(RemoteSessionContract, CloseAndDropEndTheSessionAndItOpensAgain) {
  EXPECT_TRUE(session().SessionUsable());
  session().CloseSession();
  EXPECT_FALSE(session().SessionUsable());
  ASSERT_NO_THROW(Open());
  EXPECT_TRUE(session().SessionUsable());
  session().DropSession();
  EXPECT_FALSE(session().SessionUsable());
  ASSERT_NO_THROW(Open());
  ASSERT_NO_THROW(session().ReadListing());
}

INSTANTIATE_TEST_SUITE_P(Backends, RemoteSessionContract,
                         ::testing::Values(Backend::Vsftpd, Backend::VsftpdTls, Backend::Pyftpdlib,
                                           Backend::Sshd),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

}  // namespace
