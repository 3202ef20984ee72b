// TmsFTPClient over TLS against real servers on loopback, with throw-away
// certificates: vsftpd (explicit and implicit TLS; session reuse required, as it
// ships) and pyftpdlib's TLS handler, each in passive and active mode.
// Files go both ways and are compared byte for byte on both sides; the listing and
// the size come over the protected connections too.
#include <gtest/gtest.h>

#include <tuple>

#include "client_test_util.h"
#include "net/msTlsErrors.h"
#include "platform/tls.h"
#include "support/ftp_servers.h"
#include "support/tls_test_certs.h"

using qftest::RealFtpServer;
using qftest::TestCertificates;

namespace {

enum class Flavour { VsftpdExplicit, VsftpdImplicit, PyftpdlibExplicit };

// Whether this build can speak TLS at all; the reason when it cannot.
bool SkipWithoutTls(std::string& why) { return !plat::TlsAvailable(&why); }

qftest::TlsServerSetup ServerTls(const std::string& cert, bool implicit) {
  const TestCertificates& c = TestCertificates::Get();
  qftest::TlsServerSetup s;
  s.cert_file = c.CertFile(cert);
  s.key_file = c.KeyFile(cert);
  s.implicit = implicit;
  return s;
}

class ClientTlsServer : public ::testing::TestWithParam<std::tuple<Flavour, bool>> {
 protected:
  void SetUp() override {
    std::string why;
    if (SkipWithoutTls(why)) GTEST_SKIP() << "TLS unavailable on this build: " << why;
    const TestCertificates& certs = TestCertificates::Get();
    ASSERT_TRUE(certs.ok()) << certs.error();
    const Flavour f = std::get<0>(GetParam());
    const bool implicit = f == Flavour::VsftpdImplicit;
    server = std::make_unique<RealFtpServer>(
        f == Flavour::PyftpdlibExplicit ? RealFtpServer::Kind::Pyftpdlib
                                        : RealFtpServer::Kind::Vsftpd,
        ServerTls("good", implicit));
    ASSERT_TRUE(server->ok()) << server->error();
    qftest::AimAt(client, *server, std::get<1>(GetParam()));
    client.Secure = implicit ? 2 : 1;
    client.Certificate = certs.Fingerprint("good");
    client.SetTimeOut(30);
    client.OnLineSent = [this](void*, const std::string& line) { sent.push_back(line); };
    client.Login();
    client.ChangeDir(server->login_dir());
  }
  void TearDown() override { qftest::LogoutOrDisconnect(client); }
  std::string OnServer(const std::string& name) const { return server->root() + "/" + name; }

  std::unique_ptr<RealFtpServer> server;
  TmsFTPClient client{nullptr};
  qftest::TempFolder dir;
  std::vector<std::string> sent;
};

INSTANTIATE_TEST_SUITE_P(
    Servers, ClientTlsServer,
    ::testing::Combine(::testing::Values(Flavour::VsftpdExplicit, Flavour::VsftpdImplicit,
                                         Flavour::PyftpdlibExplicit),
                       ::testing::Values(true, false)),
    [](const auto& info) {
      const Flavour f = std::get<0>(info.param);
      std::string name = f == Flavour::VsftpdExplicit   ? "VsftpdExplicit"
                         : f == Flavour::VsftpdImplicit ? "VsftpdImplicit"
                                                        : "PyftpdlibExplicit";
      return name + (std::get<1>(info.param) ? "Passive" : "Active");
    });

TEST_P(ClientTlsServer, LoginOrderAndProtectedData) {
  // Explicit: AUTH TLS first, then the login; both: PBSZ and PROT after it.
  std::vector<std::string> expected;
  if (client.Secure == 1) expected.push_back("AUTH TLS");
  expected.push_back("USER " + server->user());
  expected.push_back("PASS " + server->password());
  expected.push_back("PBSZ 0");
  expected.push_back("PROT P");
  expected.push_back("CWD " + server->login_dir());
  EXPECT_EQ(sent, expected);
  EXPECT_TRUE(client.TlsActive());
  EXPECT_EQ(client.TlsPeerFingerprint(),
            plat::NormalizeFingerprint(TestCertificates::Get().Fingerprint("good")));
}

TEST_P(ClientTlsServer, StoreListRetrieveByteForByte) {
  for (std::size_t size : {std::size_t(0), std::size_t(32768), std::size_t((3 << 20) + 17)}) {
    SCOPED_TRACE(size);
    const std::string name = "t" + std::to_string(size) + ".bin";
    const std::string bytes = qftest::Pattern(size, static_cast<unsigned>(size) + 7);
    qftest::WriteAll(dir.File(name), bytes);
    client.Store(dir.File(name), name);
    EXPECT_TRUE(qftest::ReadAll(OnServer(name)) == bytes);
    EXPECT_EQ(client.GetFileSize(name), static_cast<std::int32_t>(size));
    const std::string back = dir.File("back-" + name);
    client.Retrieve(name, back);
    EXPECT_TRUE(qftest::ReadAll(back) == bytes);
  }
  client.GetDirList();
  int found = 0;
  for (int i = 0; i < client.DirList->Count(); ++i)
    if (client.DirList->Items(i)->Name.rfind("t", 0) == 0) ++found;
  EXPECT_EQ(found, 3);
}

}  // namespace

