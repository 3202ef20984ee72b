// Whole jobs with Resume: a cut download leaves only a hidden partial file and its
// record; the next job goes on with "REST" when the server's size and time are
// unchanged, starts over when they changed, fetches the whole file when "REST" is
// refused, and clears kept files whose remote file is gone or whose record is not
// one of ours.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "fault_job.h"
#include "fault_plan.h"

namespace faults {
namespace {

constexpr std::size_t kFileSize = 300000;
constexpr long long kCut = 180000;  // 60 %
const char* const kTime = "20260101120000";

// The record and the temporary file of a kept download.
const std::regex kKeptName(R"(\.qfr-[0-9a-f]{16}\.rsm|\.qf-[0-9a-z]{12}\.tmp)");

class ResumeBase : public FaultJob {
 protected:
  virtual bool Passive() const = 0;
  void SetUp() override {
    FaultJob::SetUp();
    peer_.files["big.bin"] = Content(kFileSize, 7);
    peer_.listing = FileLine("big.bin", kFileSize);
    peer_.times["big.bin"] = kTime;
  }
  std::string Keys() { return Ini("DL", Passive(), "Resume=1\r\nLocalInbox=0\r\nDeleteS=0\r\n"); }

  // The first job: cut at 60 %, result 6; only the kept pair is left locally.
  void CutFirstJob() {
    qftest::Reply cut("150 Opening data connection.");
    cut.data.stop_after = kCut;
    cut.final_text = "426 Connection closed; transfer aborted.";
    peer_.Script("RETR", {cut});
    ASSERT_EQ(Run(Keys()), 6);
    EXPECT_FALSE(fs::exists(local_ / "big.bin"));
    std::vector<std::string> kept = Kept();
    ASSERT_EQ(kept.size(), 2u);
    for (const std::string& k : kept) {
      if (k.compare(k.size() - 4, 4, ".tmp") == 0) {
        EXPECT_TRUE(jobtest::ReadFile(local_ / k) == peer_.files["big.bin"].substr(0, kCut));
      }
    }
    commands_before_ = peer_.Commands().size();
  }
  std::vector<std::string> Kept() {
    std::vector<std::string> out;
    for (const std::string& n : Names(local_))
      if (std::regex_match(n, kKeptName)) out.push_back(n);
    return out;
  }
  // The commands of the second job.
  std::vector<std::string> Second() {
    std::vector<std::string> all = peer_.Commands();
    return std::vector<std::string>(all.begin() + static_cast<long>(commands_before_), all.end());
  }
  static int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
  }
  void ExpectWholeAndNothingKept() {
    EXPECT_TRUE(jobtest::ReadFile(local_ / "big.bin") == peer_.files["big.bin"]);
    EXPECT_EQ(Kept(), std::vector<std::string>{});
    EXPECT_EQ(Names(local_), std::vector<std::string>{"big.bin"});
  }
  void DumpOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::string seen;
    for (const auto& cmd : peer_.Commands()) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "commands the peer saw:\n" << seen;
  }
  std::size_t commands_before_ = 0;
};

class ResumeJob : public ResumeBase, public ::testing::WithParamInterface<bool> {
 protected:
  bool Passive() const override { return GetParam(); }
};

TEST_P(ResumeJob, CutDownloadIsFinishedByTheNextJobWithRest) {
  CutFirstJob();
  EXPECT_EQ(Run(Keys()), 0);
  ExpectWholeAndNothingKept();
  const std::vector<std::string> c = Second();
  auto rest = std::find(c.begin(), c.end(), "REST " + std::to_string(kCut));
  ASSERT_NE(rest, c.end());
  EXPECT_EQ(*(rest + 1), "RETR big.bin");
  EXPECT_EQ(Count(c, "MDTM big.bin"), 1);
  DumpOnFailure();
}

// What changed on the server between the two jobs: the download starts over.
struct ChangeRow {
  const char* name;
  std::size_t size;
  const char* time;
};

class ResumeChanged : public ResumeBase, public ::testing::WithParamInterface<ChangeRow> {
 protected:
  bool Passive() const override { return true; }
};

