// The end of a transfer over loopback: after receiving, an orderly close passes
// and a reset is reported, also when it came in while nobody was reading (which
// Wine reports to recv as a plain end); after sending, the sending side is shut
// down and the peer's close awaited: its orderly close passes, a reset, silence
// beyond the limit and Cancel each fail.
#include <gtest/gtest.h>

#include <string>

#include "support/loopback_peer.h"
#include "net/Mssocket.h"
#include "net/Mswsock.h"
#include "net/msutils.h"
#include "net_test_env.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "platform/streams.h"

using nettest::NowMs;
using qftest::LoopbackPeer;

namespace {

class CloseSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    sock = std::make_unique<TmsClientSocket>(nullptr);
    sock->SetTimeOut(10);
  }
  void TearDown() override { sock->Disconnect(); }
  void Connect(LoopbackPeer& p) {
    sock->SetHost("127.0.0.1");
    sock->Port = static_cast<std::int16_t>(p.Port());
    p.Start();
    sock->Connect();
  }
  // Receives until the peer's close, then judges that close; the error text or "".
  std::string ReceiveAndJudge(TStream& into) {
    try {
      sock->ReceiveStream(&into, -1, 0);
      sock->CheckPeerClose();
    } catch (const EWinsockError& e) {
      return e.Message;
    }
    return "";
  }
  std::unique_ptr<TmsClientSocket> sock;
};

TEST_F(CloseSocket, OrderlyCloseAfterReceivingPasses) {
  LoopbackPeer p;
  p.SendPattern(100000).Close();
  Connect(p);
  TMemoryStream s;
  EXPECT_EQ(ReceiveAndJudge(s), "");
  EXPECT_EQ(s.Size(), 100000);
  EXPECT_TRUE(sock->Closed);
}

// With and without a pause: a reset that meets a waiting recv, and one that comes
// in while the client does something else.
TEST_F(CloseSocket, ResetAfterReceivingFailsWhenEverItCame) {
  for (int pause_ms : {0, 400}) {
    SCOPED_TRACE(pause_ms);
    LoopbackPeer p;
    p.SendPattern(30000).Reset();
    Connect(p);
    ASSERT_TRUE(p.WaitDone(5000));
    if (pause_ms > 0) plat::Sleep(static_cast<std::uint32_t>(pause_ms));
    TMemoryStream s;
    EXPECT_EQ(ReceiveAndJudge(s), "[10054] Connection reset by peer");
    sock->Disconnect();
  }
}

TEST_F(CloseSocket, FinishSendingWaitsForThePeersOrderlyClose) {
  LoopbackPeer p;
  // The peer reads to the end of our data, says a few words (dropped) and closes
  // a moment later.
  p.Collect(-1).Send("late bytes").Pause(300).Close();
  Connect(p);
  const std::string data(50000, 'u');
  sock->SendBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  const std::uint64_t t0 = NowMs();
  sock->FinishSending(10);
  EXPECT_GE(NowMs() - t0, 250u) << "did not wait for the peer's close";
  EXPECT_TRUE(sock->Closed);
  ASSERT_TRUE(p.WaitDone(5000));
  EXPECT_EQ(p.Received(), data);
}

TEST_F(CloseSocket, FinishSendingFailsOnAReset) {
#if defined(_WIN32)
  // Wine (8.0) reports a reset that comes in after the sending side was shut down,
  // while the client waits, as an orderly close, and nothing that Winsock 1.1
  // offers tells them apart there (recv, SO_ERROR and the close notification say
  // 0, a send fails with WSAESHUTDOWN either way). The FTP client's "SIZE" after
  // the upload is the judge in that case.
  GTEST_SKIP() << "Wine hides a reset that follows our shutdown";
#endif
  LoopbackPeer p;
  p.Collect(-1).Reset();
  Connect(p);
  const std::string data(20000, 'r');
  sock->SendBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  EXPECT_THROW(sock->FinishSending(10), EWinsockError);
}

TEST_F(CloseSocket, FinishSendingEndsAtItsLimitWhenThePeerNeverCloses) {
  LoopbackPeer p;
  p.Collect(-1).Pause(5000).Close();
  Connect(p);
  sock->SendBuffer("x", 1);
  const std::uint64_t t0 = NowMs();
  EXPECT_THROW(sock->FinishSending(1), EmsTimedOutError);
  const std::uint64_t took = NowMs() - t0;
  EXPECT_GE(took, 900u);
  EXPECT_LT(took, 4000u);
}

TEST_F(CloseSocket, CancelEndsTheWaitForThePeersClose) {
  LoopbackPeer p;
  p.Collect(-1).Pause(5000).Close();
  Connect(p);
  sock->SendBuffer("x", 1);
  TmsSocket* s = sock.get();
  // A handler that runs inside the wait, as the status window's close request does.
  plat::WindowHandle wnd = plat::AllocateHWnd(
      [s](plat::WindowHandle w, std::uint32_t m, plat::WParam wp, plat::LParam lp) -> plat::LResult {
        if (m != plat::WM_TIMER) return plat::DefWindowProc(w, m, wp, lp);
        plat::KillTimer(w, 1);
        s->Cancel();
        return 0;
      });
  plat::SetTimer(wnd, 1, 300);
  EXPECT_THROW(sock->FinishSending(10), EmsCanceledError);
  plat::KillTimer(wnd, 1);
  plat::DeallocateHWnd(wnd);
  EXPECT_EQ(sock->SocketHandle, ws::INVALID_SOCKET);
}

}  // namespace
