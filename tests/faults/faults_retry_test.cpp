// Whole jobs with Retries: a transfer or listing that the line lost is tried again
// after a new login, a permanent refusal is not, a server that cuts every try ends
// the job with the operation's code after the last retry; and a job without the
// new keys sends exactly the command lines it always sent.
#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fault_job.h"
#include "fault_plan.h"

namespace faults {
namespace {

constexpr std::size_t kFileSize = 300000;
constexpr long long kHalf = static_cast<long long>(kFileSize / 2);

int Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

int CountRetryLines(const std::vector<std::string>& m) {
  int n = 0;
  for (const std::string& l : m) n += l.rfind("Nuovo tentativo ", 0) == 0;
  return n;
}

// A data connection cut half-way, the server then saying 426.
qftest::Reply Cut(bool reset) {
  qftest::Reply r("150 Opening data connection.");
  r.data.stop_after = kHalf;
  r.data.reset = reset;
  r.final_text = "426 Connection closed; transfer aborted.";
  return r;
}

class RetryJob : public FaultJob, public ::testing::WithParamInterface<bool> {
 protected:
  void DumpOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::string seen;
    for (const auto& cmd : peer_.Commands()) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "commands the peer saw:\n" << seen;
  }
};

TEST_P(RetryJob, DownloadCutHalfWayIsFetchedWholeAfterASecondLogin) {
  SeedRemote(2, kFileSize);
  peer_.Script("RETR", {Cut(false)});
  const int code = Run(Ini("DL", GetParam(), "Retries=3\r\n"));
  EXPECT_EQ(code, 0);
  CheckNothingLost();
  CheckAllMoved(false, true);
  const std::vector<std::string> m = Messages();
  EXPECT_EQ(Count(m, "Nuovo tentativo 1 di 3 - dn1.bin"), 1);
  EXPECT_EQ(CountRetryLines(m), 1);
  EXPECT_EQ(Count(peer_.Commands(), "PASS pw"), 2);
  EXPECT_EQ(peer_.Connections(), 2);
  // The same file again, then on with the next one; both folders again.
  EXPECT_EQ(Count(peer_.Commands(), "RETR dn1.bin"), 2);
  EXPECT_EQ(Count(peer_.Commands(), "RETR dn2.bin"), 1);
  EXPECT_EQ(Count(peer_.Commands(), "CWD /in"), 2);
  DumpOnFailure();
}

// Half of the file, an orderly close and a lying "226": the byte count against
// "SIZE" shows the cut, which is tried again like any other.
TEST_P(RetryJob, DownloadShortOfItsSizeIsFetchedAgain) {
  SeedRemote(2, kFileSize);
  qftest::Reply r("150 Opening data connection.");
  r.data.stop_after = kHalf;
  peer_.Script("RETR", {r});
  const int code = Run(Ini("DL", GetParam(), "Retries=3\r\n"));
  EXPECT_EQ(code, 0);
  CheckNothingLost();
  CheckAllMoved(false, true);
  EXPECT_EQ(Count(Messages(), "Nuovo tentativo 1 di 3 - dn1.bin"), 1);
  EXPECT_EQ(Count(peer_.Commands(), "RETR dn1.bin"), 2);
  DumpOnFailure();
}

TEST_P(RetryJob, UploadWhoseDataConnectionIsResetTwiceGoesThroughOnTheThirdTry) {
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  peer_.Script("STOR", {Cut(true), Cut(true)});
  const int code = Run(Ini("UL", GetParam(), "Retries=3\r\n"));
  EXPECT_EQ(code, 0);
  CheckNothingLost();
  CheckAllMoved(true, false);
  const std::vector<std::string> m = Messages();
  EXPECT_EQ(Count(m, "Nuovo tentativo 1 di 3 - up1.bin"), 1);
  EXPECT_EQ(Count(m, "Nuovo tentativo 2 di 3 - up1.bin"), 1);
  EXPECT_EQ(CountRetryLines(m), 2);
  EXPECT_EQ(Count(peer_.Commands(), "STOR up1.bin"), 3);
  EXPECT_EQ(peer_.Connections(), 3);
  DumpOnFailure();
}

TEST_P(RetryJob, ControlConnectionLostDuringTheListingIsTriedAgain) {
  SeedRemote(1, kFileSize);
  Inject(peer_, "LIST", 1, Fault::kClose, GetParam(), 0);
  const int code = Run(Ini("DL", GetParam(), "Retries=3\r\n"));
  EXPECT_EQ(code, 0);
  CheckAllMoved(false, true);
  EXPECT_EQ(Count(Messages(), "Nuovo tentativo 1 di 3 - elenco dei file"), 1);
  DumpOnFailure();
}

TEST_P(RetryJob, PermanentRefusalIsNotTriedAgain) {
  SeedRemote(1, kFileSize);
  peer_.Script("RETR", {"550 dn1.bin: Permission denied."});
  const int code = Run(Ini("DL", GetParam(), "Retries=3\r\n"));
  EXPECT_EQ(code, 6);
  CheckNothingLost();
  EXPECT_EQ(CountRetryLines(Messages()), 0);
  EXPECT_EQ(peer_.Connections(), 1);
  EXPECT_EQ(Count(peer_.Commands(), "RETR dn1.bin"), 1);
  DumpOnFailure();
}

// The server cuts every try of the file: three retries, then the operation's code.
TEST_P(RetryJob, ServerThatCutsEveryDownloadGivesUpAfterThreeRetries) {
  SeedRemote(1, kFileSize);
  peer_.Script("RETR", {Cut(true), Cut(false), Cut(true), Cut(false), Cut(true)});
  const int code = Run(Ini("DL", GetParam(), "Retries=3\r\n"));
  EXPECT_EQ(code, 6);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(6));
  CheckNothingLost();
  const std::vector<std::string> m = Messages();
  EXPECT_EQ(Count(m, "Nuovo tentativo 3 di 3 - dn1.bin"), 1);
  EXPECT_EQ(CountRetryLines(m), 3);
  EXPECT_EQ(Count(peer_.Commands(), "RETR dn1.bin"), 4);
  EXPECT_EQ(peer_.Connections(), 4);
  EXPECT_FALSE(fs::exists(root_.path() / "ZELT3END.LOG"));
  DumpOnFailure();
}