TEST_P(ResumeChanged, ServerFileChangedStartsOver) {
  const ChangeRow& row = GetParam();
  qftest::Reply cut("150 Opening data connection.");
  cut.data.stop_after = kCut;
  cut.final_text = "426 Connection closed; transfer aborted.";
  peer_.Script("RETR", {cut});
  ASSERT_EQ(Run(Keys()), 6);
  ASSERT_EQ(Kept().size(), 2u);
  commands_before_ = peer_.Commands().size();
  peer_.files["big.bin"] = Content(row.size, 8);
  peer_.listing = FileLine("big.bin", row.size);
  peer_.times["big.bin"] = row.time;
  EXPECT_EQ(Run(Keys()), 0);
  ExpectWholeAndNothingKept();
  for (const std::string& c : Second()) EXPECT_NE(c.rfind("REST", 0), 0u) << c;
  DumpOnFailure();
}

const ChangeRow kChanges[] = {
    {"NewSize", kFileSize + 1000, "20260101120000"},
    {"NewTime", kFileSize, "20260102080000"},
    {"Both", kFileSize / 2, "20260102080000"},
};

INSTANTIATE_TEST_SUITE_P(Changes, ResumeChanged, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeRow>& i) {
                           return std::string(i.param.name);
                         });

TEST_P(ResumeJob, RefusedRestGivesAFullDownload) {
  CutFirstJob();
  peer_.Script("REST", {"502 Command not implemented."});
  EXPECT_EQ(Run(Keys()), 0);
  ExpectWholeAndNothingKept();
  const std::vector<std::string> c = Second();
  EXPECT_EQ(Count(c, "REST " + std::to_string(kCut)), 1);
  EXPECT_EQ(Count(c, "RETR big.bin"), 1);
  DumpOnFailure();
}

TEST_P(ResumeJob, CutDownloadGoesOnInTheSameJobWithRetries) {
  qftest::Reply cut("150 Opening data connection.");
  cut.data.stop_after = kCut;
  cut.final_text = "426 Connection closed; transfer aborted.";
  peer_.Script("RETR", {cut});
  EXPECT_EQ(Run(Ini("DL", GetParam(), "Resume=1\r\nRetries=2\r\nLocalInbox=0\r\nDeleteS=0\r\n")), 0);
  ExpectWholeAndNothingKept();
  EXPECT_EQ(Count(peer_.Commands(), "REST " + std::to_string(kCut)), 1);
  DumpOnFailure();
}

// Half of the file, an orderly close and a lying "226": short of "SIZE", which is
// a cut like any other: tried again, and the next try goes on from the kept part.
TEST_P(ResumeJob, DownloadShortOfItsSizeIsTriedAgainAndGoesOn) {
  qftest::Reply shorter("150 Opening data connection.");
  shorter.data.stop_after = kCut;
  peer_.Script("RETR", {shorter});
  EXPECT_EQ(Run(Ini("DL", GetParam(), "Resume=1\r\nRetries=2\r\nLocalInbox=0\r\nDeleteS=0\r\n")), 0);
  ExpectWholeAndNothingKept();
  EXPECT_EQ(Count(Messages(), "Nuovo tentativo 1 di 2 - big.bin"), 1);
  EXPECT_EQ(Count(peer_.Commands(), "REST " + std::to_string(kCut)), 1);
  DumpOnFailure();
}

// A server without "MDTM": a kept part cannot be told from the start of another
// file of the same size that took the name meanwhile, so it is never gone on
// with; the next job fetches the whole file.
TEST_P(ResumeJob, WithoutAServerTimeAKeptPartIsNeverResumed) {
  peer_.times.clear();
  qftest::Reply cut("150 Opening data connection.");
  cut.data.stop_after = kCut;
  cut.final_text = "426 Connection closed; transfer aborted.";
  peer_.Script("RETR", {cut});
  ASSERT_EQ(Run(Keys()), 6);
  commands_before_ = peer_.Commands().size();
  peer_.files["big.bin"] = Content(kFileSize, 8);  // another file, the same size
  EXPECT_EQ(Run(Keys()), 0);
  ExpectWholeAndNothingKept();
  for (const std::string& c : Second()) EXPECT_NE(c.rfind("REST", 0), 0u) << c;
  DumpOnFailure();
}

