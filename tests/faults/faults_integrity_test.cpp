// A transfer counts only when it is provably whole: whole jobs against a scripted
// server that lies. It cuts an upload or a download (reset or orderly close) and
// still answers "226", sends fewer or more bytes than "SIZE" said, cuts a listing;
// a local file grows while it is sent; a size beyond 2 GiB reaches the log line.
// DeleteS, DeleteC and LocalInbox are on: after each run nothing is deleted that
// the other side does not hold in full, no file stands under a real name with
// other bytes than its source, and the marker files are those the result gives.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "fault_job.h"
#include "fault_os.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;

namespace faults {
namespace {

constexpr std::size_t kFileSize = 300000;
constexpr long long kCut = 100000;

std::vector<std::string> CommandsOf(qftest::ScriptedFtpPeer& peer, const std::string& verb) {
  std::vector<std::string> out;
  for (const auto& c : peer.Commands())
    if (c.rfind(verb + " ", 0) == 0 || c == verb) out.push_back(c);
  return out;
}

class Integrity : public FaultJob {
 protected:
  bool Marker(const char* name) { return Exists(root_.path() / name); }
  // The markers of a job whose operation ended with `code`, "DL" receiving files
  // when it succeeds, "UL" writing only the end marker.
  void CheckMarkers(const std::string& op, int code, bool received) {
    const bool ok = code == 0;
    EXPECT_EQ(Marker("ZELT3END.LOG"), ok) << "end marker after result " << code;
    EXPECT_EQ(Marker("ZELT3OK.LOG"), ok && op != "UL" && received)
        << "received marker after result " << code;
  }
  void FetchFileThatGrows(bool passive, bool relist);
  void ShowCommandsOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::string seen;
    for (const auto& cmd : peer_.Commands()) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "commands the peer saw:\n" << seen;
  }
};

// ------------------------------------------------------------ cut uploads (1)

struct CutUpload {
  const char* name;
  bool reset;         // reset, else an orderly close with the rest dropped
  bool size_refused;  // the server has no "SIZE"
  bool passive;
};

class CutUploadJob : public Integrity, public ::testing::WithParamInterface<CutUpload> {};

// The server takes 100 000 of 300 000 bytes, ends the data connection and answers
// "226". The small file fits in the socket buffers, so every send succeeded. The
// reset shows at the end of the data connection (also without "SIZE"); the
// orderly close with lost bytes shows in the server's "SIZE".
TEST_P(CutUploadJob, FailsAndKeepsTheSource) {
  const CutUpload& c = GetParam();
#if defined(_WIN32)
  // Wine (8.0) reports a reset that comes in after our sending side was shut down
  // as an orderly close (net_socket_test's CloseSocket.FinishSendingFailsOnAReset),
  // and without "SIZE" nothing else tells them apart: the case passed there only
  // while the job was slow enough for the reset to meet one of its sends.
  if (c.reset && c.size_refused) GTEST_SKIP() << "Wine hides a reset that follows our shutdown";
#endif
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  if (c.size_refused) peer_.size_refusal = "502 SIZE not implemented.";
  qftest::Reply stor("150 Opening data connection.");
  stor.data.stop_after = kCut;
  stor.data.reset = c.reset;
  stor.data.drain_after_stop = !c.reset;
  stor.final_text = "226 Transfer complete.";
  peer_.Script("STOR", {stor});

  const int code = Run(Ini("UL", c.passive));

  EXPECT_EQ(code, 5);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(5));
  EXPECT_TRUE(ReadFile(local_ / "up1.bin") == Content(kFileSize, 1)) << "the source is gone";
  EXPECT_LT(peer_.Received("up1.bin").size(), kFileSize);  // what the server kept
  CheckMarkers("UL", code, false);
  const std::vector<std::string> m = Messages();
  EXPECT_EQ(std::find(m.begin(), m.end(), "Eliminazione - up1.bin"), m.end());
  CheckNothingLost();
  CheckNothingOutside();
  ShowCommandsOnFailure();
}

