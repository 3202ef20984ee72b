// Hostile servers and names in whole jobs: listings naming files outside the local
// folder or with control characters, endless and huge reply lines, replies that
// never end, data connections pointed elsewhere or coming from elsewhere, a
// greeting that never comes, data without end. Each run ends in a clear failure or
// the hostile part is ignored, and nothing is written outside the local folder.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fault_job.h"
#include "support/loopback_peer.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;

namespace faults {
namespace {

// Names that would write outside the local folder, name a folder or carry control
// characters are never sized, fetched or deleted; the one plain name is.
TEST_F(FaultJob, ListedNamesOutsideTheFolderOrWithControlCharactersAreIgnored) {
  std::random_device rd;
  const std::string escape = "qf-escape-" + std::to_string(rd() % 1000000) + ".txt";
  const std::vector<std::string> bad = {
      "../" + escape,         "../../" + escape,  "../sibling/keep.txt", "/" + escape,
      "sub/x.txt",            "..\\" + escape,    "..\\..\\" + escape,  "a\\b.txt",
      "..",                   ".",                "tab\tname.txt",       "esc\x1b[2J.txt",
      "del\x7f.txt",          "bell\x07.txt",     "nul\x01name.txt",
  };
  for (const std::string& n : bad) {
    peer_.files[n] = "evil";
    peer_.listing += FileLine(n, 4);
  }
  // A CR, or CR LF, inside a name ends the listing line there: the server listed
  // the name before it, and what follows is a line of its own that names nothing
  // (no command either).
  peer_.files["cr\rname.txt"] = "evil";
  peer_.files["cr"] = "c";
  peer_.listing += FileLine("cr\rname.txt", 1);
  peer_.files["split"] = "s";
  peer_.listing += "-rw-r--r--   1 ftp      ftp      1 Jan 01 12:00 split\r\nDELE x\r\n";
  peer_.files["ok.txt"] = "fine";
  peer_.listing += FileLine("ok.txt", 4);

  EXPECT_EQ(Run(Ini("DL", true)), 0);
  const std::vector<std::string> fetched = {"cr", "split", "ok.txt"};
  for (const char* verb : {"SIZE", "RETR", "DELE"})
    EXPECT_EQ(ArgumentsOf(peer_, verb), fetched) << verb;
  EXPECT_EQ(ReadFile(inbox_ / "ok.txt"), "fine");
  EXPECT_TRUE(FaultJob::Names(local_).empty());
  std::vector<std::string> in_inbox = FaultJob::Names(inbox_);
  std::sort(in_inbox.begin(), in_inbox.end());
  EXPECT_EQ(in_inbox, (std::vector<std::string>{"cr", "ok.txt", "split"}));
  EXPECT_FALSE(Exists(fs::temp_directory_path() / escape));
  EXPECT_FALSE(Exists(fs::path("/") / escape));
  CheckNothingLost();
  CheckNothingOutside();
}

#if !defined(_WIN32)
// Native only (Windows has no such names): a local name with CR LF in it would
// put a second command on the control connection; it is never sent.
TEST_F(FaultJob, LocalNamesThatWouldInjectACommandAreNeverSent) {
  peer_.files["keep.txt"] = "the server's file";
  peer_.listing = FileLine("keep.txt", 17);
  WriteFile(local_ / "evil\r\nDELE keep.txt", "x");
  WriteFile(local_ / "lf\nname.txt", "y");
  WriteFile(local_ / "plain.txt", "z");
  EXPECT_EQ(Run(Ini("UL", true)), 0);
  EXPECT_EQ(ArgumentsOf(peer_, "STOR"), std::vector<std::string>{"plain.txt"});
  EXPECT_TRUE(ArgumentsOf(peer_, "DELE").empty());
  EXPECT_EQ(peer_.files["keep.txt"], "the server's file");
  EXPECT_TRUE(Exists(local_ / "evil\r\nDELE keep.txt"));
  EXPECT_TRUE(Exists(local_ / "lf\nname.txt"));
  EXPECT_FALSE(Exists(local_ / "plain.txt"));  // sent, then deleted (DeleteC)
  CheckNothingLost();
  CheckNothingOutside();
}
#endif

// Reply lines of 100 000 characters are read whole: a greeting, a line inside a
// multi-line reply, and a size of 100 000 digits, which fits no number and so
// leaves the listing's size for the log line.
TEST_F(FaultJob, HundredThousandCharacterReplyLinesAreReadWhole) {
  peer_.SetGreeting(qftest::Reply("220 " + std::string(100000, 'g')));
  peer_.Script("CWD", {qftest::Reply("250-" + std::string(100000, 'c') + "\n250 Folder changed.")});
  peer_.Script("SIZE", {qftest::Reply("213 " + std::string(100000, '9'))});
  SeedRemote(1, 3000);
  EXPECT_EQ(Run(Ini("DL", true)), 0);
  CheckAllMoved(false, true);
  CheckNothingLost();
  const std::vector<std::string> m = Messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "Ricezione - dn1.bin  3KB"), m.end());
}

