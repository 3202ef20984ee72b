// Whole jobs with Atomic: every upload arrives under a hidden temporary name and
// takes its real name by "RNFR"/"RNTO" only after a size check that matched; a
// refused rename fails the upload, removes the temporary file and keeps the local
// one; the existence test and an existing file on the server are left as they are.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "fault_job.h"
#include "fault_plan.h"

namespace faults {
namespace {

constexpr std::size_t kFileSize = 200000;

const std::regex kTempName(R"(\.qfu-[a-z0-9]{12}\.tmp)");

bool IsTemp(const std::string& name) { return std::regex_match(name, kTempName); }

// A try whose data connection is reset half-way and whose control connection the
// server then closes without a final reply: no "DELE" can reach it any more.
qftest::Reply CutWithTheLineLost() {
  qftest::Reply cut("150 Opening data connection.");
  cut.data.stop_after = kFileSize / 2;
  cut.data.reset = true;
  cut.final_silent = true;
  cut.close_after = true;
  return cut;
}

class AtomicBase : public FaultJob {
 protected:
  // The argument of every command line with this word, in order.
  std::vector<std::string> Args(const std::string& verb) {
    std::vector<std::string> out;
    for (const std::string& c : peer_.Commands())
      if (c.rfind(verb + " ", 0) == 0) out.push_back(c.substr(verb.size() + 1));
    return out;
  }
  // Every local file is on the server in full under its own name, and gone here.
  void SentWhole() {
    for (const auto& f : local_orig_) {
      EXPECT_FALSE(fs::exists(local_ / f.first)) << f.first << " not deleted after sending";
      EXPECT_TRUE(peer_.files[f.first] == f.second) << f.first << " not on the server whole";
    }
  }
  void NoTempLeft() {
    for (const auto& f : peer_.files) EXPECT_FALSE(IsTemp(f.first)) << f.first << " left";
  }
  // A job that ended with 0: nothing lost, every file sent whole, no temporary
  // file left.
  void EndedWell() {
    CheckNothingLost();
    SentWhole();
    NoTempLeft();
  }
  void DumpOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::string seen;
    for (const auto& cmd : peer_.Commands()) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "commands the peer saw:\n" << seen;
  }
};

class AtomicJob : public AtomicBase, public ::testing::WithParamInterface<bool> {};

TEST_P(AtomicJob, RealNameAppearsOnlyByTheRenameAfterAMatchingSize) {
  SeedLocal(2, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  const int code = Run(Ini("UL", GetParam(), "Atomic=1\r\n"));
  EXPECT_EQ(code, 0);
  EndedWell();
  const std::vector<std::string> stors = Args("STOR");
  ASSERT_EQ(stors.size(), 2u);
  for (const std::string& s : stors) EXPECT_TRUE(IsTemp(s)) << "STOR " << s;
  EXPECT_NE(stors[0], stors[1]);
  // For each file: STOR tmp, SIZE tmp (213 with the local size), RNFR tmp, RNTO real.
  const std::vector<std::string> c = peer_.Commands();
  for (int i = 0; i < 2; ++i) {
    const std::string real = "up" + std::to_string(i + 1) + ".bin";
    auto stor = std::find(c.begin(), c.end(), "STOR " + stors[i]);
    ASSERT_NE(stor, c.end());
    auto size = std::find(stor, c.end(), "SIZE " + stors[i]);
    auto rnfr = std::find(stor, c.end(), "RNFR " + stors[i]);
    auto rnto = std::find(stor, c.end(), "RNTO " + real);
    EXPECT_TRUE(size < rnfr && rnfr + 1 == rnto) << real;
  }
}

// Replies of the rename that fail the upload: the temporary file is deleted, the
// local file stays although DeleteC is on, an older file of the real name is left.
struct RefusalRow {
  const char* name;
  const char* verb;
  const char* reply;
  bool old_file;  // the server holds an older file of the real name (Overwrite 1)
};

class AtomicRefusal : public FaultJob, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(AtomicRefusal, FailsTheUploadAndKeepsTheLocalFile) {
  const RefusalRow& row = GetParam();
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  if (row.old_file) peer_.files["up1.bin"] = "the old file";
  peer_.Script(row.verb, {row.reply});
  const int code = Run(Ini("UL", true, "Atomic=1\r\n"));
  EXPECT_EQ(code, 5);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(5));
  CheckNothingLost();
  EXPECT_EQ(jobtest::ReadFile(local_ / "up1.bin"), local_orig_["up1.bin"]);
  if (row.old_file) EXPECT_EQ(peer_.files["up1.bin"], "the old file");
  else EXPECT_EQ(peer_.files.count("up1.bin"), 0u);
  for (const auto& f : peer_.files) EXPECT_FALSE(IsTemp(f.first)) << f.first << " left";
  // Deleted by the temporary name only.
  for (const std::string& c : peer_.Commands()) {
    if (c.rfind("DELE ", 0) == 0) {
      EXPECT_TRUE(IsTemp(c.substr(5))) << c;
    }
  }
}

const RefusalRow kRefusals[] = {
    {"RntoRefused", "RNTO", "553 Rename refused.", false},
    {"RnfrRefused", "RNFR", "550 Not allowed.", false},
    {"OntoExistingRefused", "RNTO", "550 up1.bin: File exists.", true},
};

INSTANTIATE_TEST_SUITE_P(Replies, AtomicRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalRow>& i) {
                           return std::string(i.param.name);
                         });

