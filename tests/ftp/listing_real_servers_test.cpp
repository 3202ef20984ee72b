// Listings as vsftpd and pyftpdlib really send them: files with known sizes, names
// and modification times are put on a loopback server, the raw "LIST" bytes are
// fetched and ParseDirListText must read every entry exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ftp/msFTP.h"
#include "ftp/msFtpListing.h"
#include "listing_clock.h"
#include "platform/streams.h"
#include "support/ftp_servers.h"

using qftest::RealFtpServer;

namespace {

// Sets the modification time of a file (or of a link itself) to a UTC stamp;
// both servers list times in UTC by default.
void Touch(const std::string& path, std::time_t when) {
  const std::string cmd = "TZ=UTC touch -h -d @" + std::to_string(static_cast<long long>(when)) +
                          " '" + path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TDateTime UtcDate(std::time_t when, bool with_time) {
  const std::tm t = *std::gmtime(&when);
  return ListingDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, with_time ? t.tm_hour : 0,
                     with_time ? t.tm_min : 0);
}

const TmsFTPDirEntry* Find(const TmsFTPDirList& list, const std::string& name) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i)->Name == name) return list.Items(i);
  return nullptr;
}

class ListingRealServer : public ::testing::TestWithParam<RealFtpServer::Kind> {
 protected:
  void TearDown() override { plat::SetClockForTests(nullptr); }
};

INSTANTIATE_TEST_SUITE_P(Servers, ListingRealServer,
                         ::testing::Values(RealFtpServer::Kind::Vsftpd,
                                           RealFtpServer::Kind::Pyftpdlib),
                         [](const auto& info) {
                           return info.param == RealFtpServer::Kind::Vsftpd ? "Vsftpd"
                                                                            : "Pyftpdlib";
                         });

TEST_P(ListingRealServer, EveryEntryReadExactly) {
  RealFtpServer server(GetParam());
  ASSERT_TRUE(server.ok()) << server.error();
  namespace fs = std::filesystem;
  const std::string root = server.root();
  // An old file (listed with its year), a recent one with blanks in its name
  // (listed with its time), a folder and a link.
  const std::time_t old_time = 983682367;  // 2001-03-04 05:06:07 UTC
  const std::time_t recent = std::time(nullptr) - 2 * 3600;
  { std::ofstream(root + "/plain.txt", std::ios::binary) << std::string(1234, 'p'); }
  { std::ofstream(root + "/name with  blanks.dat", std::ios::binary) << "12345"; }
  fs::create_directory(root + "/folder");
  fs::create_symlink("plain.txt", root + "/link");
  Touch(root + "/plain.txt", old_time);
  Touch(root + "/name with  blanks.dat", recent);
  Touch(root + "/folder", old_time);
  Touch(root + "/link", old_time);

  TmsFTPClient client(nullptr);
  client.SetHost("127.0.0.1");
  client.Port = static_cast<std::int16_t>(server.port());
  client.UserName = server.user();
  client.Password = server.password();
  client.PassiveMode = true;
  client.SetTimeOut(30);
  client.Login();
  client.ChangeDir(server.login_dir());
  TMemoryStream raw;
  client.ListToStream(&raw);
  client.Logout();
  const std::string text(raw.Data().begin(), raw.Data().end());
  SCOPED_TRACE(server.name() + std::string(" listed:\n") + text);

  // "Today" is the recent file's day, so its listed time gets its own year.
  plat::SetClockForTests([recent] { return UtcDate(recent, true); });
  TmsFTPDirList list;
  ParseDirListText(text.data(), text.size(), list);
  EXPECT_EQ(list.ServerType, stUnix);

  const TmsFTPDirEntry* plain = Find(list, "plain.txt");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->EntryType, etFile);
  EXPECT_EQ(plain->Size, 1234);
  EXPECT_EQ(plain->Date, UtcDate(old_time, false));

  const TmsFTPDirEntry* blanks = Find(list, "name with  blanks.dat");
  ASSERT_NE(blanks, nullptr);
  EXPECT_EQ(blanks->EntryType, etFile);
  EXPECT_EQ(blanks->Size, 5);
  EXPECT_EQ(blanks->Date, UtcDate(recent, true));

  const TmsFTPDirEntry* folder = Find(list, "folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->EntryType, etDirectory);
  EXPECT_EQ(folder->Date, UtcDate(old_time, false));

  // A link is listed as a link with its target, or (by a server that follows
  // links) as the file it points to.
  const TmsFTPDirEntry* as_link = Find(list, "link -> plain.txt");
  const TmsFTPDirEntry* as_file = Find(list, "link");
  ASSERT_TRUE(as_link != nullptr || as_file != nullptr);
  if (as_link != nullptr) {
    EXPECT_EQ(as_link->EntryType, etLink);
    EXPECT_EQ(as_link->LinkTarget, "plain.txt");
  } else {
    EXPECT_EQ(as_file->EntryType, etFile);
    EXPECT_EQ(as_file->Size, 1234);
  }
  // Nothing else: no "total" line, no unparsed line.
  EXPECT_EQ(list.Count(), 4);
  for (int i = 0; i < list.Count(); ++i) EXPECT_NE(list.Items(i)->EntryType, etUnknown);
}

}  // namespace