const CutUpload kCutUploads[] = {
    {"ResetPassive", true, false, true},
    {"ResetActive", true, false, false},
    {"ResetWithoutSizePassive", true, true, true},
    {"ResetWithoutSizeActive", true, true, false},
    {"OrderlyClosePassive", false, false, true},
    {"OrderlyCloseActive", false, false, false},
};
INSTANTIATE_TEST_SUITE_P(LyingServer, CutUploadJob, ::testing::ValuesIn(kCutUploads),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------ downloads against SIZE (2-4)

// What the server answers to "SIZE" (the column below takes true and false too).
constexpr int kSizeGiven = 0;
constexpr int kSizeRefused = 1;         // in every mode: the listing's size is the judge
constexpr int kSizeRefusedInAscii = 2;  // as pyftpdlib does: given in binary mode only

struct BadDownload {
  const char* name;
  long long stop_after;  // -1: all of it
  bool reset;
  int extra;             // bytes sent beyond the file
  int size_refused;      // kSizeGiven, kSizeRefused or kSizeRefusedInAscii
  bool passive;
  // The data connection stays open this long after the bytes: a reset then comes
  // in while the client waits (the case that Wine reports as a plain end); without
  // it, it may come before the client has even taken the connection.
  int hold_ms = 300;
};

class BadDownloadJob : public Integrity, public ::testing::WithParamInterface<BadDownload> {};

// "SIZE" said 300 000 (or nothing); the data brought fewer bytes (ended by a reset
// or an orderly close) or more, and the server said "226". Nothing is kept under
// the name, nothing reaches the inbox, the server's copy stays.
TEST_P(BadDownloadJob, FailsAndKeepsTheServersCopy) {
  const BadDownload& c = GetParam();
  SeedRemote(1, kFileSize);
  if (c.size_refused == kSizeRefused) peer_.size_refusal = "550 SIZE not allowed.";
  peer_.size_refused_in_ascii = c.size_refused == kSizeRefusedInAscii;
  qftest::Reply retr("150 Opening data connection.");
  retr.data.stop_after = c.stop_after;
  retr.data.reset = c.reset;
  retr.data.hold_ms = c.hold_ms;
  if (c.extra > 0) {
    retr.data.has_payload = true;
    retr.data.payload = peer_.files["dn1.bin"] + std::string(static_cast<std::size_t>(c.extra), 'X');
  }
  retr.final_text = "226 Transfer complete.";
  peer_.Script("RETR", {retr});

  const int code = Run(Ini("DL", c.passive));

  EXPECT_EQ(code, 6);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(6));
  EXPECT_EQ(peer_.files.count("dn1.bin"), 1u) << "the server's copy was deleted";
  EXPECT_TRUE(CommandsOf(peer_, "DELE").empty());
  EXPECT_FALSE(Exists(local_ / "dn1.bin"));
  EXPECT_FALSE(Exists(inbox_ / "dn1.bin"));
  CheckMarkers("DL", code, false);
  CheckNothingLost();
  CheckNothingOutside();
  ShowCommandsOnFailure();
}

const BadDownload kBadDownloads[] = {
    // (2) cut by a reset: caught by the reset itself and by the size
    {"ResetAfter100000Passive", kCut, true, 0, false, true},
    {"ResetAfter100000Active", kCut, true, 0, false, false},
    {"ResetAtOncePassive", 0, true, 0, false, true},
    {"ResetAtOnceActive", 0, true, 0, false, false},
    {"ResetWithoutSizePassive", kCut, true, 0, true, true},
    {"ResetWithoutSizeActive", kCut, true, 0, true, false},
    {"ResetAtOnceWithoutPausePassive", 0, true, 0, false, true, 0},
    {"ResetAtOnceWithoutPauseActive", 0, true, 0, false, false, 0},
    // (3) short, orderly close
    {"ShortPassive", kCut, false, 0, false, true},
    {"ShortActive", kCut, false, 0, false, false},
    {"NothingPassive", 0, false, 0, false, true},
    {"NothingActive", 0, false, 0, false, false},
    // (4) longer than "SIZE" said
    {"LongerPassive", -1, false, 13, false, true},
    {"LongerActive", -1, false, 13, false, false},
    // (8) no "SIZE" at all: short or longer than the listing said, also after a
    // fresh look at that one file
    {"ShortWithoutSizePassive", kCut, false, 0, kSizeRefused, true},
    {"ShortWithoutSizeActive", kCut, false, 0, kSizeRefused, false},
    {"NothingWithoutSizePassive", 0, false, 0, kSizeRefused, true},
    {"LongerWithoutSizePassive", -1, false, 13, kSizeRefused, true},
    {"LongerWithoutSizeActive", -1, false, 13, kSizeRefused, false},
    // (9) "SIZE" refused in ASCII mode only: asked again in binary mode
    {"ShortSizeRefusedInAsciiPassive", kCut, false, 0, kSizeRefusedInAscii, true},
    {"ShortSizeRefusedInAsciiActive", kCut, false, 0, kSizeRefusedInAscii, false},
    {"LongerSizeRefusedInAsciiPassive", -1, false, 13, kSizeRefusedInAscii, true},
};
INSTANTIATE_TEST_SUITE_P(LyingServer, BadDownloadJob, ::testing::ValuesIn(kBadDownloads),
                         [](const auto& info) { return std::string(info.param.name); });