#include "support/tls_ftp_peer.h"

namespace {

// The Python TLS peer ends the data connection of "RETR cut.bin" without a
// close_notify and still answers 226: passive or active, Retrieve fails with the
// cut, after the final reply (the control connection stays usable), and no file is
// left under the local name or beside it.
class ClientTlsCut : public ::testing::TestWithParam<bool> {};

TEST_P(ClientTlsCut, DataEndingWithoutCloseNotifyFailsTheDownload) {
  std::string why;
  if (SkipWithoutTls(why)) GTEST_SKIP() << "TLS unavailable on this build: " << why;
  const TestCertificates& certs = TestCertificates::Get();
  ASSERT_TRUE(certs.ok()) << certs.error();
  qftest::TlsFtpPeer peer("cut-data", certs.CertFile("good"), certs.KeyFile("good"));
  ASSERT_TRUE(peer.ok()) << peer.error();
  TmsFTPClient client(nullptr);
  client.SetHost("127.0.0.1");
  client.Port = static_cast<std::int16_t>(peer.port());
  client.UserName = "joe";
  client.Password = "pw";
  client.PassiveMode = GetParam();
  client.Secure = 1;
  client.Certificate = certs.Fingerprint("good");
  client.SetTimeOut(30);
  client.Login();
  qftest::TempFolder dir;
  EXPECT_EQ(client.GetFileSize("cut.bin"), -1);
  try {
    client.Retrieve("cut.bin", dir.File("cut.bin"));
    ADD_FAILURE() << "a cut data connection passed for a whole file";
  } catch (const EmsTlsError& e) {
    EXPECT_EQ(e.Failure, tfCut) << e.Message;
  }
  EXPECT_TRUE(dir.AllNames().empty());
  // The reply that ended the transfer was read: the next command is in step.
  client.GetDirList();
  EXPECT_EQ(client.DirList->Count(), 1);
  client.Logout();
}

INSTANTIATE_TEST_SUITE_P(Modes, ClientTlsCut, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Passive" : "Active"); });

}  // namespace

namespace {

// The login never goes on in plain text after "AUTH TLS": a refusal, or plain
// bytes that follow the 234 reply in front of the handshake (which a man in the
// middle would use to slip in replies), end it before "USER".
TEST(ClientTlsLogin, NoCredentialsAfterARefusedOrTamperedAuthTls) {
  std::string why;
  if (SkipWithoutTls(why)) GTEST_SKIP() << "TLS unavailable on this build: " << why;
  qftest::Reply tampered("234 Go ahead.\r\n331 Injected.\r\n");
  tampered.raw = true;
  const struct {
    const char* name;
    qftest::Reply reply;
    TmsTlsFailure failure;
  } cases[] = {{"refused", qftest::Reply("534 Not today."), tfRefused},
               {"refused-500", qftest::Reply("500 AUTH not understood."), tfRefused},
               {"injected", tampered, tfHandshake}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qftest::ScriptedFtpPeer peer;
    peer.Script("AUTH", {c.reply});
    TmsFTPClient client(nullptr);
    client.SetHost("127.0.0.1");
    client.Port = static_cast<std::int16_t>(peer.Port());
    client.UserName = "joe";
    client.Password = "pw";
    client.Secure = 1;
    client.SetTimeOut(10);
    try {
      client.Login();
      ADD_FAILURE() << "login went on";
    } catch (const EmsTlsError& e) {
      EXPECT_EQ(e.Failure, c.failure) << e.Message;
    }
    client.Disconnect();
    peer.WaitControlClosed();
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"AUTH TLS"});
  }
}

}  // namespace
