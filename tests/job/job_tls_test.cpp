// Whole jobs over FTP over TLS: the built library is loaded beside this program and
// its RunFTP runs against real servers with throw-away certificates (vsftpd,
// pyftpdlib), the Python TLS peer (refusals, a cut data connection) and the
// project's scripted peer (a refused "AUTH TLS", a bad Secure value). Shows the
// keys Secure and Certificate, the certificate rules, that a failure is a refused
// login (five attempts, result 3, the usual lines plus one naming the cause) and
// that nothing is ever sent in the clear instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/tls.h"
#include "support/ftp_servers.h"
#include "support/scripted_ftp_peer.h"
#include "support/tls_ftp_peer.h"
#include "support/tls_test_certs.h"
#include "support/whole_job.h"
#include "support/win32_test_root.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;
using qftest::RealFtpServer;
using qftest::TestCertificates;
namespace fs = std::filesystem;

namespace {

const char kRefused[] = "Il server ha rifiutato la connessione sicura (TLS)";
const char kBadCert[] = "Certificato del server non valido o diverso da quello indicato";

std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xff);
  return s;
}

class JobTls : public qftest::WholeJob {
 protected:
  std::string Ini(const std::string& server, const std::string& user, const std::string& pwd,
                  bool passive, const std::string& remote, const std::string& op,
                  const std::string& extra) {
    return IniFor(server, user, pwd, passive, remote, op, "Overwrite=1\r\n" + extra);
  }
  // A refused login: five attempts, the two usual lines at the end, and `cause`
  // once (when given).
  void ExpectRefusedLogin(const std::string& cause) {
    const std::vector<std::string> m = Messages();
    for (int n = 1; n <= 5; ++n)
      EXPECT_EQ(std::count(m.begin(), m.end(), "Tentativo di connessione N" + std::to_string(n) + " ..."), 1);
    const auto at = std::find(m.begin(), m.end(), "Errore: Connessione al server non riuscita!");
    ASSERT_NE(at, m.end());
    ASSERT_NE(at + 1, m.end());
    EXPECT_EQ(*(at + 1), "Errore: Verificare la connessione ad internet.");
    if (!cause.empty()) {
      EXPECT_EQ(std::count(m.begin(), m.end(), cause), 1) << cause;
    }
  }
};

#define QF_NEED_TLS()                                                                   \
  do {                                                                                  \
    std::string why_;                                                                   \
    if (!plat::TlsAvailable(&why_)) GTEST_SKIP() << "TLS unavailable on this build: " << why_; \
  } while (0)

qftest::TlsServerSetup ServerTls(const std::string& cert, bool implicit, bool tls12_only = false) {
  const TestCertificates& c = TestCertificates::Get();
  qftest::TlsServerSetup s;
  s.cert_file = c.CertFile(cert);
  s.key_file = c.KeyFile(cert);
  s.implicit = implicit;
  // vsftpd as it ships: data connections must resume the control connection's
  // TLS session (require_ssl_reuse=YES).
  s.require_reuse = true;
  s.tls12_only = tls12_only;
  return s;
}

// Uploads (a 0-byte, a 32768-byte and a multi-megabyte file) and downloads (a
// multi-megabyte and a 0-byte file) in one job, every file byte for byte on the
// other side; with vsftpd every data connection must resume the control
// connection's session, under TLS 1.3 (tickets) and TLS 1.2 alike.
struct SyncCase {
  const char* name;
  RealFtpServer::Kind kind;
  bool implicit;
  bool passive;
  bool tls12;
  const char* op;
};

