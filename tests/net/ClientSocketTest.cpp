// TmsClientSocket: host and proxy texts, connecting (refused, canceled, repeated,
// blocking) and numbered multi-line replies over loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loopback_peer.h"
#include "net/Mssocket.h"
#include "net/Mswsock.h"
#include "net/msutils.h"
#include "net_test_env.h"
#include "platform/message_pump.h"
#include "support/expect_raised.h"

using nettest::TReplySocket;
using qftest::LoopbackPeer;

namespace {

TEST(ClientSocketTexts, SetHost) {
  struct Case {
    std::string proxy;
    std::int16_t defaultPort;
    std::string value;
    std::string host;
    std::int16_t port;
  } cases[] = {
      {"", 21, "ftp.example:2121", "ftp.example", 2121},
      {"", 21, "ftp.example", "ftp.example", 21},
      {"", 0, "ftp.example", "ftp.example", 99},     // no default: Port kept
      {"", 21, "ftp.example:abc", "ftp.example", 21}, // not a number
      {"", 21, "ftp.example:", "ftp.example", 21},
      {"", 21, "h:70000", "h", 21},                   // no TCP port
      {"", 21, "h:-5", "h", 21},
      {"", 21, "h:65535", "h", -1},                   // the signed field's bits
      {"", 21, "h:1:2", "h", 21},                     // first colon splits
      {"proxy", 21, "ftp.example:2121", "ftp.example:2121", 21},  // a proxy keeps it whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TmsClientSocket s(nullptr);
    s.DefaultPort = c.defaultPort;
    s.Port = 99;
    if (!c.proxy.empty()) s.SetProxy(c.proxy);
    s.SetHost(c.value);
    EXPECT_EQ(s.Host(), c.host);
    EXPECT_EQ(s.Port, c.port);
  }
}

TEST(ClientSocketTexts, SetProxy) {
  TmsClientSocket s(nullptr);
  s.DefaultPort = 21;
  s.SetProxy("gate:8021");
  EXPECT_EQ(s.Proxy(), "gate");
  EXPECT_EQ(s.ProxyPort, 8021);
  s.SetProxy("gate:x");
  EXPECT_EQ(s.ProxyPort, 0);
  s.SetProxy("gate");
  EXPECT_EQ(s.ProxyPort, 0);
  s.SetHost("ftp.example:2121");  // proxy set: kept whole
  EXPECT_EQ(s.Host(), "ftp.example:2121");
  EXPECT_EQ(s.Port, 21);
  s.SetProxy("");  // clearing the proxy splits the stored host again
  EXPECT_EQ(s.Proxy(), "");
  EXPECT_EQ(s.Host(), "ftp.example");
  EXPECT_EQ(s.Port, 2121);
  s.SetHost(std::string(300, 'h'));  // a short string holds 255
  EXPECT_EQ(s.Host().size(), 255u);
}

TEST(ClientSocketTexts, Defaults) {
  TmsClientSocket s(nullptr);
  EXPECT_EQ(s.DefaultPort, 0);
  EXPECT_EQ(s.Port, 0);
  EXPECT_FALSE(s.Blocking);
  EXPECT_EQ(s.GetReplyCode("220 x"), 1);
}

class ClientSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    sock = new TReplySocket(nullptr);
    sock->SetTimeOut(5);
  }
  void TearDown() override {
    sock->Disconnect();
    delete sock;
  }
  void Connect(LoopbackPeer& p) {
    sock->SetHost("127.0.0.1");
    sock->Port = static_cast<std::int16_t>(p.Port());
    p.Start();
    sock->Connect();
  }
  TReplySocket* sock = nullptr;
};

TEST_F(ClientSocket, ConnectFiresEventsAndRecordsThePeer) {
  LoopbackPeer p;
  std::vector<std::string> events;
  sock->OnConnecting = [&](void* s) {
    EXPECT_EQ(s, static_cast<void*>(sock));
    events.push_back("connecting");
  };
  sock->OnConnected = [&](void*) { events.push_back("connected"); };
  Connect(p);
  // Once from the notification and once at the end of Connect.
  EXPECT_EQ(events, (std::vector<std::string>{"connecting", "connected", "connected"}));
  EXPECT_TRUE(sock->Connected);
  EXPECT_EQ(sock->RemoteAddress, nettest::kLoopbackAddr);
  EXPECT_EQ(sock->RemotePort, p.Port());
}

TEST_F(ClientSocket, RefusedConnection) {
  sock->SetHost("127.0.0.1");
  sock->Port = static_cast<std::int16_t>(LoopbackPeer::UnusedPort());
  qftest::ExpectRaised<EWinsockError>(
      [&] { sock->Connect(); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "[10061] Connection refused");
      });
  EXPECT_NE(sock->SocketHandle, ws::INVALID_SOCKET);  // left for the caller to close
}