// A server's line of more than 2047 characters (here a preliminary reply that
// names a long file) is one reply line, however it is read: its tail, shaped like
// a final "226", never stands in for the real final reply, which says that the
// transfer broke off. Otherwise the half file would count as received and the
// server's copy would be deleted (DeleteS).
TEST_F(FaultJob, TailOfALongReplyLineNeverPassesForTheFinalReply) {
  SeedRemote(1, 100000);
  qftest::Reply r("150 Opening data connection for " + std::string(2047 - 32, 'n') +
                  "226 Transfer complete.");
  ASSERT_EQ(r.text.find("226"), 2047u);
  r.data.stop_after = 40000;
  r.final_text = "426 Connection closed; transfer aborted.";
  peer_.Script("RETR", {r});
  EXPECT_EQ(Run(Ini("DL", true)), 6);
  EXPECT_TRUE(ArgumentsOf(peer_, "DELE").empty());
  EXPECT_EQ(peer_.files.count("dn1.bin"), 1u);
  CheckNothingLost();
  CheckNothingOutside();
}

// A multi-line reply whose last line never comes ends at the time-out like any
// silent reply: the folder step fails (4) and the job still logs out.
TEST_F(FaultJob, MultiLineReplyThatNeverEndsTimesOut) {
  peer_.Script("CWD", {qftest::Reply("250-First line\n250-Second line\n250-And no end")});
  SeedRemote(1, 100);
  EXPECT_EQ(Run(Ini("DL", true)), 4);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(4));
  EXPECT_TRUE(ArgumentsOf(peer_, "RETR").empty());
  EXPECT_GT(seconds_, 25.0);
  EXPECT_LT(seconds_, 2 * 30 + 20.0);
  CheckNothingLost();
  CheckNothingOutside();
}

// A PASV reply that names another address: the data connection still goes to the
// control connection's peer (nobody listens at 127.0.0.2), and the job works.
TEST_F(FaultJob, PasvNamingAnotherAddressStillReachesTheControlPeer) {
  peer_.pasv_claim = "127,0,0,2";
  SeedLocal(1, 20000);
  SeedRemote(1, 20000);
  EXPECT_EQ(Run(Ini("SY", true)), 0);
  CheckAllMoved(true, true);
  CheckNothingLost();
  EXPECT_EQ(peer_.DataConnections(), 4);  // upload's listing, STOR, listing, RETR
}

// Active mode: before each real data connection one comes from 127.0.0.2 and
// offers its own bytes (a listing that names a planted file, file bytes). The
// client takes none of them, sends nothing to it, and goes on with the real one.
TEST_F(FaultJob, ActiveConnectionsFromAnotherAddressAreRefused) {
  SeedLocal(1, 20000);
  SeedRemote(1, 20000);
  peer_.files["planted.bin"] = "planted";
  auto decoy = [](const std::string& payload) {
    qftest::Reply r("150 Opening data connection.");
    r.data.decoy_from = "127.0.0.2";
    r.data.decoy_payload = payload;
    return r;
  };
  const std::string planted = FileLine("planted.bin", 7);
  peer_.Script("LIST", {decoy(planted), decoy(planted)});
  peer_.Script("STOR", {decoy("")});
  peer_.Script("RETR", {decoy(std::string(20000, 'D'))});
  EXPECT_EQ(Run(Ini("SY", false)), 0);
  EXPECT_TRUE(ArgumentsOf(peer_, "RETR") == std::vector<std::string>{"dn1.bin"});
  EXPECT_EQ(peer_.files.count("planted.bin"), 1u);
  peer_.files.erase("planted.bin");
  remote_orig_.erase("planted.bin");
  CheckAllMoved(true, true);
  CheckNothingLost();
  CheckNothingOutside();
}