class JobTlsSync : public JobTls, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(JobTlsSync, UploadAndDownloadByteForByte) {
  QF_NEED_TLS();
  const TestCertificates& certs = TestCertificates::Get();
  ASSERT_TRUE(certs.ok()) << certs.error();
  const SyncCase& c = GetParam();
  const std::string op = c.op;
  const bool up = op != "DL", down = op != "UL";
  RealFtpServer server(c.kind, ServerTls("good", c.implicit, c.tls12));
  ASSERT_TRUE(server.ok()) << server.error();
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"up0.bin", 0}, {"up32k.bin", 32768}, {"up5m.bin", (5u << 20) + 3}};
  if (up)
    for (const auto& f : files)
      WriteFile(local_ / f.first, Pattern(f.second, static_cast<unsigned>(f.second)));
  // What the download half fetches: files already on the server.
  const std::string down3m = Pattern((3u << 20) + 11, 5);
  if (down) {
    WriteFile(fs::path(server.root()) / "down3m.bin", down3m);
    WriteFile(fs::path(server.root()) / "down0.bin", "");
  }
  const std::string server_text =
      std::string("127.0.0.1:") + std::to_string(server.port());
  const std::string secure = c.implicit ? "2" : "1";
  const int code =
      Run(Ini(server_text, server.user(), server.password(), c.passive, server.login_dir(), op,
              "Secure=" + secure + "\r\nCertificate=" + certs.Fingerprint("good") + "\r\n"));
  EXPECT_EQ(code, 0);
  if (up) {
    for (const auto& f : files)
      EXPECT_TRUE(ReadFile(fs::path(server.root()) / f.first) ==
                  Pattern(f.second, static_cast<unsigned>(f.second)))
          << f.first;
  }
  if (down) {
    EXPECT_TRUE(ReadFile(local_ / "down3m.bin") == down3m);
    EXPECT_TRUE(Exists(local_ / "down0.bin"));
    EXPECT_EQ(ReadFile(local_ / "down0.bin"), "");
  }
}

constexpr RealFtpServer::Kind kVsftpd = RealFtpServer::Kind::Vsftpd;
constexpr RealFtpServer::Kind kPyftpdlib = RealFtpServer::Kind::Pyftpdlib;

INSTANTIATE_TEST_SUITE_P(
    Servers, JobTlsSync,
    ::testing::Values(SyncCase{"VsftpdExplicitPassive", kVsftpd, false, true, false, "SY"},
                      SyncCase{"VsftpdExplicitActive", kVsftpd, false, false, false, "SY"},
                      SyncCase{"VsftpdImplicitPassive", kVsftpd, true, true, false, "SY"},
                      SyncCase{"VsftpdImplicitActive", kVsftpd, true, false, false, "SY"},
                      SyncCase{"VsftpdTls12ExplicitPassive", kVsftpd, false, true, true, "SY"},
                      SyncCase{"VsftpdTls12ExplicitActive", kVsftpd, false, false, true, "SY"},
                      SyncCase{"VsftpdTls12ImplicitPassive", kVsftpd, true, true, true, "SY"},
                      SyncCase{"VsftpdTls12ImplicitActive", kVsftpd, true, false, true, "SY"},
                      SyncCase{"VsftpdUploadExplicitActive", kVsftpd, false, false, false, "UL"},
                      SyncCase{"VsftpdDownloadImplicitPassive", kVsftpd, true, true, false, "DL"},
                      SyncCase{"VsftpdTls12UploadImplicitPassive", kVsftpd, true, true, true, "UL"},
                      SyncCase{"VsftpdTls12DownloadExplicitActive", kVsftpd, false, false, true,
                               "DL"},
                      SyncCase{"PyftpdlibPassive", kPyftpdlib, false, true, false, "SY"},
                      SyncCase{"PyftpdlibActive", kPyftpdlib, false, false, false, "SY"}),
    [](const auto& info) { return std::string(info.param.name); });

// The certificate rules, one download each from vsftpd.
struct CertCase {
  const char* name;
  const char* server_cert;  // which certificate vsftpd shows
  const char* pin;          // whose fingerprint Certificate holds ("" none)
  bool trust_test_root;     // the test root is trusted (SSL_CERT_FILE, or the ROOT store)
  const char* host;         // how Server names the host
  int expected;
};

class JobTlsCertificate : public JobTls, public ::testing::WithParamInterface<CertCase> {};

