// The keys Secure and Certificate: how they are read, which texts are modes, and
// what a login attempt hands the FTP client (port 990 for implicit TLS).
#include <gtest/gtest.h>

#include <string>

#include "ftp/msFTP.h"
#include "job/ZELTunit.h"
#include "job_test_util.h"
#include "net/WinsockStartup.h"

using jobtest::TempDir;
using jobtest::WriteFile;

namespace {

TEST(JobTlsConfig, SecureTextsThatAreModes) {
  const struct {
    const char* text;
    bool ok;
    int mode;
  } cases[] = {{"", true, 0},  {"0", true, 0},   {"1", true, 1},    {"2", true, 2},
               {"3", false, 0}, {"01", false, 0}, {"yes", false, 0}, {"True", false, 0},
               {"-1", false, 0}, {"1 ", false, 0}, {"0x1", false, 0}, {"$2", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int mode = -7;
    EXPECT_EQ(ParseSecureMode(c.text, mode), c.ok);
    if (c.ok) {
      EXPECT_EQ(mode, c.mode);
    }
  }
}

TEST(JobTlsConfig, KeysAreReadAsWrittenAndDefaultToEmpty) {
  TempDir dir("tlscfg");
  TMainForm form(nullptr);
  const std::string with = (dir.path() / "with.ini").string();
  WriteFile(with, "[ZELT]\r\nSecure= 2 \r\nCertificate=\"AB:cd:01\"\r\n");
  ASSERT_TRUE(form.LoadConfig(with));
  EXPECT_EQ(Config.Secure, "2");
  EXPECT_EQ(Config.Certificate, "AB:cd:01");
  const std::string without = (dir.path() / "without.ini").string();
  WriteFile(without, "[ZELT]\r\nServer=x\r\n");
  ASSERT_TRUE(form.LoadConfig(without));
  EXPECT_EQ(Config.Secure, "");
  EXPECT_EQ(Config.Certificate, "");
  Config = TZELTConfig();
}

TEST(JobTlsConfig, ImplicitTlsTakesPort990WhenServerNamesNone) {
  StartWinsock();
  // A user name that can never go out ends each attempt before it connects: only
  // the port the client was given matters here.
  const struct {
    const char* secure;
    const char* server;
    int port;
  } cases[] = {{"2", "127.0.0.1", 990}, {"1", "127.0.0.1", 21}, {"", "127.0.0.1", 21},
               {"2", "127.0.0.1:1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.secure) + " " + c.server);
    TMainForm form(nullptr);
    Config = TZELTConfig();
    Config.Server = c.server;
    Config.Secure = c.secure;
    Config.User = "never\r\nsent";
    EXPECT_FALSE(form.TryLogin());
    // The factory made the FTP client for these keys.
    const auto* ftp = dynamic_cast<const TmsFTPClient*>(form.Session());
    ASSERT_NE(ftp, nullptr);
    EXPECT_EQ(ftp->Port, c.port);
    EXPECT_EQ(ftp->Secure, std::string(c.secure).empty() ? 0 : std::stoi(c.secure));
  }
  Config = TZELTConfig();
}

}  // namespace