TEST_P(AtomicJob, ExistenceTestUsesTheRealName) {
  SeedLocal(2, kFileSize);
  peer_.files["up1.bin"] = "already there";
  peer_.listing = FileLine("up1.bin", 13);
  const int code = Run(Ini("UL", GetParam(), "Atomic=1\r\nOverwrite=0\r\n"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(peer_.files["up1.bin"], "already there");
  EXPECT_EQ(peer_.files["up2.bin"], local_orig_["up2.bin"]);
  EXPECT_EQ(Args("STOR").size(), 1u);
  EXPECT_EQ(Args("RNTO"), std::vector<std::string>{"up2.bin"});
  DumpOnFailure();
}

TEST_P(AtomicJob, TemporaryUploadsAreNoDownloadCandidates) {
  const std::string temp = ".qfu-abcdefghij12.tmp";
  peer_.files[temp] = "half an upload";
  peer_.files["real.bin"] = "whole";
  peer_.listing = FileLine(temp, 14) + FileLine("real.bin", 5);
  const int code = Run(Ini("DL", GetParam(), "Atomic=1\r\nLocalInbox=0\r\nDeleteS=0\r\n"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(jobtest::ReadFile(local_ / "real.bin"), "whole");
  EXPECT_FALSE(fs::exists(local_ / temp));
  EXPECT_TRUE(Args("RETR") == std::vector<std::string>{"real.bin"});
  DumpOnFailure();
}

// Without Resume the next try starts over: the old temporary file is deleted
// first, and the file goes out again under the same temporary name.
TEST_P(AtomicJob, UploadCutOnceIsRetriedUnderTheSameTemporaryName) {
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  qftest::Reply cut("150 Opening data connection.");
  cut.data.stop_after = kFileSize / 2;
  cut.data.reset = true;
  cut.final_text = "426 Connection reset.";
  peer_.Script("STOR", {cut});
  const int code = Run(Ini("UL", GetParam(), "Atomic=1\r\nRetries=2\r\n"));
  EXPECT_EQ(code, 0);
  SentWhole();
  NoTempLeft();
  const std::vector<std::string> stors = Args("STOR");
  ASSERT_EQ(stors.size(), 2u);
  EXPECT_EQ(stors[0], stors[1]);
  const std::vector<std::string> c = peer_.Commands();
  auto second = std::find(std::find(c.begin(), c.end(), "STOR " + stors[0]) + 1, c.end(),
                          "STOR " + stors[0]);
  EXPECT_NE(std::find(c.begin(), second, "DELE " + stors[0]), second)
      << "the old temporary file was not deleted before the next try";
  DumpOnFailure();
}

// A try whose control connection is lost half-way (no "DELE" can reach the
// server then): the next try uses the same temporary name, so once the job ends
// with 0 no temporary file is left on the server. With Resume the next try goes
// on from the bytes the server holds ("SIZE" of the temporary file, "REST",
// "STOR"), and the whole file is checked at the end as always.
struct LostLineRow {
  const char* name;
  bool resume;
  bool passive;
};

class AtomicLineLost : public AtomicBase, public ::testing::WithParamInterface<LostLineRow> {};

TEST_P(AtomicLineLost, NoTemporaryFileStaysAfterAJobThatEndedWell) {
  const LostLineRow& row = GetParam();
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  peer_.Script("STOR", {CutWithTheLineLost()});
  const int code = Run(Ini("UL", row.passive,
                           std::string("Atomic=1\r\nRetries=2\r\n") + (row.resume ? "Resume=1\r\n" : "")));
  EXPECT_EQ(code, 0);
  EndedWell();
  const std::vector<std::string> stors = Args("STOR");
  ASSERT_EQ(stors.size(), 2u);
  EXPECT_EQ(stors[0], stors[1]);
  const std::vector<std::string> c = peer_.Commands();
  const std::string half = std::to_string(kFileSize / 2);
  if (row.resume) {
    auto size = std::find(c.begin(), c.end(), "SIZE " + stors[0]);
    ASSERT_NE(size, c.end());
    auto rest = std::find(size, c.end(), "REST " + half);
    ASSERT_NE(rest, c.end());
    EXPECT_NE(std::find(rest, c.end(), "STOR " + stors[0]), c.end());
  } else {
    EXPECT_EQ(std::find(c.begin(), c.end(), "REST " + half), c.end());
  }
  DumpOnFailure();
}

const LostLineRow kLostLines[] = {
    {"StartOverPassive", false, true},
    {"StartOverActive", false, false},
    {"ResumePassive", true, true},
    {"ResumeActive", true, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, AtomicLineLost, ::testing::ValuesIn(kLostLines),
                         [](const ::testing::TestParamInfo<LostLineRow>& i) {
                           return std::string(i.param.name);
                         });

// The first try loses the line, the second is refused for good: the one temporary
// file of both tries is deleted, the local file stays.
TEST_P(AtomicJob, AfterTheLastFailureTheTemporaryFileIsDeleted) {
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  peer_.Script("STOR", {CutWithTheLineLost()});
  peer_.Script("RNTO", {"553 Rename refused."});
  const int code = Run(Ini("UL", GetParam(), "Atomic=1\r\nRetries=2\r\nResume=1\r\n"));
  EXPECT_EQ(code, 5);
  CheckNothingLost();
  EXPECT_EQ(jobtest::ReadFile(local_ / "up1.bin"), local_orig_["up1.bin"]);
  EXPECT_EQ(peer_.files.count("up1.bin"), 0u);
  NoTempLeft();
  DumpOnFailure();
}

INSTANTIATE_TEST_SUITE_P(Modes, AtomicJob, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Passive" : "Active");
                         });

}  // namespace
}  // namespace faults
