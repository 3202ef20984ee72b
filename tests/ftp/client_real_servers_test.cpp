// TmsFTPClient against real servers (vsftpd, pyftpdlib) on loopback, in passive and
// active mode: store, retrieve, size, list, delete and change folder, with every
// file compared byte for byte on both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "client_test_util.h"
#include "net/msutils.h"
#include "support/ftp_servers.h"
#include "support/expect_raised.h"

using qftest::RealFtpServer;

namespace {

class ClientRealServer
    : public ::testing::TestWithParam<std::tuple<RealFtpServer::Kind, bool>> {
 protected:
  void SetUp() override {
    server = std::make_unique<RealFtpServer>(std::get<0>(GetParam()));
    ASSERT_TRUE(server->ok()) << server->error();
    qftest::AimAt(client, *server, std::get<1>(GetParam()));
    client.SetTimeOut(30);
    client.Login();
    client.ChangeDir(server->login_dir());
  }
  void TearDown() override { qftest::LogoutOrDisconnect(client); }
  std::string OnServer(const std::string& name) const { return server->root() + "/" + name; }

  std::unique_ptr<RealFtpServer> server;
  TmsFTPClient client{nullptr};
  qftest::TempFolder dir;
};

const TmsFTPDirEntry* Find(const TmsFTPDirList& list, const std::string& name) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->Name == name) return list.Items(i);
  return nullptr;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Servers, ClientRealServer,
    ::testing::Combine(::testing::Values(RealFtpServer::Kind::Vsftpd,
                                         RealFtpServer::Kind::Pyftpdlib),
                       ::testing::Values(true, false)),
    [](const auto& info) {
      std::string name = std::get<0>(info.param) == RealFtpServer::Kind::Vsftpd ? "Vsftpd"
                                                                               : "Pyftpdlib";
      return name + (std::get<1>(info.param) ? "Passive" : "Active");
    });

TEST_P(ClientRealServer, StoreSizeRetrieveByteForByte) {
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(32768),
                           std::size_t((3 << 20) + 17)}) {
    SCOPED_TRACE(size);
    const std::string name = "f" + std::to_string(size) + ".bin";
    const std::string bytes = qftest::Pattern(size, static_cast<unsigned>(size) + 1);
    qftest::WriteAll(dir.File(name), bytes);
    client.Store(dir.File(name), name);
    EXPECT_TRUE(qftest::ReadAll(OnServer(name)) == bytes);
    EXPECT_EQ(client.GetFileSize(name), static_cast<std::int32_t>(size));
    const std::string back = dir.File("back-" + name);
    client.Retrieve(name, back);
    EXPECT_TRUE(qftest::ReadAll(back) == bytes);
  }
}

TEST_P(ClientRealServer, ListDeleteAndMissingFiles) {
  qftest::WriteAll(OnServer("one.txt"), "1");
  qftest::WriteAll(OnServer("two.txt"), std::string(70000, 'z'));
  client.GetDirList();
  const TmsFTPDirEntry* one = Find(*client.DirList, "one.txt");
  const TmsFTPDirEntry* two = Find(*client.DirList, "two.txt");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->EntryType, etFile);
  EXPECT_EQ(one->Size, 1);
  EXPECT_EQ(two->Size, 70000);
  EXPECT_EQ(client.ServerType(), stUnix);

  client.DeleteFile("one.txt");
  EXPECT_FALSE(std::filesystem::exists(OnServer("one.txt")));
  EXPECT_THROW(client.DeleteFile("one.txt"), EmsServerError);
  client.GetDirList();
  EXPECT_EQ(Find(*client.DirList, "one.txt"), nullptr);

  // A missing remote file: the server's refusal, and no local file at all.
  const std::string local = dir.File("none.txt");
  qftest::ExpectRaised<EmsServerError>(
      [&] { client.Retrieve("none.txt", local); },
      [&](const EmsServerError& e) {
        EXPECT_EQ(e.Message.substr(0, 1), "5") << e.Message;
      }, "Retrieve of a missing file succeeded");
  EXPECT_FALSE(plat::FileExists(local));
  EXPECT_TRUE(dir.AllNames().empty());
  client.TransferType = ttBinary;
  client.ChangeDir(".");  // still in step
}

