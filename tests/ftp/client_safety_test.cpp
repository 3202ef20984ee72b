// The FTP client's hardening, each case against the scripted peer: command
// arguments that would split a command line, the passive data address, the peer
// check and the bounded wait of active mode, failures while the data moves, the
// temporary file of Retrieve, and Cancel during a running transfer.
#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>

#include "client_test_util.h"
#include "net/Mswsock.h"
#include "net/msutils.h"
#include "platform/exceptions.h"

using qftest::MessageOf;
using qftest::PeerClient;
using qftest::Reply;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A stream that takes only `limit` bytes, like a file on a disk that fills up.
class FullDiskStream : public TMemoryStream {
 public:
  explicit FullDiskStream(std::int64_t limit) : limit_(limit) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    std::int64_t room = limit_ - Size();
    if (room <= 0) return 0;
    return TMemoryStream::Write(buffer, count < room ? count : room);
  }

 private:
  std::int64_t limit_;
};

}  // namespace

// ------------------------------------------------------------ command arguments

TEST(ClientArguments, LineBreaksAndNulAreRefusedBeforeAnythingIsSent) {
  const std::string bad[] = {"a\r\nDELE b", "a\nb", "a\rb", std::string("a\0b", 3), "\n"};
  for (const auto& text : bad) {
    SCOPED_TRACE(::testing::PrintToString(text));
    PeerClient p;
    p.Login();
    qftest::TempFolder dir;
    std::string local = dir.File("l");
    qftest::WriteAll(local, "x");
    EXPECT_THROW(p.client.ChangeDir(text), EArgumentError);
    EXPECT_THROW(p.client.DeleteFile(text), EArgumentError);
    EXPECT_THROW(p.client.GetFileSize(text), EArgumentError);
    EXPECT_THROW(p.client.Store(local, text), EArgumentError);
    EXPECT_THROW(p.client.Retrieve(text, dir.File("r")), EArgumentError);
    EXPECT_FALSE(plat::FileExists(dir.File("r")));
    EXPECT_TRUE(p.After().empty());
    p.client.ChangeDir("ok");  // the connection is untouched
    EXPECT_EQ(p.After(), (std::vector<std::string>{"CWD ok"}));
  }
}

TEST(ClientArguments, LoginRefusesBadUserPasswordAndProxyHostBeforeConnecting) {
  for (int which = 0; which < 3; ++which) {
    PeerClient p;
    if (which == 0) p.client.UserName = "joe\r\nSITE EXEC x";
    if (which == 1) p.client.Password = std::string("pw\0", 3);
    if (which == 2) {
      p.client.SetProxy("127.0.0.1:" + std::to_string(p.peer.Port()));
      p.client.SetHost("host\r\nDELE x");
    }
    EXPECT_THROW(p.Login(), EArgumentError);
    EXPECT_EQ(p.peer.Connections(), 0);
  }
}

// ------------------------------------------------------------ passive address

TEST(ClientPassiveAddress, DataGoesToTheControlPeerNotToTheAddressInTheReply) {
  PeerClient p;
  p.client.PassiveMode = true;
  // The reply names 127.0.0.2, where nothing listens; the peer's data port is on
  // 127.0.0.1, the address of the control connection.
  p.peer.pasv_claim = "127,0,0,2";
  p.peer.files["f"] = "through the control peer";
  p.Login();
  qftest::TempFolder dir;
  p.client.Retrieve("f", dir.File("f"));
  EXPECT_EQ(qftest::ReadAll(dir.File("f")), "through the control peer");
  EXPECT_EQ(p.peer.DataConnections(), 1);
}

// ------------------------------------------------------------ active mode

TEST(ClientActivePeer, ConnectionFromAnotherAddressIsRefusedAndTheRealOneTaken) {
  PeerClient p;
  p.Login();
  p.peer.files["f"] = "the real data";
  Reply r("150 Opening");
  r.data.decoy_from = "127.0.0.2";
  r.data.decoy_payload = "FORGED";
  p.peer.Script("RETR", {r});
  qftest::TempFolder dir;
  p.client.Retrieve("f", dir.File("f"));
  EXPECT_EQ(qftest::ReadAll(dir.File("f")), "the real data");
}

// The server refuses the data connection with a final reply instead of opening it:
// the wait ends with that reply (not the 30 s time-out), the reply is consumed so
// the control connection stays in step, and no file is written.
namespace {
void ExpectRefusalEndsTheWait(const Reply& r) {
  PeerClient p;
  p.client.SetTimeOut(30);
  p.Login();
  p.peer.Script("RETR", {r});
  qftest::TempFolder dir;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Retrieve("f", dir.File("f")); }),
            "425 Can't open data connection.");
  EXPECT_LT(SecondsSince(t0), 15.0);  // not the 30 s of the time-out
  p.client.ChangeDir("x");            // the 425 was consumed: still in step
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
  EXPECT_TRUE(dir.AllNames().empty());
}
}  // namespace

