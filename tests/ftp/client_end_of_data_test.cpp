// TmsFTPClient's checks before a transfer counts, against the scripted peer in
// passive and active mode: "SIZE" after a binary upload (mismatch, refusal, ASCII
// mode), the bytes of a download against the size "SIZE" gave (a second "SIZE",
// which name the kept size belongs to), the wait for the server's close after an
// upload (bounded, cancelable), and a local file that changes while it is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "client_test_util.h"
#include "net/Mswsock.h"
#include "net/msutils.h"
#include "platform/exceptions.h"

using qftest::MessageOf;
using qftest::PeerClient;
using qftest::Reply;

namespace {

class EndOfData : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    p.client.PassiveMode = GetParam();
    p.Login();
  }
  // The commands after the login with the mode's PASV/PORT left out.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const std::string& c : p.After())
      if (c.rfind("PASV", 0) != 0 && c.rfind("PORT", 0) != 0) out.push_back(c);
    return out;
  }
  PeerClient p;
  qftest::TempFolder dir;
};

INSTANTIATE_TEST_SUITE_P(Modes, EndOfData, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

using Lines = std::vector<std::string>;

TEST_P(EndOfData, BinaryStoreAsksTheServersSizeAndFailsOnAnotherOne) {
  const std::string local = dir.File("a.bin");
  qftest::WriteAll(local, qftest::Pattern(5000));
  p.client.Store(local, "a.bin");
  EXPECT_EQ(Sent(), (Lines{"TYPE I", "STOR a.bin", "SIZE a.bin"}));

  // The server kept fewer bytes than were sent, yet said "226".
  p.peer.Script("SIZE", {"213 4999"});
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Store(local, "a.bin"); }),
            "Size of a.bin differs: 4999 bytes on the server, 5000 bytes transferred");
  p.client.ChangeDir("x");  // in step
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}

TEST_P(EndOfData, RefusedSizeLeavesTheTransferAsTheJudge) {
  const std::string local = dir.File("a.bin");
  qftest::WriteAll(local, "12345");
  for (const char* refusal : {"550 SIZE not allowed in this mode.", "502 Not implemented.",
                              "213 not-a-number", "450 Busy."}) {
    SCOPED_TRACE(refusal);
    p.peer.Script("SIZE", {refusal});
    p.client.Store(local, "a.bin");
    EXPECT_EQ(p.peer.Received("a.bin"), "12345");
  }
}

TEST_P(EndOfData, AsciiStoreAsksNoSize) {
  // Line ends may change on the way, so no byte count would compare.
  const std::string local = dir.File("t.txt");
  qftest::WriteAll(local, "a\r\nb\r\n");
  p.client.TransferType = ttASCII;
  p.client.Store(local, "t.txt");
  EXPECT_EQ(Sent(), (Lines{"TYPE A", "STOR t.txt"}));
}

TEST_P(EndOfData, DownloadMustComeToTheSizeGivenBefore) {
  p.peer.files["d.bin"] = qftest::Pattern(4000);
  const std::string local = dir.File("d.bin");
  EXPECT_EQ(p.client.GetFileSize("d.bin"), 4000);
  p.client.Retrieve("d.bin", local);
  EXPECT_TRUE(qftest::ReadAll(local) == p.peer.files["d.bin"]);
  EXPECT_EQ(Sent(), (Lines{"SIZE d.bin", "TYPE I", "RETR d.bin"}));  // no second SIZE

  // Short data with "226": asked again, still 4000, the download fails and leaves
  // neither the file nor a temporary one.
  std::filesystem::remove(local);
  Reply short_data("150 Opening data connection.");
  short_data.data.stop_after = 1000;
  p.peer.Script("RETR", {short_data});
  EXPECT_EQ(p.client.GetFileSize("d.bin"), 4000);
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Retrieve("d.bin", local); }),
            "Size of d.bin differs: 4000 bytes on the server, 1000 bytes transferred");
  EXPECT_EQ(Sent().back(), "SIZE d.bin");
  EXPECT_TRUE(dir.AllNames().empty());
  p.client.ChangeDir("x");
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}

TEST_P(EndOfData, SecondSizeThatIsRefusedFailsTheDownload) {
  p.peer.files["d.bin"] = qftest::Pattern(4000);
  Reply longer("150 Opening data connection.");
  longer.data.has_payload = true;
  longer.data.payload = qftest::Pattern(4000) + "++";
  p.peer.Script("RETR", {longer});
  p.peer.Script("SIZE", {"213 4000", "550 Not now."});
  EXPECT_EQ(p.client.GetFileSize("d.bin"), 4000);
  EXPECT_THROW(p.client.Retrieve("d.bin", dir.File("d.bin")), EmsServerError);
  EXPECT_TRUE(dir.AllNames().empty());
}

