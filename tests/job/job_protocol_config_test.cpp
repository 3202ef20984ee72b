// The keys Protocol, HostKey, KnownHosts and KeyFile: which texts are protocols,
// how the keys are read, and where the files they name are looked for.
#include <gtest/gtest.h>

#include <string>

#include "job/ZELTunit.h"
#include "job_test_util.h"
#include "platform/files.h"

using jobtest::TempDir;
using jobtest::WriteFile;

namespace {

TEST(JobProtocolConfig, TextsThatAreProtocols) {
  const struct {
    const char* text;
    bool ok;
    bool sftp;
  } cases[] = {{"", true, false},      {"FTP", true, false},   {"ftp", true, false},
               {"Ftp", true, false},   {"SFTP", true, true},   {"sftp", true, true},
               {"sFtP", true, true},   {"FTPS", false, false}, {"SCP", false, false},
               {"SSH", false, false},  {"1", false, false},    {"SFTP2", false, false},
               {"S FTP", false, false}, {"sftp ", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool sftp = !c.sftp;
    EXPECT_EQ(ParseProtocol(c.text, sftp), c.ok);
    if (c.ok) {
      EXPECT_EQ(sftp, c.sftp);
    }
  }
}

TEST(JobProtocolConfig, KeysAreReadAsWrittenAndDefaultToEmpty) {
  TempDir dir{"protocolkeys"};
  TMainForm form(nullptr);
  const std::string with = (dir.path() / "with.ini").string();
  WriteFile(with,
            "[ZELT]\r\nProtocol= sftp \r\nHostKey=SHA256:a; SHA256:b\r\nKnownHosts=hosts\\kh\r\n"
            "KeyFile=/keys/id_ed25519\r\n");
  ASSERT_TRUE(form.LoadConfig(with));
  EXPECT_EQ(Config.Protocol, "sftp");
  EXPECT_EQ(Config.HostKey, "SHA256:a; SHA256:b");
  EXPECT_EQ(Config.KnownHosts, "hosts\\kh");
  EXPECT_EQ(Config.KeyFile, "/keys/id_ed25519");
  const std::string without = (dir.path() / "without.ini").string();
  WriteFile(without, "[ZELT]\r\nServer=h\r\n");
  ASSERT_TRUE(form.LoadConfig(without));
  EXPECT_EQ(Config.Protocol, "");
  EXPECT_EQ(Config.HostKey, "");
  EXPECT_EQ(Config.KnownHosts, "");
  EXPECT_EQ(Config.KeyFile, "");
  Config = TZELTConfig();
}

// KeyFile and KnownHosts lie beside the host executable unless absolute, as the
// trace does; only a file that can be opened counts as readable.
TEST(JobProtocolConfig, FilesBesideTheHostAndWhetherTheyCanBeRead) {
  TempDir dir{"besidehost"};
  const std::string host = (dir.path() / "host.exe").string();
  const std::string folder = plat::ExtractFilePath(host);
  const std::string absolute = (dir.path() / "abs_key").string();
  EXPECT_EQ(ResolveBesideHost("", host), "");
  EXPECT_EQ(ResolveBesideHost("id_ed25519", host), folder + "id_ed25519");
  EXPECT_EQ(ResolveBesideHost(absolute, host), absolute);
  EXPECT_EQ(ResolveBesideHost("sub\\known", host), folder + plat::NativePath("sub\\known"));
  EXPECT_EQ(ResolveTracePath("job.trc", host), ResolveBesideHost("job.trc", host));

  WriteFile(absolute, "key");
  EXPECT_TRUE(CanReadFile(absolute));
  EXPECT_FALSE(CanReadFile((dir.path() / "missing").string()));
  EXPECT_FALSE(CanReadFile(dir.path().string()));  // a folder is no key file
  EXPECT_FALSE(CanReadFile(""));
}

}  // namespace