TEST_P(ClientRealServer, ChangeFolder) {
  std::filesystem::create_directories(OnServer("sub"));
  qftest::WriteAll(OnServer("sub/inner.txt"), "inner");
  client.ChangeDir("sub");
  client.GetDirList();
  ASSERT_NE(Find(*client.DirList, "inner.txt"), nullptr);
  client.Retrieve("inner.txt", dir.File("inner.txt"));
  EXPECT_EQ(qftest::ReadAll(dir.File("inner.txt")), "inner");
  client.ChangeDir("..");
  client.GetDirList();
  const TmsFTPDirEntry* sub = Find(*client.DirList, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->EntryType, etDirectory);
  qftest::ExpectRaised<EmsServerError>(
      [&] { client.ChangeDir("no-such-folder"); },
      [&](const EmsServerError& e) {
        EXPECT_EQ(e.Message.substr(0, 3), "550") << e.Message;
      }, "CWD into a missing folder succeeded");
}

// The checks before a transfer counts, with the servers' own answers: "SIZE" after
// a binary upload is answered and matches. The listing leaves ASCII mode, in
// which pyftpdlib refuses "SIZE" (vsftpd answers): then no size is kept and the
// binary download is judged by its data connection alone. ASCII transfers ask no
// "SIZE" and round-trip a text whatever the server does with its line ends.
TEST_P(ClientRealServer, SizeChecksWithTheServersOwnAnswers) {
  const bool pyftpdlib = std::get<0>(GetParam()) == RealFtpServer::Kind::Pyftpdlib;
  const std::string bytes = qftest::Pattern(70001, 5);
  qftest::WriteAll(dir.File("s.bin"), bytes);
  client.Store(dir.File("s.bin"), "s.bin");
  EXPECT_TRUE(qftest::ReadAll(OnServer("s.bin")) == bytes);

  client.GetDirList();
  EXPECT_EQ(client.GetFileSize("s.bin"), pyftpdlib ? -1 : 70001);
  client.Retrieve("s.bin", dir.File("back.bin"));
  EXPECT_TRUE(qftest::ReadAll(dir.File("back.bin")) == bytes);

  client.TransferType = ttASCII;
  qftest::WriteAll(dir.File("t.txt"), "one\r\ntwo\r\n");
  client.Store(dir.File("t.txt"), "t.txt");
  client.Retrieve("t.txt", dir.File("t-back.txt"));
  EXPECT_EQ(qftest::ReadAll(dir.File("t-back.txt")), "one\r\ntwo\r\n");
  client.TransferType = ttBinary;
}

// Mlsd: pyftpdlib offers MLST in its features, so the listing goes through MLSD and
// names come as they are (leading and repeated blanks), with the kind of each entry
// and its time as UTC; vsftpd offers none, so it is listed with LIST as before.
TEST_P(ClientRealServer, MlsdWhereTheServerOffersIt) {
  qftest::LogoutOrDisconnect(client);
  client.Mlsd = true;
  client.Login();
  client.ChangeDir(server->login_dir());
  const bool pyftpdlib = std::get<0>(GetParam()) == RealFtpServer::Kind::Pyftpdlib;
  EXPECT_EQ(client.ListsWithMlsd(), pyftpdlib);
  qftest::WriteAll(OnServer(" lead.txt"), "lead");
  qftest::WriteAll(OnServer("two  blanks.txt"), std::string(1234, 'b'));
  std::filesystem::create_directory(OnServer("sub.d"));
  client.GetDirList();
  const TmsFTPDirList& list = *client.DirList;
  const TmsFTPDirEntry* sub = Find(list, "sub.d");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->EntryType, etDirectory);
  if (!pyftpdlib) return;  // LIST: a Unix listing loses a name's leading blanks
  const TmsFTPDirEntry* lead = Find(list, " lead.txt");
  const TmsFTPDirEntry* two = Find(list, "two  blanks.txt");
  ASSERT_NE(lead, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(lead->EntryType, etFile);
  EXPECT_EQ(lead->Size, 4);
  EXPECT_EQ(two->Size, 1234);
  EXPECT_TRUE(two->DateUtc);
  EXPECT_GT(two->Date, 40000.0);  // a date of this century, not the zero of "none"
  EXPECT_EQ(list.Count(), 3);      // no entry for the folder itself or its parent
  // The same names fetched back exactly.
  client.Retrieve(" lead.txt", dir.File(" lead.txt"));
  EXPECT_EQ(qftest::ReadAll(dir.File(" lead.txt")), "lead");
}