TEST(ClientActiveWait, FinalReplyInsteadOfAConnectionEndsTheWait) {
  Reply r("150 Opening");
  r.data.no_connect = true;
  r.final_text = "425 Can't open data connection.";
  r.final_delay_ms = 300;
  ExpectRefusalEndsTheWait(r);
}

// The refusal comes in the same segment as the preliminary reply, so the reply
// reader has already taken it from the socket: the wait must still see it.
TEST(ClientActiveWait, FinalReplyInTheSameSegmentAsThePreliminaryOne) {
  Reply r("150 Opening\n425 Can't open data connection.");
  r.data.no_connect = true;
  r.final_silent = true;
  ExpectRefusalEndsTheWait(r);
}

TEST(ClientActiveWait, BoundedByTheTimeOut) {
  PeerClient p;
  p.client.SetTimeOut(2);
  p.Login();
  Reply r("150 Opening");
  r.data.no_connect = true;
  r.final_silent = true;
  p.peer.Script("RETR", {r});
  qftest::TempFolder dir;
  int terminates = 0;
  p.client.OnDataTransferTerminate = [&](void*) { ++terminates; };
  EXPECT_THROW(p.client.Retrieve("f", dir.File("f")), EmsTimedOutError);
  EXPECT_EQ(terminates, 1);
}

TEST(ClientActiveWait, EndedByCancel) {
  PeerClient p;
  p.client.SetTimeOut(30);
  p.Login();
  Reply r("150 Opening");
  r.data.no_connect = true;
  r.final_silent = true;
  p.peer.Script("RETR", {r});
  qftest::TempFolder dir;
  qftest::PumpTimer later(300, [&] { p.client.Cancel(); });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(p.client.Retrieve("f", dir.File("f")), EmsCanceledError);
  EXPECT_TRUE(later.fired());
  EXPECT_LT(SecondsSince(t0), 15.0);
}

TEST(ClientActiveWait, FinalReplyBeforeTheConnectionIsSeenStillSucceeds) {
  // A fast server may connect, send and report 226 before the client has dealt
  // with the incoming connection: the early 226 must not turn into a failure.
  PeerClient p;
  p.Login();
  p.peer.files["f"] = "quick";
  qftest::TempFolder dir;
  for (int i = 0; i < 5; ++i) {
    p.client.Retrieve("f", dir.File("f"));
    EXPECT_EQ(qftest::ReadAll(dir.File("f")), "quick");
  }
}

// ------------------------------------------------------------ data failures

class ClientDataFailure : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    p.client.PassiveMode = GetParam();
    p.Login();
  }
  PeerClient p;
  qftest::TempFolder dir;
};