TEST_P(RetryJob, ServerThatCutsEveryUploadGivesUpAfterThreeRetries) {
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  peer_.Script("STOR", {Cut(true), Cut(false), Cut(true), Cut(false), Cut(true)});
  const int code = Run(Ini("UL", GetParam(), "Retries=3\r\n"));
  EXPECT_EQ(code, 5);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(5));
  CheckNothingLost();
  // The local file is kept (DeleteC is on): no try went through.
  EXPECT_TRUE(fs::exists(local_ / "up1.bin"));
  EXPECT_EQ(CountRetryLines(Messages()), 3);
  EXPECT_EQ(Count(peer_.Commands(), "STOR up1.bin"), 4);
  EXPECT_EQ(peer_.Connections(), 4);
  DumpOnFailure();
}

INSTANTIATE_TEST_SUITE_P(Modes, RetryJob, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Passive" : "Active");
                         });

// A job without the new keys: the command lines of today, one by one.
TEST_F(FaultJob, WithoutTheNewKeysTheCommandLinesAreThoseOfToday) {
  SeedLocal(1, 1000);
  SeedRemote(1, 2000);
  const int code = Run(Ini("SY", true));
  EXPECT_EQ(code, 0);
  const std::vector<std::string> want = {
      "USER joe", "PASS pw", "CWD /in",
      // upload: listing, then the file
      "TYPE A", "PASV", "LIST", "TYPE I", "PASV", "STOR up1.bin", "SIZE up1.bin",
      // download: listing, size, the file, its deletion
      "TYPE A", "PASV", "LIST", "SIZE dn1.bin", "TYPE I", "PASV", "RETR dn1.bin",
      "DELE dn1.bin", "QUIT"};
  EXPECT_EQ(peer_.Commands(), want);
}

// A server that refuses "SIZE" in ASCII mode (the mode of the listing before it)
// is asked again in binary mode: the only lines that differ from today's.
TEST_F(FaultJob, SizeRefusedInAsciiModeIsAskedAgainInBinaryMode) {
  SeedRemote(1, 2000);
  peer_.size_refused_in_ascii = true;
  const int code = Run(Ini("DL", true));
  EXPECT_EQ(code, 0);
  CheckAllMoved(false, true);
  const std::vector<std::string> want = {
      "USER joe", "PASS pw", "CWD /in", "TYPE A", "PASV", "LIST",
      "SIZE dn1.bin", "TYPE I", "SIZE dn1.bin", "TYPE I", "PASV", "RETR dn1.bin",
      "DELE dn1.bin", "QUIT"};
  EXPECT_EQ(peer_.Commands(), want);
}

