// Time bounds in whole jobs, at the product's own time-out (TimeOut 30 s, the
// status window's stored setting) unless a case sets TimeOut: a greeting that
// trickles in a byte a second, a multi-line greeting that never ends, a login whose
// replies each come within TimeOut but not all of them, and a data connection that
// goes silent while the server has already given its final reply. Each waits one time-out, not
// more, and the job goes on as after a silent peer. Each case is a CTest entry of its own (see
// CMakeLists.txt), as each takes half a minute or more.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_job.h"

using jobtest::ReadFile;

namespace faults {
namespace {

constexpr double kTimeOut = 30;

class BoundsJob : public FaultJob {
 protected:
  static void SetUpTestSuite() {
#if !defined(_WIN32)
    // The scripted peer writes to connections that the client has given up.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    FaultJob::SetUpTestSuite();
  }
  // The greeting of the first connection is `first`; later ones get the usual one.
  void FirstGreeting(const qftest::Reply& first) { peer_.SetGreetingFor(1, first); }
  void SeedOne() {
    peer_.files["g.dat"] = Content(5000, 1);
    peer_.listing = FileLine("g.dat", 5000);
  }
  // The job logged in at its second attempt, moved the file, and took about one
  // time-out for the first: the slow greeting itself would have lasted far longer.
  void ExpectSecondAttemptAfterOneTimeOut(int code) {
    EXPECT_EQ(code, 0);
    const std::vector<std::string> m = Messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "Tentativo di connessione N2 ..."), m.end());
    EXPECT_GT(seconds_, kTimeOut - 5);
    EXPECT_LT(seconds_, kTimeOut + 15) << "the first attempt outlived its time-out";
    EXPECT_EQ(peer_.Connections(), 2);
    CheckNothingLost();
    CheckAllMoved(false, true);
  }
};

// "220 ..." of 75 bytes at one byte a second: every byte restarts the idle count,
// the whole reply still has TimeOut.
TEST_F(BoundsJob, GreetingAtOneBytePerSecondFailsTheFirstAttemptAfterTimeOut) {
  SeedOne();
  qftest::Reply slow("220 " + std::string(69, 's'));
  slow.pieces = 75;
  slow.piece_gap_ms = 1000;
  FirstGreeting(slow);
  ExpectSecondAttemptAfterOneTimeOut(Run(Ini("DL", true)));
}

// A multi-line greeting that adds a line every second and never sends its last line.
TEST_F(BoundsJob, MultiLineGreetingThatNeverEndsFailsTheFirstAttemptAfterTimeOut) {
  SeedOne();
  std::string lines;
  for (int i = 0; i < 90; ++i) lines += "220-line " + std::to_string(i) + "\n";
  lines += "220 end";
  qftest::Reply endless(lines);
  endless.pieces = 91;
  endless.piece_gap_ms = 1000;
  FirstGreeting(endless);
  ExpectSecondAttemptAfterOneTimeOut(Run(Ini("DL", true)));
}

// Every reply of the login comes within its own TimeOut, a piece every 100 ms, but
// the greeting and the answer to "USER" together take longer than TimeOut (set to
// 8 s here): each of the five attempts ends at its deadline, in the answer to
// "USER", and the job gives 3 without a password ever going out.
TEST_F(BoundsJob, LoginWhoseRepliesEachTrickleWithinTimeOutEndsEveryAttemptAtItsDeadline) {
  SeedOne();
  const auto trickled = [](const std::string& text) {
    qftest::Reply r(text + std::string(60 - text.size(), '.'));
    r.pieces = 60;
    r.piece_gap_ms = 100;
    return r;
  };
  peer_.SetGreeting(trickled("220 hello"));
  peer_.Script("USER", std::vector<qftest::Reply>(5, trickled("331 password")));
  EXPECT_EQ(Run(Ini("DL", true, "TimeOut=8\r\n")), 3);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(3));
  EXPECT_EQ(peer_.Connections(), 5);
  EXPECT_EQ(ArgumentsOf(peer_, "USER").size(), 5u);
  EXPECT_TRUE(ArgumentsOf(peer_, "PASS").empty());
  CheckNothingLost();
  CheckNothingOutside();
}

// The server sends half of the file, then its final reply "426", and keeps the data
// connection open and silent. The download is given up after the control
// connection's TimeOut (not the data socket's 60 s): "Errore di ricezione dati!"
// follows the start of the transfer within about 30 s.
TEST_F(BoundsJob, SilentDataAfterTheFinalReplyIsGivenUpAfterTimeOut) {
  peer_.files["h.dat"] = Content(300000, 2);
  peer_.listing = FileLine("h.dat", 300000);
  qftest::Reply r("150 Opening data connection.");
  r.data.stop_after = 150000;
  r.data.hold_ms = 120000;
  r.data.final_before_hold = true;
  r.final_text = "426 Connection closed; transfer aborted.";
  peer_.Script("RETR", {r});

  // When the job reports the failure, seen in its activity log as it is written.
  std::atomic<bool> stop{false};
  std::atomic<double> retr_at{-1}, error_at{-1};
  const auto t0 = std::chrono::steady_clock::now();
  std::thread log_watch([&] {
    while (!stop) {
      const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (retr_at < 0)
        for (const auto& c : peer_.Commands())
          if (c.rfind("RETR ", 0) == 0) retr_at = now;
      if (error_at < 0 && ReadFile(log_path_).find("Errore di ricezione dati!") != std::string::npos)
        error_at = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const int code = Run(Ini("DL", true));
  stop = true;
  log_watch.join();

  EXPECT_EQ(code, 6);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(6));
  ASSERT_GE(retr_at, 0.0);
  ASSERT_GE(error_at, 0.0);
  EXPECT_GT(error_at - retr_at, kTimeOut - 5);
  EXPECT_LT(error_at - retr_at, kTimeOut + 12) << "the data connection's own 60 s were waited";
  EXPECT_EQ(peer_.files.count("h.dat"), 1u);
  CheckNothingLost();
  CheckNothingOutside();
}

}  // namespace
}  // namespace faults
