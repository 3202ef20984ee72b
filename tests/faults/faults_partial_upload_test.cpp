// No partial upload under a real name (Atomic off): an upload that fails once the
// server has the name (a refusal after "150", a data connection cut, a short
// "SIZE", the control connection lost) is followed by "DELE" of that name when no
// file of that name was listed before the upload, so that the next job with
// Overwrite=0 sends the file whole instead of skipping it for good. A file that
// was listed before is never deleted; a refusal before any data moved, and a
// successful upload, send nothing more.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fault_job.h"
#include "fault_plan.h"

using jobtest::ReadFile;

namespace faults {
namespace {

constexpr std::size_t kFileSize = 300000;
constexpr long long kCut = 100000;

enum class Stor {
  kRefusedAfter150,  // all bytes taken, then "550": the file stands, with its bytes
  kResetHalfWay,     // the data connection reset half-way, "426"
  kShortSize,        // an orderly close half-way, "226", then "SIZE" tells the truth
  kLineLost,         // the data reset half-way, the control connection closed
  kRefusedAtOnce,    // "553" instead of "150": nothing was created
};

qftest::Reply StorReply(Stor kind) {
  if (kind == Stor::kRefusedAtOnce) return qftest::Reply("553 Could not create file.");
  qftest::Reply r("150 Opening data connection.");
  switch (kind) {
    case Stor::kRefusedAfter150: r.final_text = "550 Could not write file."; break;
    case Stor::kResetHalfWay:
      r.data.stop_after = kCut;
      r.data.reset = true;
      r.final_text = "426 Connection closed; transfer aborted.";
      break;
    case Stor::kShortSize:
      r.data.stop_after = kCut;
      r.data.drain_after_stop = true;
      break;
    case Stor::kLineLost:
      r.data.stop_after = kCut;
      r.data.reset = true;
      r.final_silent = true;
      r.close_after = true;
      break;
    default: break;
  }
  return r;
}

struct Row {
  const char* name;
  Stor stor;
  // The listing of the upload loop (Overwrite is on); empty: only another file.
  const char* listed;
  const char* extra;
  // "DELE up1.bin" expected after the failure.
  bool deletes;
};

const Row kRows[] = {
    {"RefusedAfter150", Stor::kRefusedAfter150, "", "", true},
    {"ResetHalfWay", Stor::kResetHalfWay, "", "", true},
    {"ShortSize", Stor::kShortSize, "", "", true},
    // No Retries: one login more, only for the "DELE".
    {"LineLost", Stor::kLineLost, "", "", true},
    {"RefusedAtOnce", Stor::kRefusedAtOnce, "", "", false},
    {"ListedBefore", Stor::kResetHalfWay, "up1.bin", "", false},
    {"ListedBeforeInOtherCase", Stor::kResetHalfWay, "UP1.BIN", "", false},
    {"LineLostListedBefore", Stor::kLineLost, "up1.bin", "", false},
    // The hidden temporary name takes the fault; the real name is never touched.
    {"Atomic", Stor::kResetHalfWay, "", "Atomic=1\r\n", false},
};

struct Case {
  Row row;
  bool passive;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.row.name << (c.passive ? " passive" : " active");
}

std::vector<Case> AllCases() {
  std::vector<Case> out;
  for (const Row& r : kRows)
    for (bool passive : {true, false}) out.push_back({r, passive});
  return out;
}

class PartialUpload : public FaultJob, public ::testing::WithParamInterface<Case> {
 protected:
  std::vector<std::string> Dele(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& c : peer_.Commands())
      if (c == "DELE " + name) out.push_back(c);
    return out;
  }
  void ShowCommandsOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::string seen;
    for (const auto& cmd : peer_.Commands()) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "commands the peer saw:\n" << seen;
  }
  // The server's listing as a real one would show `files` now.
  void ListFiles() {
    peer_.listing.clear();
    for (const auto& f : peer_.files) peer_.listing += FileLine(f.first, f.second.size());
  }
};