// The same job with the keys and Server forms of IPv6: each line where it differs
// from today's. Ports that the system chooses are written "*".
struct LinesCase {
  const char* name;
  bool ipv6;          // Server=[::1]:port, the peer on ::1
  bool passive;
  const char* extra;  // more keys
  bool refuse_epsv;   // the first "EPSV" gets "500"
  std::vector<std::string> want;
};

class NewKeysCommandLines : public FaultJob, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(NewKeysCommandLines, AreTodaysExceptForTheDataConnections) {
  const LinesCase& c = GetParam();
  SeedLocal(1, 1000);
  SeedRemote(1, 2000);
  std::unique_ptr<qftest::ScriptedFtpPeer> peer6;
  qftest::ScriptedFtpPeer* peer = &peer_;
  std::string ini = Ini("SY", c.passive, c.extra);
  if (c.ipv6) {
    peer6 = std::make_unique<qftest::ScriptedFtpPeer>("::1");
    if (peer6->Port() == 0) GTEST_SKIP() << "no IPv6 loopback (::1) here";
    peer6->files = peer_.files;
    peer6->listing = peer_.listing;
    peer = peer6.get();
    ini = std::regex_replace(ini, std::regex("Server=[^\r]*"),
                             "Server=[::1]:" + std::to_string(peer6->Port()));
  }
  if (c.refuse_epsv) peer->Script("EPSV", {"500 'EPSV': command not understood."});
  EXPECT_EQ(Run(ini), 0);
  std::vector<std::string> got = peer->Commands();
  for (std::string& line : got) {
    line = std::regex_replace(line, std::regex(R"(^(PORT \d+,\d+,\d+,\d+),\d+,\d+$)"), "$1,*");
    line = std::regex_replace(line, std::regex(R"(^(EPRT \|2\|::1\|)\d+\|$)"), "$1*|");
  }
  EXPECT_EQ(got, c.want);
  // Whatever announced them, the files went both ways.
  EXPECT_TRUE(peer->Received("up1.bin") == Content(1000, 1));
  EXPECT_TRUE(jobtest::ReadFile(inbox_ / "dn1.bin") == Content(2000, 101));
}

// Today's SY lines with `announce` for each data connection's announcement;
// `first` (when given) replaces the first one.
std::vector<std::string> SyLines(const std::string& announce, std::vector<std::string> first = {}) {
  std::vector<std::string> a = first.empty() ? std::vector<std::string>{announce} : first;
  std::vector<std::string> v = {"USER joe", "PASS pw", "CWD /in", "TYPE A"};
  v.insert(v.end(), a.begin(), a.end());
  for (const char* l : {"LIST", "TYPE I", "@", "STOR up1.bin", "SIZE up1.bin", "TYPE A", "@",
                        "LIST", "SIZE dn1.bin", "TYPE I", "@", "RETR dn1.bin", "DELE dn1.bin",
                        "QUIT"})
    v.push_back(std::string(l) == "@" ? announce : l);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewKeysCommandLines,
    ::testing::Values(
        LinesCase{"EpsvOverIpv4", false, true, "Epsv=1\r\n", false, SyLines("EPSV")},
        // Refused once: PASV then, and for the rest of the login.
        LinesCase{"EpsvRefusedFallsBackToPasv", false, true, "Epsv=1\r\n", true,
                  SyLines("PASV", {"EPSV", "PASV"})},
        // Epsv concerns passive mode only.
        LinesCase{"EpsvActiveKeepsPort", false, false, "Epsv=1\r\n", false,
                  SyLines("PORT 127,0,0,1,*")},
        LinesCase{"Ipv6Passive", true, true, "", false, SyLines("EPSV")},
        LinesCase{"Ipv6Active", true, false, "", false, SyLines("EPRT |2|::1|*|")},
        // Protocol=FTP is the FTP of today, whatever the letter case, and the keys of
        // SFTP change nothing of it.
        LinesCase{"ProtocolFtpPassive", false, true, "Protocol=FTP\r\n", false, SyLines("PASV")},
        LinesCase{"ProtocolFtpActiveWithSftpKeys", false, false,
                  "Protocol=ftp\r\nHostKey=SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s\r\n"
                  "KnownHosts=known_hosts\r\nKeyFile=id_ed25519\r\n",
                  false, SyLines("PORT 127,0,0,1,*")}),
    [](const ::testing::TestParamInfo<LinesCase>& i) { return std::string(i.param.name); });

