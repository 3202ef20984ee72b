// The exchange of a whole job cut at every step: the control connection closed
// instead of a reply, a data connection reset or ended half-way, the final reply
// of a transfer lost. For "UL", "DL" and "SY", passive and active, with DeleteS,
// DeleteC and LocalInbox on. A closed connection is seen at once, so every run
// ends well inside one time-out.
#include <algorithm>
#include <string>
#include <vector>

#include "fault_job.h"
#include "fault_plan.h"

namespace faults {
namespace {

constexpr int kNone = -1;  // the operation has no such step
constexpr std::size_t kFileSize = 300000;

// One row per step and fault: the result code of each operation.
struct CutRow {
  const char* step;
  int nth;  // which command of that word meets the fault
  Fault fault;
  int ul, dl, sy;
};

// SY uploads first: a fault that leaves the control connection alive lets its
// download still run (result 5); one that closes it fails the download too (6).
const CutRow kCutRows[] = {
    //  step       nth  fault              UL     DL     SY
    {"greeting",   1, Fault::kClose,       3,     3,     3},
    {"USER",       1, Fault::kClose,       0,     0,     0},  // the second attempt logs in
    {"PASS",       1, Fault::kClose,       0,     0,     0},
    {"CWD",        1, Fault::kClose,       4,     4,     4},
    {"DATA",       1, Fault::kClose,       5,     6,     6},  // PASV/PORT of the listing
    {"LIST",       1, Fault::kClose,       5,     6,     6},
    {"LIST",       1, Fault::kDataReset,   5,     6,     5},
    {"LIST",       1, Fault::kDataShort,   5,     6,     5},
    {"LIST",       1, Fault::kNoFinal,     5,     6,     6},
    {"DATA",       2, Fault::kClose,       5,     6,     6},  // PASV/PORT of the first file
    {"SIZE",       1, Fault::kClose,       kNone, 6,     6},
    {"RETR",       1, Fault::kClose,       kNone, 6,     6},
    {"RETR",       1, Fault::kDataReset,   kNone, 6,     6},
    {"RETR",       1, Fault::kDataShort,   kNone, 6,     6},
    {"RETR",       1, Fault::kNoFinal,     kNone, 6,     6},
    {"RETR",       2, Fault::kDataReset,   kNone, 6,     6},  // the first file moved in full
    {"STOR",       1, Fault::kClose,       5,     kNone, 6},
    {"STOR",       1, Fault::kDataReset,   5,     kNone, 5},
    {"STOR",       1, Fault::kDataShort,   5,     kNone, 5},
    {"STOR",       1, Fault::kNoFinal,     5,     kNone, 6},
    {"STOR",       2, Fault::kDataReset,   5,     kNone, 5},
    {"DELE",       1, Fault::kClose,       kNone, 6,     6},
    {"QUIT",       1, Fault::kClose,       0,     0,     0},
};

struct CutCase {
  CutRow row;
  std::string op;
  bool passive;
  int code;
};

std::vector<CutCase> AllCases() {
  std::vector<CutCase> out;
  for (const CutRow& r : kCutRows)
    for (const char* op : {"UL", "DL", "SY"})
      for (bool passive : {true, false}) {
        const int code = op[0] == 'U' ? r.ul : op[0] == 'D' ? r.dl : r.sy;
        if (code != kNone) out.push_back({r, op, passive, code});
      }
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<CutCase>& info) {
  const CutCase& c = info.param;
  std::string step = c.row.step;
  if (step == "DATA") step = c.passive ? "PASV" : "PORT";
  return step + std::to_string(c.row.nth) + "_" + FaultName(c.row.fault) + "_" + c.op + "_" +
         (c.passive ? "Passive" : "Active");
}

class CutJob : public FaultJob, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutJob, LosesNothingAndReportsTheStep) {
  const CutCase& c = GetParam();
  const bool up = c.op != "DL", down = c.op != "UL";
  if (up) SeedLocal(2, kFileSize);
  if (down) SeedRemote(2, kFileSize);
  if (!down) peer_.listing = FileLine("elsewhere.txt", 5);  // the upload's listing
  const std::string verb = VerbOf(c.row.step, c.passive);
  const long long half = verb == "LIST" ? static_cast<long long>(peer_.listing.size() / 2)
                                        : static_cast<long long>(kFileSize / 2);
  Inject(peer_, c.row.step, c.row.nth, c.row.fault, c.passive, half);

  const int code = Run(Ini(c.op, c.passive));

  EXPECT_EQ(code, c.code);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(c.code));
  CheckNothingLost();
  CheckNothingOutside();
  if (c.code == 0) CheckAllMoved(up, down);
  const std::vector<std::string> m = Messages();
  const bool logout = std::find(m.begin(), m.end(), "Disconnessione in corso ...") != m.end();
  EXPECT_EQ(logout, c.code != 3);
  if (c.code == 5 || c.code == 6) {
    EXPECT_NE(std::find(m.begin(), m.end(), "Errore: " + ErrorLineOf(c.code)), m.end());
  }
  // A closed or reset connection is noticed at once: no run waits for a time-out.
  EXPECT_LT(seconds_, 20.0) << "the job waited for a time-out";
  if (::testing::Test::HasFailure()) {
    std::string seen;
    for (const auto& cmd : peer_.Commands()) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "commands the peer saw:\n" << seen;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CutJob, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace faults