TEST_P(PartialUpload, FailedUploadLeavesNothingUnderANewName) {
  const Case& c = GetParam();
  const std::string whole = Content(kFileSize, 1);
  SeedLocal(1, kFileSize);
  const std::string listed = c.row.listed;
  peer_.listing = FileLine("elsewhere.txt", 5);
  if (!listed.empty()) {
    peer_.files[listed] = "the server's own file";
    peer_.listing += FileLine(listed, peer_.files[listed].size());
  }
  peer_.Script("STOR", {StorReply(c.row.stor)});

  const int code = Run(Ini("UL", c.passive, c.row.extra));

  EXPECT_EQ(code, 5);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(5));
  EXPECT_TRUE(ReadFile(local_ / "up1.bin") == whole) << "the source is gone";
  EXPECT_EQ(Dele("up1.bin").size(), c.row.deletes ? 1u : 0u);
  if (c.row.deletes) {
    EXPECT_EQ(peer_.files.count("up1.bin"), 0u) << "a partial file under the real name";
  }
  if (listed == "up1.bin") {
    EXPECT_EQ(peer_.files.count("up1.bin"), 1u) << "a file listed before was deleted";
  }
  if (listed == "UP1.BIN") {
    EXPECT_EQ(peer_.files.count("UP1.BIN"), 1u);
  }
  if (c.row.stor == Stor::kLineLost && c.row.deletes) {
    // One login for the removal alone, then the job ends as it would have.
    EXPECT_EQ(peer_.Connections(), 2);
  }
  ShowCommandsOnFailure();
  if (!c.row.deletes || listed == "up1.bin") return;

  // The next job with Overwrite=0 finds no such name and sends the file whole.
  ListFiles();
  const std::size_t before = peer_.Commands().size();
  const int next = Run(Ini("UL", c.passive, std::string(c.row.extra) + "Overwrite=0\r\n"));
  EXPECT_EQ(next, 0);
  EXPECT_TRUE(peer_.files["up1.bin"] == whole) << "the next job did not send the file whole";
  const std::vector<std::string> cmds = peer_.Commands();
  EXPECT_NE(std::find(cmds.begin() + static_cast<long>(before), cmds.end(), "STOR up1.bin"),
            cmds.end());
  ShowCommandsOnFailure();
}

INSTANTIATE_TEST_SUITE_P(Stor, PartialUpload, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                           return std::string(info.param.row.name) +
                                  (info.param.passive ? "Passive" : "Active");
                         });

// With Retries the job logs in again after the lost line and deletes the partial
// file before the next try; a next try that fails as well (the server refuses it
// at once: it created nothing) leaves nothing under the name either.
TEST_F(FaultJob, RetriedUploadDeletesThePartialFileBeforeTheNextTry) {
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  peer_.Script("STOR", {StorReply(Stor::kLineLost), StorReply(Stor::kRefusedAtOnce)});

  const int code = Run(Ini("UL", true, "Retries=1\r\n"));

  EXPECT_EQ(code, 5);
  EXPECT_EQ(peer_.files.count("up1.bin"), 0u) << "a partial file under the real name";
  const std::vector<std::string> c = peer_.Commands();
  const auto dele = std::find(c.begin(), c.end(), "DELE up1.bin");
  const auto first = std::find(c.begin(), c.end(), "STOR up1.bin");
  ASSERT_NE(dele, c.end());
  ASSERT_NE(first, c.end());
  EXPECT_NE(std::find(dele, c.end(), "STOR up1.bin"), c.end()) << "no try after the DELE";
  EXPECT_EQ(std::count(c.begin(), c.end(), "DELE up1.bin"), 1);
  EXPECT_EQ(peer_.Connections(), 2);
  if (::testing::Test::HasFailure()) {
    std::string seen;
    for (const auto& cmd : c) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "commands the peer saw:\n" << seen;
  }
}

// A part the server refuses to remove stays, and the person is told so: through
// the session that is still usable, and through the one login more after the
// line was lost.
TEST_F(FaultJob, PartialThatTheServerKeepsIsToldToThePerson) {
  for (Stor stor : {Stor::kRefusedAfter150, Stor::kLineLost}) {
    SCOPED_TRACE(stor == Stor::kLineLost ? "line lost" : "refused after 150");
    jobtest::TempDir trace_dir("partial-trace");
    const std::string trace = (trace_dir.path() / "job.trc").string();
    SeedLocal(1, kFileSize);
    peer_.listing = FileLine("elsewhere.txt", 5);
    peer_.Script("STOR", {StorReply(stor)});
    peer_.Script("DELE", {"550 Permission denied."});
    EXPECT_EQ(Run(Ini("UL", true, "Trace=" + trace + "\r\n")), 5);
    const std::string said = ReadFile(trace);
    EXPECT_NE(said.find("a partial up1.bin may remain on the server: it refused to remove it"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("was removed from the server"), std::string::npos) << said;
    EXPECT_EQ(said.find("logging in again to remove a partial upload") != std::string::npos,
              stor == Stor::kLineLost)
        << said;
  }
}

}  // namespace
}  // namespace faults