TEST_F(ClientSocket, RefusedConnectionInBlockingMode) {
  sock->Blocking = true;
  sock->SetHost("127.0.0.1");
  sock->Port = static_cast<std::int16_t>(LoopbackPeer::UnusedPort());
  qftest::ExpectRaised<EWinsockError>(
      [&] { sock->Connect(); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "[10061] Connection refused");
      });
}

TEST_F(ClientSocket, BlockingModeReadsWithoutACounter) {
  LoopbackPeer p;
  p.Send("220 ready\r\n");
  sock->Blocking = true;
  Connect(p);
  EXPECT_EQ(sock->TimeCounter, nullptr);
  EXPECT_EQ(sock->ReadReply(), 220);
  EXPECT_EQ(sock->LastReply, "220 ready");
}

TEST_F(ClientSocket, SwitchingModesDropsAndRemakesTheCounter) {
  LoopbackPeer p;
  p.Send("200 a\r\n");
  Connect(p);
  sock->SetBlockingMode(true);
  EXPECT_EQ(sock->TimeCounter, nullptr);
  EXPECT_FALSE(sock->TimedOut());
  sock->SetTimeOut(9);
  sock->SetBlockingMode(false);
  ASSERT_NE(sock->TimeCounter, nullptr);
  EXPECT_EQ(sock->TimeCounter->TimeOut, 9);
  sock->SelectEvents();
  EXPECT_EQ(sock->ReadReply(), 200);
  // Without a socket Winsock refuses, and the refusal is raised.
  sock->Disconnect();
  EXPECT_THROW(sock->SetBlockingMode(false), EWinsockError);
}

TEST_F(ClientSocket, ConnectThroughTheProxy) {
  LoopbackPeer p;
  p.Send("220 proxy\r\n");
  sock->SetHost("no.such.host.example:21");
  sock->SetProxy("127.0.0.1:" + std::to_string(p.Port()));
  p.Start();
  sock->Connect();  // the host name is never looked up
  EXPECT_EQ(sock->ReadReply(), 220);
  EXPECT_EQ(sock->RemotePort, p.Port());
}

TEST_F(ClientSocket, CancelFromAHandlerEndsTheConnectWait) {
  // The connect notification's handler runs inside Connect's wait and cancels.
  LoopbackPeer p;
  sock->OnConnected = [&](void*) { sock->Cancel(); };
  sock->SetHost("127.0.0.1");
  sock->Port = static_cast<std::int16_t>(p.Port());
  p.Start();
  qftest::ExpectRaised<EmsCanceledError>(
      [&] { sock->Connect(); },
      [&](const EmsCanceledError& e) {
        EXPECT_EQ(e.Message, "Operation has been canceled");
      });
  EXPECT_TRUE(sock->Canceled);
  EXPECT_EQ(sock->SocketHandle, ws::INVALID_SOCKET);
}

#if !defined(_WIN32)
// A connection attempt that stays pending (see StalledListener: native only).
TEST_F(ClientSocket, PendingConnectTimesOut) {
  qftest::StalledListener stalled;
  sock->SetTimeOut(1);
  sock->SetHost("127.0.0.1");
  sock->Port = static_cast<std::int16_t>(stalled.Port());
  const auto start = nettest::NowMs();
  qftest::ExpectRaised<EmsTimedOutError>(
      [&] { sock->Connect(); },
      [&](const EmsTimedOutError& e) {
        EXPECT_EQ(e.Message, "Operation timed out");
      });
  EXPECT_GE(nettest::NowMs() - start, 500u);
  EXPECT_FALSE(sock->Connected);
}

TEST_F(ClientSocket, PendingConnectCanceledByATimerHandler) {
  qftest::StalledListener stalled;
  sock->SetTimeOut(30);
  sock->SetHost("127.0.0.1");
  sock->Port = static_cast<std::int16_t>(stalled.Port());
  // Like the status window's close request: a handler that runs in the wait.
  TmsTimer closeRequest;
  closeRequest.SetOnTimer([&](void*) { sock->Cancel(); });
  qftest::ExpectRaised<EmsCanceledError>(
      [&] { sock->Connect(); },
      [&](const EmsCanceledError& e) {
        EXPECT_EQ(e.Message, "Operation has been canceled");
      });
  EXPECT_EQ(sock->SocketHandle, ws::INVALID_SOCKET);
}
#endif

TEST_F(ClientSocket, ReconnectClosesTheEarlierSocket) {
  LoopbackPeer first;
  first.Collect();  // returns when the client's first socket is closed
  Connect(first);
  LoopbackPeer second;
  sock->Port = static_cast<std::int16_t>(second.Port());
  second.Start();
  sock->Connect();
  EXPECT_TRUE(first.WaitDone(10000)) << "the first connection was not closed";
}