// The same with a part that an earlier job kept without a time (its record has
// an empty time line): it is dropped, the whole file fetched, and the trace
// says why.
TEST_P(ResumeJob, AKeptPartWithoutATimeIsDroppedAndTraced) {
  CutFirstJob();
  std::string record, partial;
  for (const std::string& k : Kept()) (k.back() == 'm' ? record : partial) = k;
  jobtest::WriteFile(local_ / record,
                     "QuorinFTP resume 2\nbig.bin\n300000\n\n" + partial + "\n");
  peer_.times.clear();
  peer_.files["big.bin"] = Content(kFileSize, 8);
  const fs::path trace = root_.path() / "resume.trc";
  EXPECT_EQ(Run(Ini("DL", Passive(), "Resume=1\r\nLocalInbox=0\r\nDeleteS=0\r\nTrace=" +
                                         trace.string() + "\r\n")),
            0);
  ExpectWholeAndNothingKept();
  for (const std::string& c : Second()) EXPECT_NE(c.rfind("REST", 0), 0u) << c;
  EXPECT_NE(jobtest::ReadFile(trace).find("no server time"), std::string::npos);
  DumpOnFailure();
}

TEST_P(ResumeJob, KeptFilesOfAFileThatIsGoneAreRemoved) {
  CutFirstJob();
  peer_.files.clear();
  peer_.listing = FileLine("other.bin", 3);
  peer_.files["other.bin"] = "abc";
  EXPECT_EQ(Run(Keys()), 0);
  EXPECT_EQ(Kept(), std::vector<std::string>{});
  EXPECT_EQ(jobtest::ReadFile(local_ / "other.bin"), "abc");
  DumpOnFailure();
}

// Records that are not as the job writes them: each is removed with its partial
// file, nothing outside the local folder is touched, the download starts over.
TEST_P(ResumeJob, HostileRecordsAreRemovedAndNeverFollowed) {
  CutFirstJob();
  std::string record, partial;
  for (const std::string& k : Kept()) (k.back() == 'm' ? record : partial) = k;
  const std::string head = "QuorinFTP resume 2\nbig.bin\n300000\n20260101120000\n";
  const std::vector<std::string> hostile = {
      head + "../beside.txt\n",                      // a path instead of our name
      head + ".qf-/../../beside.tmp\n",              // our name's form around a path
      head + partial + "\nmore\n",
      "QuorinFTP resume 2\n../beside.txt\n300000\n20260101120000\n" + partial + "\n",
      "QuorinFTP resume 2\nother.bin\n300000\n20260101120000\n" + partial + "\n",
      "QuorinFTP resume 2\nbig.bin\n-5\n20260101120000\n" + partial + "\n",
      "QuorinFTP resume 2\nbig.bin\n99999999999999999999999\n\n" + partial + "\n",
      "QuorinFTP resume 2\nbig.bin\n300000\n2026;rm -rf\n" + partial + "\n",
      "QuorinFTP resume 1\nbig.bin\n300000\n20260101120000\n" + partial + "\n",
      head + partial,                                 // no line end
      std::string(5000, 'x'),
      std::string("\0\0\0\xff", 4),
      "",
  };
  for (const std::string& h : hostile) {
    SCOPED_TRACE(h.substr(0, 80));
    jobtest::WriteFile(local_ / record, h);
    jobtest::WriteFile(local_ / partial, peer_.files["big.bin"].substr(0, kCut));
    commands_before_ = peer_.Commands().size();
    EXPECT_EQ(Run(Keys()), 0);
    EXPECT_TRUE(jobtest::ReadFile(local_ / "big.bin") == peer_.files["big.bin"]);
    for (const std::string& c : Second()) EXPECT_NE(c.rfind("REST", 0), 0u) << c;
    CheckNothingOutside();
    // No record is left; a garbled one that named our temporary file took it along.
    for (const std::string& k : Kept()) EXPECT_EQ(k.back(), 'p') << k;
    fs::remove(local_ / "big.bin");
    fs::remove(local_ / partial);
    EXPECT_EQ(Kept(), std::vector<std::string>{});
  }
  // A record whose temporary file is gone is removed by the next job.
  CutFirstJob();
  fs::remove(local_ / partial);
  for (const std::string& k : Kept()) fs::remove(local_ / k);
  jobtest::WriteFile(local_ / record,
                     head + ".qf-abcdefabcdef.tmp\n");
  peer_.listing.clear();
  EXPECT_EQ(Run(Keys()), 0);
  EXPECT_EQ(Kept(), std::vector<std::string>{});
  DumpOnFailure();
}

INSTANTIATE_TEST_SUITE_P(Modes, ResumeJob, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Passive" : "Active");
                         });

}  // namespace
}  // namespace faults