// Key Parallel, one session or more: "TYPE" only when the mode changes, and in
// passive mode the "SIZE" before a transfer (a download's expected size, an
// upload's check when the next file follows) goes out in one write with that
// transfer's announcement. The peer sees every line in order; the replies are read
// in order. `script` queues replies for a verb (the n-th such command gets the
// n-th reply; an empty text keeps the peer's own answer). The job's trace shows
// what went ahead: a "SIZE" sent and the announcement sent right after it, before
// the reply to the "SIZE" was read.
struct ParallelLinesCase {
  const char* name;
  bool passive;
  const char* extra;
  const char* verb;  // scripted verb, or nullptr
  std::vector<const char*> script;
  int ahead;  // announcements sent in the write of a "SIZE"
  std::vector<std::string> want;
};

// The trace's sent commands, in order, where a "SIZE" line is directly followed by
// another sent line: how many of those pairs there are.
int AnnouncedAhead(const fs::path& trace) {
  std::string text = jobtest::ReadFile(trace), line;
  std::istringstream in(text);
  int pairs = 0;
  bool after_size = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t at = line.find(' ');
    if (at == std::string::npos) continue;
    const std::string rest = line.substr(at + 1);
    const bool sending = rest.rfind("> ", 0) == 0;
    if (sending && after_size && (rest == "> PASV" || rest == "> EPSV")) ++pairs;
    after_size = sending && rest.rfind("> SIZE ", 0) == 0;
  }
  return pairs;
}

class ParallelKeyCommandLines : public FaultJob,
                                public ::testing::WithParamInterface<ParallelLinesCase> {};

TEST_P(ParallelKeyCommandLines, LeaveOutTheRoundTripsNotNeeded) {
  const ParallelLinesCase& c = GetParam();
  SeedLocal(2, 1000);
  SeedRemote(2, 2000);
  if (c.verb != nullptr) {
    std::vector<qftest::Reply> replies;
    for (const char* text : c.script)
      replies.push_back(*text != '\0' ? qftest::Reply(text) : UsualReply(c.verb));
    peer_.Script(c.verb, replies);
  }
  const fs::path trace = root_.path() / "job.trc";
  EXPECT_EQ(Run(Ini("SY", c.passive,
                    std::string("Parallel=1\r\nTrace=") + trace.string() + "\r\n" + c.extra)),
            0);
  EXPECT_EQ(AnnouncedAhead(trace), c.ahead) << jobtest::ReadFile(trace);
  std::vector<std::string> got = peer_.Commands();
  for (std::string& line : got)
    line = std::regex_replace(line, std::regex(R"(^(PORT \d+,\d+,\d+,\d+),\d+,\d+$)"), "$1,*");
  EXPECT_EQ(got, c.want);
  for (int i = 1; i <= 2; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_TRUE(peer_.Received("up" + n + ".bin") == Content(1000, i)) << "up" << n;
    EXPECT_TRUE(jobtest::ReadFile(inbox_ / ("dn" + n + ".bin")) == Content(2000, 100 + i))
        << "dn" << n;
  }
}

