// Whole jobs with Retries: a transfer or listing that the line lost is tried again
// after a new login, a permanent refusal is not, a server that cuts every try ends
// the job with the operation's code after the last retry; and a job without the
// new keys sends exactly the command lines it always sent.
#include <algorithm>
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

}  // namespace
}  // namespace faults
