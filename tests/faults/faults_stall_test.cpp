// The exchange of a whole job stalled at every step: a reply that never comes, a
// data connection that goes silent half-way, a final reply that never comes. The
// client's time-out is 30 s (the status window's stored setting), so each row
// stalls one wait only: a login step stalls the first of the five attempts, and
// every later step is met once. The rows are spread over several copies of this
// program that CTest runs side by side (see CMakeLists.txt).
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fault_job.h"
#include "fault_plan.h"

namespace faults {
namespace {

constexpr std::size_t kFileSize = 300000;
// One time-out of the client, a second one for the final reply that a data fault
// still reads, and room for a slow machine. A hang runs far past it.
constexpr double kMostSeconds = 2 * 30 + 20;

struct StallRow {
  const char* step;
  Fault fault;
  const char* op;
  bool passive;
  int code;
};

const StallRow kStallRows[] = {
    //  step       fault               op    passive code
    {"greeting",   Fault::kStall,      "DL", true,  0},  // the second attempt logs in
    {"USER",       Fault::kStall,      "DL", false, 0},
    {"PASS",       Fault::kStall,      "UL", true,  0},
    {"CWD",        Fault::kStall,      "SY", true,  4},
    {"DATA",       Fault::kStall,      "DL", true,  6},  // PASV of the listing
    {"DATA",       Fault::kStall,      "UL", false, 5},  // PORT of the listing
    {"LIST",       Fault::kStall,      "DL", false, 6},
    {"LIST",       Fault::kStallData,  "UL", true,  5},
    {"LIST",       Fault::kStallFinal, "DL", true,  6},
    {"SIZE",       Fault::kStall,      "DL", false, 6},
    {"RETR",       Fault::kStall,      "DL", true,  6},
    {"RETR",       Fault::kStallData,  "DL", false, 6},
    {"RETR",       Fault::kStallData,  "SY", true,  6},
    {"RETR",       Fault::kStallFinal, "DL", true,  6},
    {"STOR",       Fault::kStall,      "UL", false, 5},
    {"STOR",       Fault::kStallData,  "UL", true,  5},
    {"STOR",       Fault::kStallFinal, "UL", false, 5},
    {"STOR",       Fault::kStallFinal, "SY", true,  5},
    {"DELE",       Fault::kStall,      "DL", true,  6},
    {"QUIT",       Fault::kStall,      "UL", true,  0},  // the logout's error is ignored
};

std::string RowName(const ::testing::TestParamInfo<StallRow>& info) {
  const StallRow& r = info.param;
  std::string step = r.step;
  if (step == "DATA") step = r.passive ? "PASV" : "PORT";
  return step + "_" + FaultName(r.fault) + "_" + r.op + "_" + (r.passive ? "Passive" : "Active");
}

class StallJob : public FaultJob, public ::testing::WithParamInterface<StallRow> {
 protected:
  // The silent greeting meets the first connection only; later connections are
  // greeted as usual.
  void RestoreGreetingAfterFirst() {
    peer_.SetGreetingFor(1, peer_.Greeting());
    peer_.SetGreeting(qftest::Reply("220 QuorinTest ready"));
  }
};

TEST_P(StallJob, EndsWithinItsTimeOutsAndLosesNothing) {
  const StallRow& r = GetParam();
  const std::string op = r.op;
  const bool up = op != "DL", down = op != "UL";
  if (up) SeedLocal(2, kFileSize);
  if (down) SeedRemote(2, kFileSize);
  if (!down) peer_.listing = FileLine("elsewhere.txt", 5);
  const std::string verb = VerbOf(r.step, r.passive);
  const long long half = verb == "LIST" ? static_cast<long long>(peer_.listing.size() / 2)
                                        : static_cast<long long>(kFileSize / 2);
  Inject(peer_, r.step, 1, r.fault, r.passive, half);
  if (std::string(r.step) == "greeting") RestoreGreetingAfterFirst();

  const int code = Run(Ini(op, r.passive));

  EXPECT_EQ(code, r.code);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(r.code));
  CheckNothingLost();
  CheckNothingOutside();
  if (r.code == 0) CheckAllMoved(up, down);
  const std::vector<std::string> m = Messages();
  const bool second_attempt =
      std::find(m.begin(), m.end(), "Tentativo di connessione N2 ...") != m.end();
  const std::string step = r.step;
  EXPECT_EQ(second_attempt, step == "greeting" || step == "USER" || step == "PASS");
  EXPECT_NE(std::find(m.begin(), m.end(), "Disconnessione in corso ..."), m.end());
  // The stall did cost a time-out, and no more than the waits it touched.
  EXPECT_GT(seconds_, 25.0) << "the stall was not waited for";
  EXPECT_LT(seconds_, kMostSeconds);
  if (::testing::Test::HasFailure()) {
    std::string seen;
    for (const auto& cmd : peer_.Commands()) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "after " << seconds_ << " s; commands the peer saw:\n" << seen;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, StallJob, ::testing::ValuesIn(kStallRows), RowName);

}  // namespace
}  // namespace faults
