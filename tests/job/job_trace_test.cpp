// The job trace (key Trace) in whole jobs: the built library is loaded beside this
// program and its RunFTP runs against the project's scripted FTP peer on loopback.
// The trace must name the reply or error that failed a step, show every data
// connection with its byte count, never hold the password, and leave a job
// without the key exactly as it was (no file, the same commands, the same log).
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "fault_job.h"
#include "platform/files.h"
#include "support/ftp_servers.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;

namespace faults {
namespace {

const char kSecret[] = "Zq8#s3cret";

class JobTrace : public FaultJob {
 protected:
  void SetUp() override {
    FaultJob::SetUp();
    exe_dir_ = plat::ExtractFilePath(plat::HostExePath());
    beside_exe_ = exe_dir_ + "job.trc";
    plat::DeleteFile(beside_exe_);
  }
  void TearDown() override {
    plat::DeleteFile(beside_exe_);
    FaultJob::TearDown();
  }

  // A job with the distinctive password, no deletions or inbox (so that a run can
  // be repeated), and `extra` keys.
  std::string TraceIni(const std::string& op, bool passive, const std::string& extra) {
    std::string ini = Ini(op, passive,
                          "DeleteS=0\r\nDeleteC=0\r\nLocalInbox=0\r\nOverwrite=1\r\n" + extra);
    return std::regex_replace(ini, std::regex("Pwd=pw"), std::string("Pwd=") + kSecret);
  }

  // Index of the first line at or after `from` that begins with `prefix` (npos).
  static std::size_t Find(const std::vector<std::string>& v, const std::string& prefix,
                          std::size_t from = 0) {
    for (std::size_t i = from; i < v.size(); ++i)
      if (v[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
  }
  // Checks that the lines appear in this order (each a prefix of a line).
  static void ExpectInOrder(const std::vector<std::string>& v,
                            const std::vector<std::string>& prefixes) {
    std::size_t at = 0;
    for (const std::string& p : prefixes) {
      const std::size_t i = Find(v, p, at);
      ASSERT_NE(i, std::string::npos) << "missing (in this order): '" << p << "'";
      at = i + 1;
    }
  }
  void ExpectNoSecret(const std::string& path) {
    EXPECT_EQ(ReadFile(path).find(kSecret), std::string::npos) << path << " holds the password";
  }

  std::string exe_dir_, beside_exe_;
};

class JobTraceModes : public JobTrace, public ::testing::WithParamInterface<bool> {};

std::string ModeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Passive" : "Active";
}

// A refused RETR: the trace shows the command, the server's reply, the error that
// the download step caught, then the job's own log line; the log itself is as
// without a trace.
TEST_P(JobTraceModes, FailedDownloadShowsTheReplyThatFailedIt) {
  const bool passive = GetParam();
  SeedRemote(2, 1000);
  peer_.Script("RETR", {"150 Opening", "550 dn2.bin: Permission denied"});
  EXPECT_EQ(Run(TraceIni("DL", passive, "Trace=job.trc\r\n")), 6);
  const std::vector<std::string> t = TraceLines(beside_exe_);
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t[0].rfind("==== ", 0), 0u) << t[0];
  ExpectInOrder(t, {"> RETR dn1.bin", "< 150 Opening", "< 226 ", "> RETR dn2.bin",
                    "< 550 dn2.bin: Permission denied",
                    "! DownloadFiles: EmsServerError: 550 dn2.bin: Permission denied",
                    "- Errore: Errore di ricezione dati!", "> QUIT", "< 221",
                    "# job ended, result code 6"});
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "", "Inizializazione...", "Avvio connessione internet ...",
                            "Ricerca Server in corso ...", "Tentativo di connessione N1 ...",
                            "Ricezione - dn1.bin  1KB", "Ricezione - dn2.bin  1KB",
                            "Errore: Errore di ricezione dati!", "Disconnessione in corso ...",
                            ""}));
  EXPECT_EQ(ErrorFileMessage(), "Errore di ricezione dati!");
  ExpectNoSecret(beside_exe_);
}