INSTANTIATE_TEST_SUITE_P(Modes, ClientDataFailure, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_P(ClientDataFailure, UploadCutOffByTheServerFailsEvenWhenItSays226) {
  // The peer stops reading after 64 KiB and closes with bytes unread, which resets
  // the connection while the client is still sending; its 226 must not count.
  const std::string local = dir.File("big.bin");
  qftest::WriteAll(local, qftest::Pattern(8 << 20));
  Reply r("150 Opening");
  r.data.stop_after = 65536;
  p.peer.Script("STOR", {r});
  EXPECT_THROW(p.client.Store(local, "big.bin"), EWinsockError);
  p.client.ChangeDir("x");  // the final 226 was read: in step
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}

#if !defined(_WIN32)
// Under Wine the peer's abortive close (linger 0) does not reach the client as a
// reset, so this one runs natively only; the upload case above covers both.
TEST_P(ClientDataFailure, ResetDownloadFailsEvenWhenTheServerSays226) {
  const std::string old_content = "OLD CONTENT";
  std::string local = dir.File("f");
  qftest::WriteAll(local, old_content);
  p.peer.files["f"] = qftest::Pattern(400000);
  Reply r("150 Opening");
  r.data.stop_after = 100000;
  r.data.reset = true;
  p.peer.Script("RETR", {r});
  EXPECT_THROW(p.client.Retrieve("f", local), EWinsockError);
  EXPECT_TRUE(qftest::ReadAll(local) == old_content);
  EXPECT_EQ(dir.AllNames(), (std::vector<std::string>{"f"}));
  p.client.ChangeDir("x");
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}
#endif

TEST_P(ClientDataFailure, LocalStreamThatCannotTakeTheDataFailsTheTransfer) {
  p.peer.listing = qftest::Pattern(100000);
  FullDiskStream s(1000);
  EXPECT_ANY_THROW(p.client.ListToStream(&s));
  EXPECT_EQ(p.After()[2], "LIST");
  p.client.ChangeDir("x");
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}

TEST_P(ClientDataFailure, StalledDataConnectionTimesOut) {
  // The data socket keeps its own 60 s time-out, so stall on the control side:
  // the final reply never comes and the client's time-out ends the wait.
  p.client.SetTimeOut(2);
  p.peer.files["f"] = "abc";
  Reply r("150 Opening");
  r.final_silent = true;
  p.peer.Script("RETR", {r});
  std::string local = dir.File("f");
  EXPECT_THROW(p.client.Retrieve("f", local), EmsTimedOutError);
  EXPECT_FALSE(plat::FileExists(local));
}

// ------------------------------------------------------------ Retrieve's temp file

TEST_P(ClientDataFailure, FailedRetrieveLeavesAnExistingFileUntouched) {
  std::string local = dir.File("keep.txt");
  qftest::WriteAll(local, "OLD CONTENT");
  p.peer.files["keep.txt"] = qftest::Pattern(50000);
  Reply late_refusal("150 Opening");
  late_refusal.final_text = "451 Disk trouble on the server";
  Reply cut_short("150 Opening");  // half the bytes, then the refusal
  cut_short.data.stop_after = 20000;
  cut_short.final_text = "426 Connection closed; transfer aborted";
  p.peer.Script("RETR", {late_refusal, cut_short, Reply("550 Gone")});
  EXPECT_THROW(p.client.Retrieve("keep.txt", local), EmsServerError);
  EXPECT_THROW(p.client.Retrieve("keep.txt", local), EmsServerError);
  EXPECT_THROW(p.client.Retrieve("keep.txt", local), EmsServerError);
  EXPECT_TRUE(qftest::ReadAll(local) == "OLD CONTENT");
  EXPECT_EQ(dir.AllNames(), (std::vector<std::string>{"keep.txt"}));
}

TEST_P(ClientDataFailure, RetrieveReplacesTheFileOnlyAfterTheFinalReply) {
  std::string local = dir.File("keep.txt");
  qftest::WriteAll(local, "OLD CONTENT");
  std::string fresh = qftest::Pattern(200000);
  p.peer.files["keep.txt"] = fresh;
  bool checked = false;
  p.client.OnDataTransferProgress = [&](void*, std::int32_t) {
    if (checked) return;
    checked = true;
    // While the bytes arrive the target is unchanged, and the file search does not
    // show the temporary file that takes them.
    EXPECT_EQ(qftest::ReadAll(local), "OLD CONTENT");
    auto plain = plat::ListPlainFiles(dir.path());
    ASSERT_EQ(plain.size(), 1u) << plain.back().name;
    EXPECT_EQ(plain[0].name, "keep.txt");
    EXPECT_EQ(dir.AllNames().size(), 2u);
  };
  p.client.Retrieve("keep.txt", local);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(qftest::ReadAll(local) == fresh);
  EXPECT_EQ(dir.AllNames(), (std::vector<std::string>{"keep.txt"}));
  // The received file is an ordinary one: the search returns it.
  auto plain = plat::ListPlainFiles(dir.path());
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].size, 200000);

  // Files named as older temporary files were (another program's, or the user's)
  // are neither written into nor removed by a download of the same name.
  for (const std::string& other : {"." + std::string("keep.txt") + ".partial",
                                   "~" + std::string("keep.txt") + ".partial"})
    qftest::WriteAll(dir.File(other), "someone's " + other);
  p.client.Retrieve("keep.txt", local);
  EXPECT_TRUE(qftest::ReadAll(local) == fresh);
  std::vector<std::string> names = dir.AllNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".keep.txt.partial", "keep.txt",
                                             "~keep.txt.partial"}));
  EXPECT_EQ(qftest::ReadAll(dir.File(".keep.txt.partial")), "someone's .keep.txt.partial");
  EXPECT_EQ(qftest::ReadAll(dir.File("~keep.txt.partial")), "someone's ~keep.txt.partial");
}

// ------------------------------------------------------------ Cancel

TEST_P(ClientDataFailure, CancelEndsARunningDataTransferPromptly) {
  // The server sends a block, then keeps the data connection open and silent for
  // 20 s; Cancel from the progress handler must not wait for it.
  p.peer.files["f"] = qftest::Pattern(40000);
  Reply r("150 Opening");
  r.data.hold_ms = 20000;
  p.peer.Script("RETR", {r});
  p.client.OnDataTransferProgress = [&](void*, std::int32_t) { p.client.Cancel(); };
  std::string local = dir.File("f");
  qftest::WriteAll(local, "OLD");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(p.client.Retrieve("f", local), EmsCanceledError);
  EXPECT_LT(SecondsSince(t0), 10.0);
  EXPECT_EQ(qftest::ReadAll(local), "OLD");
  EXPECT_EQ(dir.AllNames(), (std::vector<std::string>{"f"}));
  EXPECT_EQ(p.client.SocketHandle, ws::INVALID_SOCKET);
}