TEST_P(JobTlsCertificate, AcceptedOrRefusedLikeALogin) {
  QF_NEED_TLS();
  const CertCase& c = GetParam();
  const TestCertificates& certs = TestCertificates::Get();
  ASSERT_TRUE(certs.ok()) << certs.error();
#if defined(_WIN32)
  // Trust comes from the prefix's ROOT store, which holds the test root only while
  // this case runs. Wine's chain engine reads the roots once per process, at the
  // first chain: a case that needs the other answer runs in a process of its own
  // (as every case does under CTest). Pinned certificates build no chain.
  static int chain_trusts_root = -1;  // no chain built yet
  if (!*c.pin) {
    if (chain_trusts_root >= 0 && chain_trusts_root != static_cast<int>(c.trust_test_root)) {
      EXPECT_EQ(qftest::RunThisCaseAlone(), 0) << "the case, run alone, failed (output above)";
      return;
    }
    chain_trusts_root = c.trust_test_root;
  }
  std::unique_ptr<qftest::TrustedTestRoot> trusted;
  if (c.trust_test_root) {
    trusted = std::make_unique<qftest::TrustedTestRoot>(certs);
    ASSERT_TRUE(trusted->ok()) << trusted->error();
  }
#endif
  RealFtpServer server(RealFtpServer::Kind::Vsftpd, ServerTls(c.server_cert, false));
  ASSERT_TRUE(server.ok()) << server.error();
  WriteFile(fs::path(server.root()) / "a.txt", "protected bytes");
#if !defined(_WIN32)
  // The system's store has no test root: trust comes from this file or from nothing.
  const std::string none = root_.str() + "/no-roots.pem";
  WriteFile(none, "");
  setenv("SSL_CERT_FILE", c.trust_test_root ? certs.CaFile().c_str() : none.c_str(), 1);
  setenv("SSL_CERT_DIR", root_.str().c_str(), 1);
#endif
  std::string pin;
  if (*c.pin) {
    // As users paste it: colons, upper case and a blank or two.
    pin = "  " + certs.Fingerprint(c.pin) + " ";
  }
  const int code = Run(Ini(std::string(c.host) + ":" + std::to_string(server.port()), server.user(),
                           server.password(), true, server.login_dir(), "DL",
                           "Secure=1\r\nCertificate=" + pin + "\r\n"));
#if !defined(_WIN32)
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
#endif
  EXPECT_EQ(code, c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(ReadFile(local_ / "a.txt"), "protected bytes");
  } else {
    EXPECT_FALSE(Exists(local_ / "a.txt"));
    ExpectRefusedLogin(kBadCert);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobTlsCertificate,
    ::testing::Values(
        CertCase{"PinMatches", "good", "good", false, "127.0.0.1", 0},
        CertCase{"PinOfSelfSignedMatches", "self", "self", false, "127.0.0.1", 0},
        CertCase{"PinMismatch", "good", "self", true, "127.0.0.1", 3},
        CertCase{"TrustedRootByAddress", "good", "", true, "127.0.0.1", 0},
        CertCase{"TrustedRootByName", "good", "", true, "localhost", 0},
        CertCase{"UntrustedRoot", "good", "", false, "127.0.0.1", 3},
        CertCase{"SelfSigned", "self", "", true, "127.0.0.1", 3},
        CertCase{"Expired", "expired", "", true, "127.0.0.1", 3},
        CertCase{"WrongName", "other", "", true, "127.0.0.1", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Values of Secure that are neither plain nor TLS never reach the server.
TEST_F(JobTls, UnknownSecureValueFailsTheLoginWithoutConnecting) {
  for (const char* value : {"yes", "3", "01", "-1", "1x"}) {
    SCOPED_TRACE(value);
    plat::DeleteFile(log_path_);
    qftest::ScriptedFtpPeer peer;
    const int code = Run(Ini("127.0.0.1:" + std::to_string(peer.Port()), "joe", "pw", true, "/in",
                             "DL", std::string("Secure=") + value + "\r\n"));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(peer.Connections(), 0);
    ExpectRefusedLogin(std::string("Valore non valido per Secure: \"") + value +
                       "\" (ammessi: vuoto, 0, 1, 2)");
  }
}

TEST_F(JobTls, CertificateThatIsNoFingerprintFailsTheLogin) {
  qftest::ScriptedFtpPeer peer;
  const int code = Run(Ini("127.0.0.1:" + std::to_string(peer.Port()), "joe", "pw", true, "/in",
                           "DL", "Secure=1\r\nCertificate=12:34:ab\r\n"));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(peer.Connections(), 0);
  ExpectRefusedLogin("Valore non valido per Certificate: impronta SHA-256 attesa");
}

// A refused "AUTH TLS" is a refused login; the credentials never travel.
TEST_F(JobTls, RefusedAuthTlsGivesThreeAndNoCredentialsEverArrive) {
  QF_NEED_TLS();  // without an engine no connection is made at all (test below)
  qftest::ScriptedFtpPeer peer;
  peer.Script("AUTH", {"530 Please login with USER and PASS.", "500 AUTH not understood",
                       "502 Not implemented.", "534 Refused.", "431 Unavailable."});
  const int code = Run(Ini("127.0.0.1:" + std::to_string(peer.Port()), "joe", "pw", true, "/in",
                           "DL", "Secure=1\r\n"));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(peer.Connections(), 5);
  for (const std::string& line : peer.Commands()) EXPECT_EQ(line, "AUTH TLS");
  EXPECT_EQ(peer.Commands().size(), 5u);
  ExpectRefusedLogin(kRefused);
}

TEST_F(JobTls, RefusedProtPGivesThree) {
  QF_NEED_TLS();
  const TestCertificates& certs = TestCertificates::Get();
  ASSERT_TRUE(certs.ok()) << certs.error();
  qftest::TlsFtpPeer peer("refuse-prot", certs.CertFile("good"), certs.KeyFile("good"));
  ASSERT_TRUE(peer.ok()) << peer.error();
  const int code = Run(Ini("127.0.0.1:" + std::to_string(peer.port()), "joe", "pw", true, "/in",
                           "DL", "Secure=1\r\nCertificate=" + certs.Fingerprint("good") + "\r\n"));
  EXPECT_EQ(code, 3);
  const std::vector<std::string> cmds = peer.Commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "PROT P"), 5);
  // Nothing after the refusal: no folder, no listing, no plain data connection.
  for (const std::string& line : cmds)
    EXPECT_TRUE(line == "AUTH TLS" || line == "USER joe" || line == "PASS pw" ||
                line == "PBSZ 0" || line == "PROT P")
        << line;
  ExpectRefusedLogin(kRefused);
}

// A data connection that ends without close_notify may have lost bytes: with the
// size unknown and the server claiming success, the download still fails, the
// file is not kept and the server's copy is not deleted.
TEST_F(JobTls, DataCutWithoutCloseNotifyFailsAndDeletesNothing) {
  QF_NEED_TLS();
  const TestCertificates& certs = TestCertificates::Get();
  ASSERT_TRUE(certs.ok()) << certs.error();
  qftest::TlsFtpPeer peer("cut-data", certs.CertFile("good"), certs.KeyFile("good"));
  ASSERT_TRUE(peer.ok()) << peer.error();
  const int code = Run(Ini("127.0.0.1:" + std::to_string(peer.port()), "joe", "pw", true, "/in",
                           "DL", "Secure=1\r\nDeleteS=1\r\nCertificate=" +
                                     certs.Fingerprint("good") + "\r\n"));
  EXPECT_EQ(code, 6);
  const std::vector<std::string> cmds = peer.Commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "RETR cut.bin"), 1);
  ASSERT_FALSE(cmds.empty());
  EXPECT_EQ(cmds.back(), "QUIT");  // the control connection stayed in step
  for (const std::string& line : cmds) EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
  EXPECT_FALSE(Exists(local_ / "cut.bin"));
  // No partial file under another name either.
  EXPECT_TRUE(fs::is_empty(local_));
}