// Five refused logins: each "PASS" is masked, each 530 and its error are there.
TEST_P(JobTraceModes, RefusedLoginShowsThe530AndNeverThePassword) {
  const bool passive = GetParam();
  peer_.Script("PASS", std::vector<qftest::Reply>(5, "530 Login incorrect."));
  EXPECT_EQ(Run(TraceIni("DL", passive, "Trace=job.trc\r\n")), 3);
  const std::vector<std::string> t = TraceLines(beside_exe_);
  int pass = 0, refused = 0, caught = 0;
  for (const std::string& l : t) {
    pass += l == "> PASS ****";
    refused += l == "< 530 Login incorrect.";
    caught += l == "! TryLogin: EmsServerError: 530 Login incorrect.";
  }
  EXPECT_EQ(pass, 5);
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(caught, 5);
  ExpectInOrder(t, {"- Tentativo di connessione N1 ...", "# connecting to 127.0.0.1:", "# connected to 127.0.0.1:",
                    "< 220 ", "> USER joe", "< 331", "> PASS ****", "< 530 Login incorrect.",
                    "! TryLogin: EmsServerError: 530 Login incorrect.",
                    "- Tentativo di connessione N5 ...",
                    "- Errore: Verificare la connessione ad internet.",
                    "# job ended, result code 3"});
  EXPECT_NE(t[0].find("(password set)"), std::string::npos) << t[0];
  ExpectNoSecret(beside_exe_);
  ExpectNoSecret(log_path_);
  ExpectNoSecret(err_path_);
}

INSTANTIATE_TEST_SUITE_P(BothModes, JobTraceModes, ::testing::Values(true, false), ModeName);

// A server that echoes what it was sent: the password it repeats is blotted out of
// the reply line and of the error's message; the rest of the line stays exact.
TEST_F(JobTrace, PasswordEchoedByTheServerIsBlottedOut) {
  peer_.Script("PASS", {std::string("500 'PASS ") + kSecret + "': command not understood."});
  peer_.Script("USER", {"331 Password required for joe", std::string("331 Send ") + kSecret});
  EXPECT_EQ(Run(TraceIni("DL", true, "Trace=job.trc\r\n")), 0);
  const std::vector<std::string> t = TraceLines(beside_exe_);
  ExpectInOrder(t, {"< 500 'PASS ****': command not understood.",
                    "! TryLogin: EmsServerError: 500 'PASS ****': command not understood.",
                    "- Tentativo di connessione N2 ...", "< 331 Send ****", "> PASS ****",
                    "< 230"});
  ExpectNoSecret(beside_exe_);
  ExpectNoSecret(log_path_);
}

// A one-letter password: the PASS argument is masked, and every other line keeps
// its every "e" (the log lines, the replies, the header), so the trace stays
// readable and shows nothing of where the letter occurs.
TEST_F(JobTrace, OneLetterPasswordLeavesEveryOtherLineReadable) {
  SeedRemote(1, 100);
  std::string ini = std::regex_replace(TraceIni("DL", true, "Trace=job.trc\r\n"),
                                       std::regex(std::string("Pwd=") + kSecret), "Pwd=e");
  EXPECT_EQ(Run(ini), 0);
  const std::vector<std::string> t = TraceLines(beside_exe_);
  ExpectInOrder(t, {"==== ", "- Ricerca Server in corso ...", "> USER joe",
                    "> PASS ****", "- Ricezione - dn1.bin  0KB", "> RETR dn1.bin",
                    "- Disconnessione in corso ...", "# job ended, result code 0"});
  int letters = 0;
  for (const std::string& l : t) {
    if (l == "> PASS ****") continue;
    EXPECT_EQ(l.find("****"), std::string::npos) << "masked in: '" << l << "'";
    for (char c : l) letters += c == 'e';
  }
  EXPECT_GT(letters, 20);
}