// The SY job of two files each way with `announce` for every passive announcement.
std::vector<std::string> ParallelSyLines(const std::string& announce) {
  const std::string a = announce;
  return {"USER joe", "PASS pw", "CWD /in", "TYPE A", a, "LIST",
          // the upload's check takes the next file's announcement along; the last
          // file's goes alone
          "TYPE I", a, "STOR up1.bin", "SIZE up1.bin", a, "STOR up2.bin", "SIZE up2.bin",
          // each download's size takes its own announcement along
          "TYPE A", a, "LIST", "SIZE dn1.bin", a, "TYPE I", "RETR dn1.bin", "DELE dn1.bin",
          "SIZE dn2.bin", a, "RETR dn2.bin", "DELE dn2.bin", "QUIT"};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelKeyCommandLines,
    ::testing::Values(
        ParallelLinesCase{"OneSessionPassive", true, "", nullptr, {}, 3, ParallelSyLines("PASV")},
        ParallelLinesCase{
            "OneSessionEpsv", true, "Epsv=1\r\n", nullptr, {}, 3, ParallelSyLines("EPSV")},
        // Active mode: the listener comes first, nothing goes ahead; "TYPE" still
        // only when it changes.
        ParallelLinesCase{
            "OneSessionActive",
            false,
            "",
            nullptr,
            {},
            0,
            {"USER joe",         "PASS pw",      "CWD /in",          "TYPE A",
             "PORT 127,0,0,1,*", "LIST",         "TYPE I",           "PORT 127,0,0,1,*",
             "STOR up1.bin",     "SIZE up1.bin", "PORT 127,0,0,1,*", "STOR up2.bin",
             "SIZE up2.bin",     "TYPE A",       "PORT 127,0,0,1,*", "LIST",
             "SIZE dn1.bin",     "TYPE I",       "PORT 127,0,0,1,*", "RETR dn1.bin",
             "DELE dn1.bin",     "SIZE dn2.bin", "PORT 127,0,0,1,*", "RETR dn2.bin",
             "DELE dn2.bin",     "QUIT"}},
        // The announcement that went ahead is refused: the transfer announces again.
        ParallelLinesCase{
            "AnnouncementAheadRefused",
            true,
            "",
            "PASV",
            {"", "", "425 Cannot open passive connection."},
            3,
            {"USER joe",     "PASS pw",      "CWD /in",      "TYPE A",       "PASV",
             "LIST",         "TYPE I",       "PASV",         "STOR up1.bin", "SIZE up1.bin",
             "PASV",         "PASV",         "STOR up2.bin", "SIZE up2.bin", "TYPE A",
             "PASV",         "LIST",         "SIZE dn1.bin", "PASV",         "TYPE I",
             "RETR dn1.bin", "DELE dn1.bin", "SIZE dn2.bin", "PASV",         "RETR dn2.bin",
             "DELE dn2.bin", "QUIT"}},
        // A refused size (a server without SIZE) still reads the announcement's
        // reply behind it; the upload counts by its own checks, as without the key.
        ParallelLinesCase{
            "SizeRefused",
            true,
            "",
            "SIZE",
            {"502 SIZE not implemented.", "502 SIZE not implemented.", "502 SIZE not implemented.",
             "502 SIZE not implemented."},
            3,
            // refused in ASCII mode: asked again in binary mode, alone
            {"USER joe",     "PASS pw",      "CWD /in",      "TYPE A",       "PASV",
             "LIST",         "TYPE I",       "PASV",         "STOR up1.bin", "SIZE up1.bin",
             "PASV",         "STOR up2.bin", "SIZE up2.bin", "TYPE A",       "PASV",
             "LIST",         "SIZE dn1.bin", "PASV",         "TYPE I",       "SIZE dn1.bin",
             "RETR dn1.bin", "DELE dn1.bin", "SIZE dn2.bin", "PASV",         "RETR dn2.bin",
             "DELE dn2.bin", "QUIT"}},
        // A "SIZE" answered with a passive reply: the replies are out of step. The
        // upload's try fails (Retries: a new login, the file again) and from then
        // on this session sends one command at a time.
        ParallelLinesCase{
            "ReplyOutOfStepTurnsItOff",
            true,
            "Retries=1\r\n",
            "SIZE",
            {"227 Entering Passive Mode (127,0,0,1,1,1)."},
            1,
            // the part of the failed try removed after the new login
            {"USER joe",     "PASS pw",      "CWD /in",      "TYPE A",       "PASV",
             "LIST",         "TYPE I",       "PASV",         "STOR up1.bin", "SIZE up1.bin",
             "PASV",         "QUIT",         "USER joe",     "PASS pw",      "CWD /in",
             "DELE up1.bin", "TYPE I",       "PASV",         "STOR up1.bin", "SIZE up1.bin",
             "PASV",         "STOR up2.bin", "SIZE up2.bin", "TYPE A",       "PASV",
             "LIST",         "SIZE dn1.bin", "TYPE I",       "PASV",         "RETR dn1.bin",
             "DELE dn1.bin", "SIZE dn2.bin", "PASV",         "RETR dn2.bin", "DELE dn2.bin",
             "QUIT"}}),
    [](const ::testing::TestParamInfo<ParallelLinesCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace faults