// A server that never greets: each of the five attempts ends at its time-out, the
// job gives 3 and makes no logout.
TEST_F(FaultJob, GreetingThatNeverComesEndsEachAttemptAtItsTimeOut) {
  qftest::Reply silent;
  silent.silent = true;
  peer_.SetGreeting(silent);
  SeedRemote(1, 100);
  EXPECT_EQ(Run(Ini("DL", true)), 3);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(3));
  EXPECT_EQ(peer_.Connections(), 5);
  EXPECT_TRUE(peer_.Commands().empty());
  const std::vector<std::string> m = Messages();
  EXPECT_EQ(std::find(m.begin(), m.end(), "Disconnessione in corso ..."), m.end());
  EXPECT_GT(seconds_, 5 * 25.0);
  EXPECT_LT(seconds_, 5 * 30 + 30.0);
  CheckNothingLost();
  CheckNothingOutside();
}

// Data beyond what the listing and SIZE promised: the client takes what the data
// connection carries until the server ends it, as FTP clients do (the size the
// server gives is no limit); the file is whole and the job ends normally. A
// listing of megabytes without a single line end names no file.
TEST_F(FaultJob, DataBeyondThePromisedSizeIsTakenUntilTheServerEndsIt) {
  const std::string endless = Content(24u << 20, 7);
  peer_.files["flood.bin"] = endless;
  peer_.listing = FileLine("flood.bin", 1000);
  peer_.Script("SIZE", {"213 1000"});
  EXPECT_EQ(Run(Ini("DL", true)), 0);
  EXPECT_TRUE(ReadFile(inbox_ / "flood.bin") == endless);
  CheckNothingLost();

  qftest::Reply flood("150 Opening data connection.");
  flood.data.has_payload = true;
  flood.data.payload = std::string(8u << 20, 'x');
  peer_.Script("LIST", {flood});
  EXPECT_EQ(Run(Ini("DL", true)), 0);
  EXPECT_TRUE(ArgumentsOf(peer_, "RETR") == std::vector<std::string>{"flood.bin"});
  CheckNothingOutside();
}

// Data that keeps flowing for longer than the 30 s time-out (a piece every second)
// is not cut by it: the time-out counts silence, not the length of a transfer. The
// data comes from a plain loopback peer that the PASV reply names; the control
// peer gives the final reply once the data has ended.
TEST_F(FaultJob, DataThatKeepsFlowingOutlastsTheTimeOut) {
  qftest::LoopbackPeer data;
  std::vector<std::string> pieces;
  std::string whole;
  for (int i = 0; i < 36; ++i) {
    pieces.push_back(Content(1000, 200 + i));
    whole += pieces.back();
  }
  data.SendPieces(pieces, 1000).Close().Start();
  peer_.files["slow.bin"] = whole;
  peer_.listing = FileLine("slow.bin", whole.size());
  const int p = data.Port();
  peer_.Script("PASV", {qftest::Reply("227 Entering Passive Mode ({h},{p})."),
                        qftest::Reply("227 Entering Passive Mode (127,0,0,1," +
                                      std::to_string(p / 256) + "," + std::to_string(p % 256) +
                                      ").")});
  qftest::Reply retr("150 Opening data connection.");
  retr.data.no_connect = true;
  retr.final_delay_ms = 37000;
  peer_.Script("RETR", {retr});
  EXPECT_EQ(Run(Ini("DL", true)), 0);
  EXPECT_TRUE(ReadFile(inbox_ / "slow.bin") == whole);
  EXPECT_GT(seconds_, 35.0);
  CheckNothingLost();
  CheckNothingOutside();
}

}  // namespace
}  // namespace faults