// Every data connection of an upload and a download: the peer, the mode and the
// bytes that moved (the listing, the sent file, the listing, the received file).
TEST_P(JobTraceModes, DataConnectionsShowPeerModeAndByteCount) {
  const bool passive = GetParam();
  SeedLocal(1, 3000);
  SeedRemote(1, 70000);  // more than two blocks of the stream loops
  EXPECT_EQ(Run(TraceIni("SY", passive, "Trace=job.trc\r\n")), 0);
  const std::vector<std::string> t = TraceLines(beside_exe_);
  static const std::regex data(R"(^= data connection 127\.0\.0\.1:(\d+) (passive|active), (\d+) bytes$)");
  std::vector<std::string> bytes;
  for (const std::string& l : t) {
    std::smatch m;
    if (l.rfind("= ", 0) != 0) continue;
    ASSERT_TRUE(std::regex_match(l, m, data)) << l;
    EXPECT_GT(std::stoi(m[1]), 0) << l;
    EXPECT_EQ(m[2], passive ? "passive" : "active") << l;
    bytes.push_back(m[3]);
  }
  const std::string listing = std::to_string(peer_.listing.size());
  EXPECT_EQ(bytes, (std::vector<std::string>{listing, "3000", listing, "70000"}));
  ExpectInOrder(t, {"> LIST", "= data connection", "> STOR up1.bin", "= data connection",
                    "< 226", "> LIST", "= data connection", "> RETR dn1.bin",
                    "= data connection", "# job ended, result code 0"});
  EXPECT_EQ(ReadFile(local_ / "dn1.bin"), peer_.files["dn1.bin"]);
}

// The cause of each kind of failure, at the step that caught it, with the class of
// the error; the log keeps its fixed lines.
TEST_F(JobTrace, EachStepNamesTheErrorItCaught) {
  struct Case {
    const char* name;
    const char* verb;    // scripted command word ("" for none)
    const char* reply;
    const char* extra;   // more INI keys
    int code;
    const char* caught;  // prefix of the "!" line
  };
  const std::vector<Case> cases = {
      {"remote folder", "CWD", "550 /in: No such directory", "", 4,
       "! PrepareDirs: EmsServerError: 550 /in: No such directory"},
      {"local folder", "", "", "Local=\r\n", 4, "! PrepareDirs: Exception: "},
      {"mask", "", "", "Mask=[a\r\n", 6, "! DownloadFiles: EMaskException: "},
      {"listing", "LIST", "425 Can't open data connection.", "", 6,
       "! DownloadFiles: EmsServerError: 425 Can't open data connection."},
      {"refused logout", "QUIT", "500 No", "", 0, "! Logout: EmsServerError: 500 No"},
  };
  SeedRemote(1, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::DeleteFile(beside_exe_);
    if (*c.verb) peer_.Script(c.verb, {c.reply});
    std::string ini = TraceIni("DL", true, "Trace=job.trc\r\n");
    if (*c.extra) {
      const std::string key = std::string(c.extra).substr(0, std::string(c.extra).find('=') + 1);
      ini = std::regex_replace(ini, std::regex(key + "[^\r]*\r\n"), "");
      ini += c.extra;
    }
    EXPECT_EQ(Run(ini), c.code);
    const std::vector<std::string> t = TraceLines(beside_exe_);
    EXPECT_NE(Find(t, c.caught), std::string::npos) << "no line '" << c.caught << "'";
    EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(c.code));
  }
}

// An unreachable server: the socket layer's error, with its class, five times.
TEST_F(JobTrace, UnreachableServerShowsTheSocketError) {
  std::uint16_t closed_port;
  {
    qftest::ScriptedFtpPeer gone;
    closed_port = gone.Port();
  }
  std::string ini = TraceIni("DL", true, "Trace=job.trc\r\n");
  ini = std::regex_replace(ini, std::regex("Server=[^\r]*"),
                           "Server=127.0.0.1:" + std::to_string(closed_port));
  EXPECT_EQ(Run(ini), 3);
  int caught = 0;
  for (const std::string& l : TraceLines(beside_exe_))
    caught += l.rfind("! TryLogin: EWinsockError: ", 0) == 0 && l.size() > 27;
  EXPECT_EQ(caught, 5);
}

