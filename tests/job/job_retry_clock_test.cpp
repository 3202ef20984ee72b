// Whole jobs with Retries run in this process (the export compiled in, the job
// linked) with a retry clock that never waits: every pause the job takes is
// recorded instead, so a job with many retries and pauses of up to 30 s ends as
// soon as its line lets it, and the test sees each pause the job asked for. The
// real clock's pauses are those of the retry tests that run the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "job/ZELTRetryClock.h"
#include "net/WinsockStartup.h"
#include "support/whole_job.h"

namespace {

using qftest::FileLine;

constexpr std::size_t kFileSize = 200000;

// A pause that returns at once, noting how long it should have been.
class InstantClock : public TZELTRetryClock {
 public:
  bool Pause(std::int32_t seconds, const std::function<bool()>& stop) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      pauses_.push_back(seconds);
    }
    return !stop();
  }
  std::vector<std::int32_t> Pauses() {
    std::lock_guard<std::mutex> hold(lock_);
    return pauses_;
  }

 private:
  std::mutex lock_;
  std::vector<std::int32_t> pauses_;
};

// A data connection cut half-way, the server then saying 426.
qftest::Reply Cut() {
  qftest::Reply r("150 Opening data connection.");
  r.data.stop_after = static_cast<long long>(kFileSize / 2);
  r.data.reset = true;
  r.final_text = "426 Connection closed; transfer aborted.";
  return r;
}

std::vector<std::string> RetryLines(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (const std::string& m : messages)
    if (m.rfind("Nuovo tentativo ", 0) == 0) out.push_back(m);
  return out;
}

class RetryClockJob : public qftest::WholeJob {
 protected:
  static void SetUpTestSuite() {
    StartWinsock();
    UseJobEntry(&RunFTP);
  }
  void SetUp() override {
    WholeJob::SetUp();
    SetRetryClockForTests(&clock_);
  }
  void TearDown() override {
    SetRetryClockForTests(nullptr);
    WholeJob::TearDown();
  }

  InstantClock clock_;
};

struct PauseCase {
  const char* name;
  int cuts;         // downloads the server cuts before it lets one through
  int busy_rounds;  // rounds of five logins the server turns away with 421 first
  const char* keys;
  int code;
  std::vector<std::int32_t> pauses;  // what the job asked the clock for, in order
};

class RetryPauses : public RetryClockJob, public ::testing::WithParamInterface<PauseCase> {};

// 1 s before the first try again, twice the one before after that, at most 30 s;
// a login round that the server turned away pauses the same way and spends from
// the same count. With a real clock these jobs would wait 31 s, 63 s and 3 s.
TEST_P(RetryPauses, EveryPauseGoesThroughTheClock) {
  const PauseCase& c = GetParam();
  SeedRemote(1, kFileSize);
  peer_.Script("RETR", std::vector<qftest::Reply>(static_cast<std::size_t>(c.cuts), Cut()));
  for (int n = 1; n <= 5 * c.busy_rounds; ++n)
    peer_.SetGreetingFor(n, "421 Too many users, try later.");
  EXPECT_EQ(Run(Ini("DL", true, c.keys)), c.code);
  EXPECT_EQ(clock_.Pauses(), c.pauses);
  EXPECT_EQ(RetryLines(Messages()).size(), c.pauses.size());
  CheckNothingLost();
  if (c.code == 0) CheckAllMoved(false, true);
}

INSTANTIATE_TEST_SUITE_P(
    Retries, RetryPauses,
    ::testing::Values(PauseCase{"FiveCutsThenWhole", 5, 0, "Retries=5\r\n", 0, {1, 2, 4, 8, 16}},
                      PauseCase{"EveryTryCut", 7, 0, "Retries=6\r\n", 6, {1, 2, 4, 8, 16, 30}},
                      PauseCase{"BusyServerThenOneCut", 1, 1, "Retries=2\r\n", 0, {1, 2}},
                      PauseCase{"WithoutRetriesNoPause", 1, 0, "", 6, {}}),
    [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

}  // namespace
