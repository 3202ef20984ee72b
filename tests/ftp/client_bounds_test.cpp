// Bounds of the FTP client against the scripted peer: a whole reply within TimeOut
// however its bytes trickle, silent data given up after TimeOut, a listing past its
// bound, and the temporary file of a download.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "client_test_util.h"
#include "ftp/msFtpListing.h"
#include "net/msutils.h"
#include "platform/exceptions.h"

#if !defined(_WIN32)
#include <csignal>
#endif

namespace {

using qftest::PeerClient;
using qftest::Reply;

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

constexpr int kTimeOut = 5;

class ClientBounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);  // the peer writes on after the client gave up
#endif
  }
  void SetUp() override { p.client.SetTimeOut(kTimeOut); }
  PeerClient p;
  qftest::TempFolder dir;
};

// Greetings that never complete within TimeOut, though bytes keep coming.
TEST_F(ClientBounds, AReplyThatTricklesOrNeverEndsTimesOutAfterTimeOut) {
  std::string endless;
  for (int i = 0; i < 30; ++i) endless += "220-more " + std::to_string(i) + "\n";
  endless += "220 end";
  struct Row {
    const char* what;
    Reply greeting;
  };
  std::vector<Row> rows;
  Reply slow("220 " + std::string(20, 's'));
  slow.pieces = 24;
  slow.piece_gap_ms = 500;
  rows.push_back({"a byte every half second", slow});
  Reply lines(endless);
  lines.pieces = 31;
  lines.piece_gap_ms = 500;
  rows.push_back({"a line every half second", lines});
  for (const Row& r : rows) {
    PeerClient q;
    q.client.SetTimeOut(kTimeOut);
    q.peer.SetGreeting(r.greeting);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(q.client.Login(), EmsTimedOutError) << r.what;
    EXPECT_GT(SecondsSince(t0), kTimeOut - 1.5) << r.what;
    EXPECT_LT(SecondsSince(t0), kTimeOut + 3.0) << r.what;
  }
  // A reply that comes in pieces within TimeOut is read as ever.
  Reply quick("220-hello\n220 there");
  quick.pieces = 4;
  quick.piece_gap_ms = 200;
  p.peer.SetGreeting(quick);
  p.Login();
  EXPECT_EQ(p.client.LastReply, "230 Logged in.");
}

// Replies that each come within TimeOut, a byte at a time, but not the whole login:
// the attempt ends at its deadline, in the reply under way, and what comes after
// that reply is never sent.
TEST_F(ClientBounds, ALoginWhoseRepliesEachTrickleWithinTimeOutEndsAtItsDeadline) {
  // About 70 % of TimeOut per reply, a piece every 150 ms.
  const auto trickled = [](const std::string& text) {
    Reply r(text + std::string(20, '.'));
    r.pieces = 24;
    r.piece_gap_ms = 150;
    return r;
  };
  struct Row {
    const char* what;
    bool slow_greeting;
    std::vector<const char*> slow;  // command words whose replies trickle
    std::vector<std::string> sent;  // what the peer got before the attempt ended
  };
  const std::vector<Row> rows = {
      {"greeting, then USER", true, {"USER"}, {"USER joe"}},
      {"USER, then PASS", false, {"USER", "PASS"}, {"USER joe", "PASS pw"}},
  };
  for (const Row& r : rows) {
    PeerClient q;
    q.client.SetTimeOut(kTimeOut);
    if (r.slow_greeting) q.peer.SetGreeting(trickled("220 hello"));
    for (const char* word : r.slow)
      q.peer.Script(word, {trickled(std::string(word) == "USER" ? "331 password" : "230 in")});
    EXPECT_THROW(q.client.Login(), EmsTimedOutError) << r.what;
    EXPECT_EQ(q.peer.Commands(), r.sent) << r.what;
  }
}

// The server gives its final reply and keeps the data connection open and silent:
// the client's TimeOut ends the wait, not the data socket's 60 s. The target and the
// folder are as before.
TEST_F(ClientBounds, SilentDataIsGivenUpAfterTheClientsTimeOut) {
  for (bool passive : {true, false}) {
    PeerClient q;
    q.client.SetTimeOut(kTimeOut);
    q.client.PassiveMode = passive;
    q.Login();
    q.peer.files["f"] = qftest::Pattern(100000);
    Reply r("150 Opening");
    r.data.stop_after = 40000;
    r.data.hold_ms = 40000;
    r.data.final_before_hold = true;
    r.final_text = "426 Aborted.";
    q.peer.Script("RETR", {r});
    qftest::WriteAll(dir.File("f"), "OLD");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(q.client.Retrieve("f", dir.File("f")), Exception);
    EXPECT_LT(SecondsSince(t0), kTimeOut + 5.0) << (passive ? "passive" : "active");
    EXPECT_EQ(qftest::ReadAll(dir.File("f")), "OLD");
    EXPECT_EQ(dir.AllNames(), std::vector<std::string>{"f"});
  }
}

// A listing past its bound fails with its own error (not the server's reply to
// the cut connection), and DirList keeps the entries of the listing before.
TEST_F(ClientBounds, AListingPastItsBoundFailsAndKeepsTheOldEntries) {
  p.Login();
  p.peer.listing = "-rw-r--r-- 1 o g 1 Jan 1 10:00 old.txt\r\n";
  p.client.GetDirList();
  ASSERT_EQ(p.client.DirList->Count(), 1);
  p.peer.listing.clear();
  p.peer.listing.reserve(3 * (kMaxListingEntries + 10));
  for (std::size_t i = 0; i < kMaxListingEntries + 10; ++i) p.peer.listing += "x\r\n";
  for (const char* final_text : {"226 Done.", "426 Connection closed."}) {
    Reply r("150 Here it comes");
    r.final_text = final_text;
    p.peer.Script("LIST", {r});
    const std::string message = qftest::MessageOf<EmsListingTooLarge>([&] { p.client.GetDirList(); });
    EXPECT_NE(message.find("Directory listing too large"), std::string::npos) << message;
    ASSERT_EQ(p.client.DirList->Count(), 1);
    EXPECT_EQ(p.client.DirList->Items(0)->Name, "old.txt");
  }
  // The connection is still in step.
  p.peer.listing = "-rw-r--r-- 1 o g 1 Jan 1 10:00 new.txt\r\n";
  p.client.GetDirList();
  EXPECT_EQ(p.client.DirList->NameAt(0), "new.txt");
}

// The temporary file of a download goes where the target goes; a folder that takes
// no file gives the file error with the target's name, and nothing is sent.
TEST_F(ClientBounds, ADownloadIntoAMissingFolderFailsBeforeAnythingIsSent) {
  p.Login();
  p.peer.files["f"] = "bytes";
  const std::string target = dir.File("missing") + plat::PathDelimiter() + "f";
  EXPECT_EQ(qftest::MessageOf<EFCreateError>([&] { p.client.Retrieve("f", target); }),
            "Cannot create file " + target);
  EXPECT_TRUE(p.After().empty());
}

}  // namespace