TEST_F(ClientSocket, ReplyCases) {
  struct Case {
    const char* name;
    std::string bytes;
    bool closeAfter;  // the peer closes right after the bytes
    int code;
    std::string last;
  } cases[] = {
      {"three-line greeting", "220-Welcome\r\n220-to here\r\n220 ready\r\n", false, 220,
       "220 ready"},
      {"other code inside", "220-a\r\n331 not the end\r\n220 end\r\n", false, 220, "220 end"},
      {"hyphen lines inside", "230-a\r\n230-b\r\n230 c\r\n", false, 230, "230 c"},
      {"single line", "200 ok\r\n", false, 200, "200 ok"},
      {"no number is never multi-line", "abc-def\r\n", false, 0, "abc-def"},
      // The peer closes within the second line: it is the last one read.
      {"closed mid-reply", "220-a\r\n220-b", true, 220, "220-b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer p;
    if (c.closeAfter)
      p.Send(c.bytes).Close();
    else
      p.Send(c.bytes + "999 after\r\n");
    Connect(p);
    EXPECT_EQ(sock->ReadReply(), c.code);
    EXPECT_EQ(sock->LastReply, c.last);
    if (!c.closeAfter) {
      std::string line;
      sock->ReadLine(line);
      EXPECT_EQ(line, "999 after");  // nothing of the next reply was consumed
    }
    sock->Disconnect();
  }
}

TEST_F(ClientSocket, ReadReplyLineGivesTheCode) {
  LoopbackPeer p;
  p.Send("331 need password\r\n");
  Connect(p);
  std::string line;
  EXPECT_EQ(sock->ReadReplyLine(line), 331);
  EXPECT_EQ(line, "331 need password");
}

// Two replies and the start of a data stream in one segment: the second reply is
// taken from what the first read brought (the socket's handle is hidden meanwhile,
// so any system call or wait would fail and raise), and the data behind it reaches
// ReceiveStream whole.
TEST_F(ClientSocket, RepliesAndDataInOneSegment) {
  const std::int64_t dataSize = 10000;  // more than one read brings
  std::string data;
  for (std::int64_t i = 0; i < dataSize; ++i) data += LoopbackPeer::Pattern(i);
  LoopbackPeer p;
  p.Send("220-Welcome\r\n220 ready\r\n331 need password\r\n" + data);
  Connect(p);
  EXPECT_EQ(sock->ReadReply(), 220);
  EXPECT_EQ(sock->LastReply, "220 ready");
  const ws::TSocket handle = sock->SocketHandle;
  sock->SocketHandle = ws::INVALID_SOCKET;
  EXPECT_EQ(sock->ReadReply(), 331);
  EXPECT_EQ(sock->LastReply, "331 need password");
  sock->SocketHandle = handle;
  TMemoryStream target;
  sock->ReceiveStream(&target, dataSize, 0);
  ASSERT_EQ(target.Size(), dataSize);
  EXPECT_EQ(std::string(target.Data().data(), target.Data().size()), data);
}

// A line handed out from the read-ahead leaves the time counter stopped: an idle
// connection that later waits for its next reply gets its whole TimeOut again,
// however long it sat idle in between.
TEST_F(ClientSocket, IdleAfterABufferedLineDoesNotRunOutOfTime) {
  sock->SetTimeOut(3);
  LoopbackPeer p;
  p.Send("220-Welcome\r\n220 ready\r\n").Pause(4500).Send("200 ok\r\n");
  Connect(p);
  EXPECT_EQ(sock->ReadReply(), 220);  // the second line comes from the read-ahead
  const std::uint64_t idleUntil = plat::TickCount64() + 4000;
  while (plat::TickCount64() < idleUntil) {
    plat::ProcessMessages();
    plat::WaitForWork(100);
  }
  EXPECT_FALSE(sock->TimedOut());
  EXPECT_EQ(sock->ReadReply(), 200);
  EXPECT_EQ(sock->LastReply, "200 ok");
}

// A phase that must end as a whole bounds the socket's waits however the bytes
// trickle: a line whose bytes keep coming well inside the idle time-out ends with
// EmsTimedOutError at the phase's deadline (a phase inside it never moves that
// deadline later). What came so far stays for the next read, and once the phase is
// over the same line is read in full: the deadline was the phase's, not the
// socket's.
TEST_F(ClientSocket, APhaseBoundsALineWhoseBytesTrickle) {
  sock->SetTimeOut(10);
  LoopbackPeer p;
  std::vector<std::string> pieces(30, "x");
  pieces.push_back("\r\n");
  p.SendPieces(pieces, 100);
  Connect(p);
  std::string line;
  {
    const TmsSocketPhase phase(*sock, TmsDeadline::AfterMs(1000));
    const std::uint64_t end = sock->PhaseDeadline.Tick();
    {
      const TmsSocketPhase inner(*sock, TmsDeadline::After(60));
      EXPECT_EQ(sock->PhaseDeadline.Tick(), end);
      EXPECT_THROW(sock->ReadLine(line), EmsTimedOutError);
    }
    EXPECT_EQ(sock->PhaseDeadline.Tick(), end);
  }
  EXPECT_FALSE(sock->PhaseDeadline.IsSet());
  EXPECT_FALSE(sock->TimedOut());
  sock->ReadLine(line);
  EXPECT_EQ(line, std::string(30, 'x'));
}

}  // namespace