// The same missing close_notify after every byte of a file whose size the server
// gave: the bytes came to that size, so the download counts and the server's copy
// goes.
TEST_F(JobTls, DataWithoutCloseNotifyCountsWhenItMatchesTheSize) {
  QF_NEED_TLS();
  const TestCertificates& certs = TestCertificates::Get();
  ASSERT_TRUE(certs.ok()) << certs.error();
  qftest::TlsFtpPeer peer("unclosed", certs.CertFile("good"), certs.KeyFile("good"));
  ASSERT_TRUE(peer.ok()) << peer.error();
  const int code = Run(Ini("127.0.0.1:" + std::to_string(peer.port()), "joe", "pw", true, "/in",
                           "DL", "Secure=1\r\nDeleteS=1\r\nCertificate=" +
                                     certs.Fingerprint("good") + "\r\n"));
  EXPECT_EQ(code, 0);
  const std::vector<std::string> cmds = peer.Commands();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "DELE cut.bin"), 1);
  EXPECT_EQ(ReadFile(local_ / "cut.bin").size(), 100000u);
}

}  // namespace

namespace {

// A build without a TLS engine never talks plain FTP instead: the job makes no
// connection at all and says why.
TEST_F(JobTls, WithoutTlsEngineSecureFailsTheLoginWithoutConnecting) {
  std::string why;
  if (plat::TlsAvailable(&why)) GTEST_SKIP() << "this build has a TLS engine";
  qftest::ScriptedFtpPeer peer;
  for (const char* value : {"1", "2"}) {
    SCOPED_TRACE(value);
    plat::DeleteFile(log_path_);
    const int code = Run(Ini("127.0.0.1:" + std::to_string(peer.Port()), "joe", "pw", true, "/in",
                             "DL", std::string("Secure=") + value + "\r\n"));
    EXPECT_EQ(code, 3);
    ExpectRefusedLogin("Connessione sicura (TLS) non disponibile su questo sistema");
  }
  EXPECT_EQ(peer.Connections(), 0);
}

}  // namespace