// Without the key: no trace file anywhere, and the same commands and log lines as
// the same job with a trace (the trace costs nothing on the wire).
TEST_F(JobTrace, WithoutTheKeyNothingChanges) {
  SeedLocal(2, 100);
  SeedRemote(2, 200);
  const std::string plain = TraceIni("SY", true, "");
  EXPECT_EQ(Run(plain), 0);
  CheckNothingOutside();
  EXPECT_FALSE(Exists(beside_exe_));
  EXPECT_FALSE(Exists(local_ / "job.trc"));
  const std::vector<std::string> without = peer_.Commands();
  const std::vector<std::string> log_without = Messages();
  // The same job again: the received files go, so that the upload finds what it
  // found the first time.
  for (const char* n : {"dn1.bin", "dn2.bin"}) plat::DeleteFile((local_ / n).string());

  EXPECT_EQ(Run(TraceIni("SY", true, "Trace=job.trc\r\n")), 0);
  EXPECT_TRUE(Exists(beside_exe_));
  const std::vector<std::string> all = peer_.Commands();
  ASSERT_EQ(all.size(), 2 * without.size());
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(without.size()), all.end()),
            without);
  const std::vector<std::string> log_all = Messages();
  ASSERT_EQ(log_all.size(), 2 * log_without.size());
  EXPECT_EQ(std::vector<std::string>(log_all.begin() + static_cast<long>(log_without.size()),
                                     log_all.end()),
            log_without);
}

// A relative name lies beside the host executable (not in the working folder of
// the call, nor in the local folder that is current during the transfer); an
// absolute one is used as given; the file is appended to, never emptied; a trace
// that cannot be written leaves the job as it is.
TEST_F(JobTrace, RelativeAndAbsoluteTracePaths) {
  SeedRemote(1, 10);
  // Relative, called from another working folder.
  ASSERT_TRUE(plat::SetCurrentDir(root_.str()));
  EXPECT_EQ(Run(TraceIni("DL", true, "Trace=job.trc\r\n")), 0);
  ASSERT_TRUE(plat::SetCurrentDir(start_dir_));
  EXPECT_FALSE(Exists(root_.path() / "job.trc"));
  EXPECT_FALSE(Exists(local_ / "job.trc"));
  ASSERT_TRUE(Exists(beside_exe_));
  ExpectInOrder(TraceLines(beside_exe_), {"==== ", "> RETR dn1.bin", "# job ended"});
  plat::DeleteFile(beside_exe_);

  // Absolute, twice: two parts, each with its header.
  const std::string abs = (root_.path() / "abs.trc").string();
  for (int run = 0; run < 2; ++run)
    EXPECT_EQ(Run(TraceIni("DL", true, "Trace=" + abs + "\r\n")), 0);
  EXPECT_FALSE(Exists(beside_exe_));
  const std::vector<std::string> t = TraceLines(abs);
  int headers = 0;
  for (const std::string& l : t) headers += l.rfind("==== ", 0) == 0;
  EXPECT_EQ(headers, 2);
  EXPECT_NE(t[0].find("job.ini"), std::string::npos) << t[0];
  ExpectInOrder(t, {"==== ", "# job ended, result code 0", "==== ", "> RETR dn1.bin",
                    "# job ended, result code 0"});

  // A folder that does not exist: no trace, the same outcome, the same log.
  const std::string nowhere = (root_.path() / "nowhere" / "x.trc").string();
  EXPECT_EQ(Run(TraceIni("DL", true, "Trace=" + nowhere + "\r\n")), 0);
  EXPECT_FALSE(Exists(root_.path() / "nowhere"));
  EXPECT_EQ(ReadFile(local_ / "dn1.bin"), peer_.files["dn1.bin"]);
  EXPECT_EQ(ErrorFileMessage(), "<none>");
}

