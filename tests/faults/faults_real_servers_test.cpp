// Whole jobs against real servers from Debian's packages (vsftpd, pyftpdlib) with
// DeleteS/DeleteC on: every download is judged against the server's "SIZE" --
// pyftpdlib refuses it in ASCII mode, the mode the listing leaves, and is asked
// again in binary mode -- and only then is the server's copy deleted; uploads
// under Atomic with Resume and Retries leave no temporary file on the server.
#include <algorithm>
#include <string>
#include <vector>

#include "fault_job.h"
#include "support/ftp_servers.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;

namespace faults {
namespace {

using Kind = qftest::RealFtpServer::Kind;

struct RealRow {
  const char* name;
  Kind kind;
  bool passive;
};

class RealServerJob : public FaultJob, public ::testing::WithParamInterface<RealRow> {
 protected:
  std::string RealIni(const qftest::RealFtpServer& srv, const std::string& op,
                      const std::string& extra) {
    return "[ZELT]\r\nServer=127.0.0.1:" + std::to_string(srv.port()) + "\r\nUser=" +
           srv.user() + "\r\nPwd=" + srv.password() + "\r\nPassive=" +
           (GetParam().passive ? "1" : "0") + "\r\nRemote=" + srv.login_dir() +
           "\r\nLocal=" + local_.string() + "\r\nDirLog=" + (root_.path() / "").string() +
           "\r\nOperation=" + op + "\r\nMask=*.bin\r\nOverwrite=1\r\nTrace=" + trace_.string() +
           "\r\n" + extra;
  }
  std::vector<std::string> TraceLines() {
    std::vector<std::string> out;
    std::string text = Exists(trace_) ? ReadFile(trace_) : std::string();
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(at, nl - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Without the time stamp before the first blank.
      const std::size_t blank = line.find(' ');
      out.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
      at = nl + 1;
    }
    return out;
  }
  // No hidden name of the job's own (".qf-", ".qfr-", ".qfu-") in that folder.
  void NoneOfOurHiddenNames(const fs::path& dir) {
    for (const std::string& n : Names(dir)) EXPECT_NE(n.rfind(".qf", 0), 0u) << (dir / n).string();
  }
  void ShowTraceOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::string seen;
    for (const std::string& l : TraceLines()) seen += "  " + l + "\n";
    ADD_FAILURE() << "trace:\n" << seen;
  }
  fs::path trace_ = root_.path() / "real.trc";
};

// Each file's "SIZE" is answered with its size before its server copy goes: also
// the first file's, which pyftpdlib is asked in ASCII mode and refuses.
TEST_P(RealServerJob, DownloadsAreJudgedBySizeBeforeTheServersCopyGoes) {
  qftest::RealFtpServer srv(GetParam().kind);
  if (!srv.ok()) GTEST_SKIP() << srv.error();
  const std::string a = Content(5000, 1), b = Content(300000, 2);
  WriteFile(fs::path(srv.root()) / "a.bin", a);
  WriteFile(fs::path(srv.root()) / "b.bin", b);
  for (bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "Resume=1" : "Resume=0");
    WriteFile(fs::path(srv.root()) / "a.bin", a);
    WriteFile(fs::path(srv.root()) / "b.bin", b);
    for (const std::string& n : Names(local_)) fs::remove(local_ / n);
    fs::remove(trace_);
    const int code = Run(RealIni(srv, "DL", std::string("DeleteS=1\r\n") + (resume ? "Resume=1\r\n" : "")));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ReadFile(local_ / "a.bin") == a);
    EXPECT_TRUE(ReadFile(local_ / "b.bin") == b);
    EXPECT_FALSE(Exists(fs::path(srv.root()) / "a.bin"));
    EXPECT_FALSE(Exists(fs::path(srv.root()) / "b.bin"));
    NoneOfOurHiddenNames(local_);
    const std::vector<std::string> t = TraceLines();
    EXPECT_EQ(std::count(t.begin(), t.end(), "< 213 5000"), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "< 213 300000"), 1);
    ShowTraceOnFailure();
  }
}

// Atomic uploads with Resume and Retries on: the files arrive whole under their
// real names, the local sources go, and no temporary file stays on the server.
TEST_P(RealServerJob, AtomicUploadsLeaveNoTemporaryFile) {
  qftest::RealFtpServer srv(GetParam().kind);
  if (!srv.ok()) GTEST_SKIP() << srv.error();
  const std::string one = Content(300000, 3), two = Content(7000, 4);
  WriteFile(local_ / "up1.bin", one);
  WriteFile(local_ / "up2.bin", two);
  const int code =
      Run(RealIni(srv, "UL", "DeleteC=1\r\nAtomic=1\r\nResume=1\r\nRetries=2\r\n"));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ReadFile(fs::path(srv.root()) / "up1.bin") == one);
  EXPECT_TRUE(ReadFile(fs::path(srv.root()) / "up2.bin") == two);
  EXPECT_FALSE(Exists(local_ / "up1.bin"));
  EXPECT_FALSE(Exists(local_ / "up2.bin"));
  NoneOfOurHiddenNames(fs::path(srv.root()));
  ShowTraceOnFailure();
}

const RealRow kRows[] = {
    {"PyftpdlibPassive", Kind::Pyftpdlib, true},
    {"PyftpdlibActive", Kind::Pyftpdlib, false},
    {"VsftpdPassive", Kind::Vsftpd, true},
    {"VsftpdActive", Kind::Vsftpd, false},
};
INSTANTIATE_TEST_SUITE_P(Servers, RealServerJob, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RealRow>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace faults