class ModeJob : public Integrity, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Modes, ModeJob, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// The server's file grows by 777 bytes once its download has begun (the listing
// too, when `relist`); the job must count the grown file as whole.
void Integrity::FetchFileThatGrows(bool passive, bool relist) {
  SeedRemote(1, kFileSize);
  const std::string grown = peer_.files["dn1.bin"] + Content(777, 9);
  qftest::Reply retr("150 Opening data connection.");
  retr.data.has_payload = true;
  retr.data.payload = grown;
  retr.data.on_open = [this, grown, relist] {
    peer_.files["dn1.bin"] = grown;
    if (relist) peer_.listing = FileLine("dn1.bin", grown.size());
  };
  peer_.Script("RETR", {retr});

  const int code = Run(Ini("DL", passive));

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ReadFile(inbox_ / "dn1.bin") == grown);
  EXPECT_EQ(peer_.files.count("dn1.bin"), 0u);
  CheckMarkers("DL", code, true);
  remote_orig_["dn1.bin"] = grown;  // the whole file is the grown one
  CheckNothingLost();
  CheckNothingOutside();
}

// The bytes differ from the first "SIZE", the second "SIZE" confirms them.
TEST_P(ModeJob, FileThatGrewOnTheServerWhileFetchedCounts) {
  FetchFileThatGrows(GetParam(), false);
  EXPECT_EQ(CommandsOf(peer_, "SIZE"), (std::vector<std::string>{"SIZE dn1.bin", "SIZE dn1.bin"}));
  ShowCommandsOnFailure();
}

// Without any "SIZE": the bytes differ from the listed size, a fresh look at that
// one file confirms them.
TEST_P(ModeJob, WithoutSizeAFileThatGrewCountsAfterAFreshLook) {
  peer_.size_refusal = "502 SIZE not implemented.";
  FetchFileThatGrows(GetParam(), true);
  EXPECT_EQ(CommandsOf(peer_, "LIST"), (std::vector<std::string>{"LIST", "LIST dn1.bin"}));
  ShowCommandsOnFailure();
}

// ------------------------------------------------ a source that grows (5)

// Bytes appended to the local file while it is being sent (by another program:
// the share mode that Windows enforces does not hold for it) were not all sent, or
// not under the size the file had when it was opened: the upload fails and the
// file, with its new bytes, stays.
TEST_P(ModeJob, LocalFileThatGrowsWhileSentIsKept) {
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  const std::string more = Content(5000, 42);
  const std::string path = (local_ / "up1.bin").string();
  std::atomic<bool> appended{false};
  qftest::Reply stor("150 Opening data connection.");
  stor.data.on_open = [&] { appended = AppendAsAnotherProgram(path, more); };
  peer_.Script("STOR", {stor});

  const int code = Run(Ini("UL", GetParam()));

  ASSERT_TRUE(appended) << "the local file could not be appended to";
  EXPECT_EQ(code, 5);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(5));
  const std::string whole = Content(kFileSize, 1) + more;
  EXPECT_TRUE(ReadFile(local_ / "up1.bin") == whole) << "the grown source is gone";
  CheckMarkers("UL", code, false);
  local_orig_["up1.bin"] = whole;
  CheckNothingLost();
  CheckNothingOutside();
  ShowCommandsOnFailure();
}

// ------------------------------------------------ a cut listing (6)