TEST_P(EndOfData, KeptSizeBelongsToItsNameAndFolder) {
  p.peer.files["a.bin"] = "aaaa";
  p.peer.files["b.bin"] = "bb";
  Reply short_data("150 Opening data connection.");
  short_data.data.stop_after = 1;
  // A size of another name says nothing about b.bin: judged as without a size.
  EXPECT_EQ(p.client.GetFileSize("a.bin"), 4);
  p.peer.Script("RETR", {short_data});
  p.client.Retrieve("b.bin", dir.File("b.bin"));
  EXPECT_EQ(qftest::ReadAll(dir.File("b.bin")), "b");
  // Nor does a size asked before a change of folder.
  EXPECT_EQ(p.client.GetFileSize("a.bin"), 4);
  p.client.ChangeDir("elsewhere");
  p.peer.Script("RETR", {short_data});
  p.client.Retrieve("a.bin", dir.File("a.bin"));
  EXPECT_EQ(qftest::ReadAll(dir.File("a.bin")), "a");
  // A size is used once: the next Retrieve of the name is judged without it.
  EXPECT_EQ(p.client.GetFileSize("a.bin"), 4);
  p.client.Retrieve("a.bin", dir.File("a2.bin"));
  p.peer.Script("RETR", {short_data});
  p.client.Retrieve("a.bin", dir.File("a3.bin"));
  EXPECT_EQ(qftest::ReadAll(dir.File("a3.bin")), "a");
  // ASCII mode: line ends may change the count, so no size applies.
  EXPECT_EQ(p.client.GetFileSize("a.bin"), 4);
  p.client.TransferType = ttASCII;
  p.peer.Script("RETR", {short_data});
  p.client.Retrieve("a.bin", dir.File("a4.bin"));
  EXPECT_EQ(qftest::ReadAll(dir.File("a4.bin")), "a");
}

TEST_P(EndOfData, StoreWaitsForTheServersCloseWithinTheTimeOut) {
  const std::string local = dir.File("u.bin");
  qftest::WriteAll(local, qftest::Pattern(20000));
  // The server closes its side a second after our end of data: still in time.
  Reply late("150 Opening data connection.");
  late.data.hold_ms = 1000;
  p.peer.Script("STOR", {late});
  p.client.Store(local, "u.bin");
  EXPECT_TRUE(p.peer.Received("u.bin") == qftest::Pattern(20000));

  // It never closes within the client's time-out: the upload fails (and the
  // server's final reply is still read, so the exchange stays in step).
  p.client.SetTimeOut(2);
  Reply never("150 Opening data connection.");
  never.data.hold_ms = 3000;
  p.peer.Script("STOR", {never});
  EXPECT_EQ(MessageOf<EmsTimedOutError>([&] { p.client.Store(local, "u.bin"); }),
            "Operation timed out");
  p.client.SetTimeOut(10);
  p.client.ChangeDir("x");
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}

TEST_P(EndOfData, CancelEndsTheWaitForTheServersClose) {
  const std::string local = dir.File("u.bin");
  qftest::WriteAll(local, "data");
  Reply never("150 Opening data connection.");
  never.data.hold_ms = 5000;
  p.peer.Script("STOR", {never});
  qftest::PumpTimer cancel(500, [&] { p.client.Cancel(); });
  const std::uint64_t t0 = plat::TickCount64();
  EXPECT_THROW(p.client.Store(local, "u.bin"), EmsCanceledError);
  EXPECT_TRUE(cancel.fired());
  EXPECT_LT(plat::TickCount64() - t0, 4000u);
}

TEST_P(EndOfData, LocalFileThatChangesWhileSentFailsTheStore) {
  const std::string local = dir.File("g.bin");
  qftest::WriteAll(local, qftest::Pattern(3000));
  // An hour old, so that the rewrite below gets another last-write time however
  // coarse the file system's clock is.
  std::filesystem::last_write_time(
      local, std::filesystem::last_write_time(local) - std::chrono::hours(1));
  Reply stor("150 Opening data connection.");
  // Rewritten in place, same size, while the data connection is open: on POSIX
  // nothing stops the writer; on Windows the share mode does, and the store goes
  // through.
  stor.data.on_open = [&] {
    std::FILE* f = std::fopen(local.c_str(), "r+b");
    if (!f) return;
    std::fwrite("CHANGED", 1, 7, f);
    std::fclose(f);
  };
  p.peer.Script("STOR", {stor});
#if defined(_WIN32)
  p.client.Store(local, "g.bin");
  EXPECT_TRUE(qftest::ReadAll(local) == qftest::Pattern(3000));
#else
  EXPECT_EQ(MessageOf<EReadError>([&] { p.client.Store(local, "g.bin"); }),
            "File " + local + " changed while it was sent");
#endif
}

}  // namespace