// Against pyftpdlib, a real server with a real password: the trace masks it, shows
// each data connection with the true size of each file, and shows the server's own
// 530 when the password is wrong.
class JobTraceRealServer : public JobTraceModes {
 protected:
  std::string RealIni(const qftest::RealFtpServer& srv, const std::string& pwd) {
    return "[ZELT]\r\nServer=127.0.0.1:" + std::to_string(srv.port()) + "\r\nUser=" +
           srv.user() + "\r\nPwd=" + pwd + "\r\nPassive=" + (GetParam() ? "1" : "0") +
           "\r\nRemote=" + srv.login_dir() + "\r\nLocal=" + local_.string() + "\r\nDirLog=" +
           (root_.path() / "").string() +
           "\r\nOperation=DL\r\nOverwrite=1\r\nMask=*.bin\r\nTrace=job.trc\r\n";
  }
};

TEST_P(JobTraceRealServer, DownloadFromPyftpdlib) {
  qftest::RealFtpServer srv(qftest::RealFtpServer::Kind::Pyftpdlib);
  if (!srv.ok()) GTEST_SKIP() << srv.error();
  ASSERT_FALSE(srv.password().empty());
  WriteFile(srv.root() + "/a.bin", Content(5000, 1));
  WriteFile(srv.root() + "/b.bin", Content(100000, 2));
  EXPECT_EQ(Run(RealIni(srv, srv.password())), 0);
  EXPECT_EQ(ReadFile(local_ / "b.bin"), Content(100000, 2));
  const std::vector<std::string> t = TraceLines(beside_exe_);
  static const std::regex data(R"(^= data connection 127\.0\.0\.1:\d+ (passive|active), (\d+) bytes$)");
  std::vector<std::string> bytes;
  for (const std::string& l : t) {
    std::smatch m;
    if (std::regex_match(l, m, data)) {
      EXPECT_EQ(m[1], GetParam() ? "passive" : "active");
      bytes.push_back(m[2]);
    }
  }
  ASSERT_EQ(bytes.size(), 3u);  // the listing, then both files in listing order
  EXPECT_GT(std::stoi(bytes[0]), 0);
  std::sort(bytes.begin() + 1, bytes.end());
  EXPECT_EQ(bytes[1], "100000");
  EXPECT_EQ(bytes[2], "5000");
  ExpectInOrder(t, {"> USER " + srv.user(), "> PASS ****", "< 230", "> LIST", "> RETR ",
                    "> RETR ", "> QUIT", "# job ended, result code 0"});
  EXPECT_EQ(ReadFile(beside_exe_).find(srv.password()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothModes, JobTraceRealServer, ::testing::Values(true, false), ModeName);

TEST_F(JobTrace, WrongPasswordShowsTheRealServersRefusal) {
  qftest::RealFtpServer srv(qftest::RealFtpServer::Kind::Pyftpdlib);
  if (!srv.ok()) GTEST_SKIP() << srv.error();
  const std::string ini = "[ZELT]\r\nServer=127.0.0.1:" + std::to_string(srv.port()) +
                          "\r\nUser=" + srv.user() + "\r\nPwd=" + kSecret +
                          "\r\nPassive=1\r\nRemote=/\r\nLocal=" + local_.string() +
                          "\r\nOperation=DL\r\nTrace=job.trc\r\n";
  EXPECT_EQ(Run(ini), 3);
  int refused = 0, caught = 0;
  for (const std::string& l : TraceLines(beside_exe_)) {
    refused += l.rfind("< 530 ", 0) == 0;
    caught += l.rfind("! TryLogin: EmsServerError: 530 ", 0) == 0;
  }
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(caught, 5);
  ExpectNoSecret(beside_exe_);
}

}  // namespace
}  // namespace faults