// The upload's listing is cut by a reset after its first half and the server says
// "226". The missing half names keep.bin, which exists on the server: with
// Overwrite 0 an accepted half listing would let the upload overwrite it.
// (The reset comes at once, or after a pause in which the client waits.)
TEST_P(ModeJob, ListingCutByAResetFailsTheUpload) {
  for (int i = 0; i < 40; ++i) peer_.listing += FileLine("other" + std::to_string(i) + ".txt", 10);
  const std::size_t half = peer_.listing.size();
  peer_.listing += FileLine("keep.bin", 17);
  peer_.files["keep.bin"] = "the server's file";
  WriteFile(local_ / "keep.bin", "a newer local file");
  for (int hold_ms : {300, 0}) {
    SCOPED_TRACE(hold_ms);
    qftest::Reply list("150 Opening data connection.");
    list.data.stop_after = static_cast<long long>(half);
    list.data.reset = true;
    list.data.hold_ms = hold_ms;
    peer_.Script("LIST", {list});

    const int code = Run(Ini("UL", GetParam(), "Overwrite=0\r\n"));

    EXPECT_EQ(code, 5);
    EXPECT_TRUE(CommandsOf(peer_, "STOR").empty());
    EXPECT_EQ(peer_.files["keep.bin"], "the server's file");
    EXPECT_EQ(ReadFile(local_ / "keep.bin"), "a newer local file");
    CheckMarkers("UL", code, false);
    CheckNothingLost();
    CheckNothingOutside();
  }
  ShowCommandsOnFailure();
}

// The same cut in the download's listing: nothing is fetched or deleted.
TEST_P(ModeJob, ListingCutByAResetFailsTheDownload) {
  SeedRemote(3, 1000);
  for (int hold_ms : {300, 0}) {
    SCOPED_TRACE(hold_ms);
    qftest::Reply list("150 Opening data connection.");
    list.data.stop_after = static_cast<long long>(peer_.listing.size() / 2);
    list.data.reset = true;
    list.data.hold_ms = hold_ms;
    peer_.Script("LIST", {list});

    const int code = Run(Ini("DL", GetParam()));

    EXPECT_EQ(code, 6);
    EXPECT_TRUE(CommandsOf(peer_, "RETR").empty());
    EXPECT_TRUE(CommandsOf(peer_, "DELE").empty());
    CheckMarkers("DL", code, false);
    CheckNothingLost();
    CheckNothingOutside();
  }
  ShowCommandsOnFailure();
}

// ------------------------------------------------ sizes beyond 2 GiB (7)

// The size from "SIZE" is 64-bit up to the log line and the gauge; the listing's
// own field still reads such a size as 0. (The server then refuses the file, so
// no 2 GiB need move here.)
TEST_F(Integrity, SizeBeyondTwoGibReachesTheLogLine) {
  peer_.files["huge.bin"] = "not really that big";
  peer_.listing = FileLine("huge.bin", 2200000000u);
  peer_.Script("SIZE", {"213 2200000000"});
  peer_.Script("RETR", {"451 Not now."});

  const int code = Run(Ini("DL", true));

  EXPECT_EQ(code, 6);
  const std::vector<std::string> m = Messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "Ricezione - huge.bin  2148438KB"), m.end());
  EXPECT_EQ(peer_.files.count("huge.bin"), 1u);
  CheckMarkers("DL", code, false);
  CheckNothingLost();
  ShowCommandsOnFailure();
}

// ------------------------------------------------ servers without SIZE

// A server that refuses "SIZE" in every mode (and one that refuses it in ASCII
// mode only, as pyftpdlib does) still uploads and downloads: the checks of the
// data connection judge alone, and every file moves in full.
TEST_P(ModeJob, ServersThatRefuseSizeStillMoveEverything) {
  for (bool everywhere : {true, false}) {
    SCOPED_TRACE(everywhere ? "SIZE refused in every mode" : "SIZE refused in ASCII mode");
    peer_.files.clear();
    peer_.listing.clear();
    for (const auto& n : Names(local_)) fs::remove(local_ / n);
    for (const auto& n : Names(inbox_)) fs::remove(inbox_ / n);
    local_orig_.clear();
    remote_orig_.clear();
    peer_.size_refusal = everywhere ? "500 SIZE not understood." : "";
    peer_.size_refused_in_ascii = !everywhere;
    SeedLocal(2, 40000);
    SeedRemote(2, 50000);

    const int code = Run(Ini("SY", GetParam()));

    EXPECT_EQ(code, 0);
    CheckAllMoved(true, true);
    CheckMarkers("SY", code, true);
    CheckNothingLost();
    CheckNothingOutside();
  }
  ShowCommandsOnFailure();
}

}  // namespace
}  // namespace faults
