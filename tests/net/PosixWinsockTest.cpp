// The project's own POSIX Winsock, tested directly through the binding: results,
// error codes and the re-enabling rules of its asynchronous notifications.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_peer.h"
#include "net/Mswsock.h"
#include "net_test_env.h"
#include "platform/message_pump.h"
#include "platform/modules.h"

using qftest::LoopbackPeer;

namespace {

struct Note {
  ws::TSocket s;
  int event;
  int error;
};

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    w = msWinsock;
    wnd = plat::AllocateHWnd([this](plat::WindowHandle, std::uint32_t msg, plat::WParam wp,
                                    plat::LParam lp) -> plat::LResult {
      if (msg == plat::WM_SOCKET) {
        auto l = static_cast<std::int32_t>(lp);
        notes.push_back({static_cast<ws::TSocket>(wp), TmsWinsock::GetSelectEvent(l),
                         TmsWinsock::GetSelectError(l)});
      }
      return 0;
    });
  }
  void TearDown() override {
    for (ws::TSocket s : open) w->closesocket(s);
    plat::DeallocateHWnd(wnd);
  }
  ws::TSocket NewSocket() {
    ws::TSocket s = w->socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    EXPECT_NE(s, ws::INVALID_SOCKET);
    open.push_back(s);
    return s;
  }
  ws::sockaddr_in Loopback(std::uint16_t port) {
    ws::sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = ws::AF_INET;
    a.sin_port = w->htons(port);
    a.sin_addr.s_addr = nettest::kLoopbackAddr;
    return a;
  }
  int Count(int event) {
    int n = 0;
    for (const Note& x : notes) n += x.event == event;
    return n;
  }
  // Dispatches for a while so that anything due has arrived.
  void Settle(int ms = 300) {
    nettest::PumpUntil([] { return false; }, ms);
  }
  bool WaitFor(int event, int count = 1) {
    return nettest::PumpUntil([&] { return Count(event) >= count; }, 10000);
  }
  // A non-blocking connected socket with all notifications, to `peer`.
  ws::TSocket ConnectedTo(LoopbackPeer& peer) {
    ws::TSocket s = NewSocket();
    EXPECT_EQ(w->WSAAsyncSelect(s, wnd, plat::WM_SOCKET, 55), 0);
    peer.Start();
    ws::sockaddr_in a = Loopback(peer.Port());
    EXPECT_EQ(w->connect(s, &a, sizeof a), -1);
    EXPECT_EQ(w->WSAGetLastError(), ws::WSAEWOULDBLOCK);
    EXPECT_TRUE(WaitFor(ws::FD_CONNECT));
    return s;
  }
  TmsWinsock* w = nullptr;
  plat::WindowHandle wnd = 0;
  std::vector<Note> notes;
  std::vector<ws::TSocket> open;
};

TEST_F(Notifications, ConnectOnceThenWriteOnce) {
  LoopbackPeer peer;
  ws::TSocket s = ConnectedTo(peer);
  Settle();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0].event, ws::FD_CONNECT);
  EXPECT_EQ(notes[0].error, 0);
  EXPECT_EQ(notes[0].s, s);
  EXPECT_EQ(notes[1].event, ws::FD_WRITE);
  EXPECT_EQ(Count(ws::FD_CONNECT), 1);
  EXPECT_EQ(Count(ws::FD_WRITE), 1);  // not again while no send would block
  EXPECT_EQ(w->send(s, "x", 1, 0), 1);
  Settle();
  EXPECT_EQ(Count(ws::FD_WRITE), 1);
}

TEST_F(Notifications, RefusedConnectCarriesTheError) {
  ws::TSocket s = NewSocket();
  ASSERT_EQ(w->WSAAsyncSelect(s, wnd, plat::WM_SOCKET, 55), 0);
  ws::sockaddr_in a = Loopback(LoopbackPeer::UnusedPort());
  EXPECT_EQ(w->connect(s, &a, sizeof a), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEWOULDBLOCK);
  ASSERT_TRUE(WaitFor(ws::FD_CONNECT));
  Settle();
  EXPECT_EQ(notes[0].error, ws::WSAECONNREFUSED);
  EXPECT_EQ(Count(ws::FD_CONNECT), 1);
  EXPECT_EQ(Count(ws::FD_WRITE), 0);
}

TEST_F(Notifications, ReadIsReEnabledByRecv) {
  LoopbackPeer peer;
  peer.Send("abcdef").Pause(2000).Send("g");
  ws::TSocket s = ConnectedTo(peer);
  ASSERT_TRUE(WaitFor(ws::FD_READ));
  Settle(200);
  EXPECT_EQ(Count(ws::FD_READ), 1);  // once, however long the data waits
  char buf[16];
  EXPECT_EQ(w->recv(s, buf, 2, 0), 2);  // data remains: posted again
  ASSERT_TRUE(WaitFor(ws::FD_READ, 2));
  EXPECT_EQ(w->recv(s, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  // Nothing left: a recv that would block re-enables the notification.
  EXPECT_EQ(w->recv(s, buf, sizeof buf, 0), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEWOULDBLOCK);
  ASSERT_TRUE(WaitFor(ws::FD_READ, 3));  // the late "g"
  EXPECT_EQ(w->recv(s, buf, sizeof buf, 0), 1);
}

TEST_F(Notifications, CloseOnceAfterTheDataWasRead) {
  LoopbackPeer peer;
  peer.Send("xy").Close();
  ws::TSocket s = ConnectedTo(peer);
  ASSERT_TRUE(WaitFor(ws::FD_READ));
  char buf[8];
  EXPECT_EQ(w->recv(s, buf, sizeof buf, 0), 2);
  ASSERT_TRUE(WaitFor(ws::FD_CLOSE));
  Settle();
  EXPECT_EQ(Count(ws::FD_CLOSE), 1);
  EXPECT_EQ(notes.back().error, 0);
  EXPECT_EQ(w->recv(s, buf, sizeof buf, 0), 0);
  Settle();
  EXPECT_EQ(Count(ws::FD_CLOSE), 1);
}

TEST_F(Notifications, ResetGivesCloseWithTheError) {
  LoopbackPeer peer;
  // The reset comes once the connection is up (see PendingErrorKeepsAReset).
  peer.Pause(500).Reset();
  ws::TSocket s = ConnectedTo(peer);
  ASSERT_TRUE(WaitFor(ws::FD_CLOSE));
  for (const Note& n : notes)
    if (n.event == ws::FD_CLOSE) {
      EXPECT_EQ(n.error, ws::WSAECONNRESET);
    }
  // A send to the reset connection fails with an error; SIGPIPE never comes.
  std::signal(SIGPIPE, SIG_DFL);
  int r = 0;
  for (int i = 0; i < 3 && r >= 0; ++i) r = w->send(s, "data", 4, 0);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAECONNRESET);
  // And it stays reset for reading too.
  char c;
  EXPECT_EQ(w->recv(s, &c, 1, 0), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAECONNRESET);
}

TEST_F(Notifications, WriteAgainAfterASendThatWouldBlock) {
  LoopbackPeer peer;
  peer.Pause(500).Collect(-1);  // reads nothing for a while, then everything
  ws::TSocket s = ConnectedTo(peer);
  ASSERT_TRUE(WaitFor(ws::FD_WRITE));
  std::vector<char> block(65536, 'w');
  int r;
  do {
    r = w->send(s, block.data(), static_cast<int>(block.size()), 0);
  } while (r > 0);
  ASSERT_EQ(w->WSAGetLastError(), ws::WSAEWOULDBLOCK);
  ASSERT_TRUE(WaitFor(ws::FD_WRITE, 2));
  EXPECT_GT(w->send(s, block.data(), 10, 0), 0);
}

TEST_F(Notifications, AcceptIsReEnabledByAccept) {
  ws::TSocket l = NewSocket();
  ws::sockaddr_in a = Loopback(0);
  ASSERT_EQ(w->bind(l, &a, sizeof a), 0);
  ASSERT_EQ(w->WSAAsyncSelect(l, wnd, plat::WM_SOCKET, ws::FD_ACCEPT), 0);
  ASSERT_EQ(w->listen(l, 5), 0);
  std::int32_t len = sizeof a;
  ASSERT_EQ(w->getsockname(l, &a, &len), 0);
  const std::uint16_t port = static_cast<std::uint16_t>(w->htons(a.sin_port));
  auto c1 = LoopbackPeer::Connecting(port);
  auto c2 = LoopbackPeer::Connecting(port);
  c1->Start();
  c2->Start();
  ASSERT_TRUE(WaitFor(ws::FD_ACCEPT));
  Settle();
  EXPECT_EQ(Count(ws::FD_ACCEPT), 1);
  ws::sockaddr_in peer;
  len = sizeof peer;
  ws::TSocket s1 = w->accept(l, &peer, &len);
  ASSERT_NE(s1, ws::INVALID_SOCKET);
  open.push_back(s1);
  EXPECT_EQ(peer.sin_addr.s_addr, nettest::kLoopbackAddr);
  EXPECT_EQ(len, 16);
  ASSERT_TRUE(WaitFor(ws::FD_ACCEPT, 2));  // the second caller still waits
  ws::TSocket s2 = w->accept(l, nullptr, nullptr);
  ASSERT_NE(s2, ws::INVALID_SOCKET);
  open.push_back(s2);
  EXPECT_EQ(w->accept(l, nullptr, nullptr), ws::INVALID_SOCKET);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEWOULDBLOCK);
}

TEST_F(Notifications, SelectMakesNonBlockingAndPinsIt) {
  LoopbackPeer peer;
  ws::TSocket s = ConnectedTo(peer);
  char c;
  EXPECT_EQ(w->recv(s, &c, 1, 0), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEWOULDBLOCK);
  std::uint32_t off = 0;
  EXPECT_EQ(w->ioctlsocket(s, ws::FIONBIO, &off), -1);  // notifications still on
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEINVAL);
  EXPECT_EQ(w->WSAAsyncSelect(s, wnd, plat::WM_SOCKET, 0), 0);
  EXPECT_EQ(w->ioctlsocket(s, ws::FIONBIO, &off), 0);
}

TEST(PosixWinsock, ErrorsOfPlainCalls) {
  TmsWinsock* w = msWinsock;
  char c;
  EXPECT_EQ(w->recv(12345, &c, 1, 0), -1);  // never made here: not a socket
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAENOTSOCK);
  EXPECT_EQ(w->closesocket(0), -1);  // standard input is no socket of ours
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAENOTSOCK);
  EXPECT_EQ(w->socket(99, ws::SOCK_STREAM, 0), ws::INVALID_SOCKET);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEAFNOSUPPORT);
  // wsock32 itself is Winsock 1.1, IPv4 only; IPv6 sockets are ws2_32's (which the
  // binding asks for AF_INET6).
  auto wsock32_socket = reinterpret_cast<ws::socket_fn>(
      plat::GetProcAddress(plat::LoadLibrary("wsock32.dll"), "socket"));
  ASSERT_NE(wsock32_socket, nullptr);
  EXPECT_EQ(wsock32_socket(ws::AF_INET6, ws::SOCK_STREAM, 0), ws::INVALID_SOCKET);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEAFNOSUPPORT);
  EXPECT_EQ(w->inet_addr("127.0.0.1"), nettest::kLoopbackAddr);
  EXPECT_EQ(w->inet_addr("1.2.3"), 0x03000201u);  // BSD short forms
  EXPECT_EQ(w->inet_addr("1.2.3.400"), ws::INADDR_NONE);
  EXPECT_EQ(w->inet_addr(""), ws::INADDR_NONE);
  ws::in_addr a{0x0100007Fu};
  EXPECT_STREQ(w->inet_ntoa(a), "127.0.0.1");
  ws::hostent* h = w->gethostbyname("localhost");  // from the hosts file
  ASSERT_NE(h, nullptr);
  std::uint32_t first;
  std::memcpy(&first, h->h_addr_list[0], 4);
  EXPECT_EQ(first, nettest::kLoopbackAddr);
  EXPECT_EQ(msWinsock->ResolveHost("localhost"), "127.0.0.1");
}

TEST(PosixWinsock, BlockingRefusedConnect) {
  TmsWinsock* w = msWinsock;
  ws::TSocket s = w->socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ws::sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = ws::AF_INET;
  a.sin_port = w->htons(LoopbackPeer::UnusedPort());
  a.sin_addr.s_addr = nettest::kLoopbackAddr;
  EXPECT_EQ(w->connect(s, &a, sizeof a), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAECONNREFUSED);
  EXPECT_EQ(w->closesocket(s), 0);
  EXPECT_EQ(w->closesocket(s), -1);
}

}  // namespace

// The two calls that end a data connection: shutdown of the sending side (the
// peer reads the end, later sends fail with WSAESHUTDOWN) and SO_ERROR, which
// keeps a reset this module has seen and refuses other options.
TEST_F(Notifications, ShutdownEndsTheSendingSideOnly) {
  LoopbackPeer peer;
  peer.Collect(-1).Send("after").Close();
  ws::TSocket s = ConnectedTo(peer);
  EXPECT_EQ(w->send(s, "abc", 3, 0), 3);
  EXPECT_EQ(w->shutdown(s, ws::SD_SEND), 0);
  EXPECT_EQ(w->send(s, "d", 1, 0), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAESHUTDOWN);
  // The peer read to our end, answers and closes: reading still works.
  ASSERT_TRUE(WaitFor(ws::FD_READ));
  char buf[16];
  ASSERT_TRUE(nettest::PumpUntil([&] { return w->recv(s, buf, sizeof buf, 0) == 5; }));
  EXPECT_EQ(std::string(buf, 5), "after");
  ASSERT_TRUE(WaitFor(ws::FD_CLOSE));
  EXPECT_EQ(w->recv(s, buf, sizeof buf, 0), 0);
  EXPECT_EQ(peer.Received(), "abc");
  int err = -1;
  std::int32_t len = sizeof err;
  EXPECT_EQ(w->getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char*>(&err), &len), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(w->shutdown(s, 7), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEINVAL);
}

TEST_F(Notifications, PendingErrorKeepsAReset) {
  LoopbackPeer peer;
  // The reset comes once the connection is up: one that beats the connect's own
  // notification is reported as a failed connect instead.
  peer.Pause(500).Reset();
  ws::TSocket s = ConnectedTo(peer);
  ASSERT_TRUE(WaitFor(ws::FD_CLOSE));
  for (int i = 0; i < 2; ++i) {  // read twice: it stays
    int err = 0;
    std::int32_t len = sizeof err;
    EXPECT_EQ(w->getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char*>(&err), &len),
              0);
    EXPECT_EQ(err, ws::WSAECONNRESET);
  }
  // A send of no bytes fails as well (nothing goes on the wire).
  EXPECT_EQ(w->send(s, "", 0, 0), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAECONNRESET);
  int v = 0;
  std::int32_t len = sizeof v;
  EXPECT_EQ(w->getsockopt(s, ws::SOL_SOCKET, 0x0004 /* SO_REUSEADDR */, reinterpret_cast<char*>(&v), &len), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAENOPROTOOPT);
  len = 2;
  EXPECT_EQ(w->getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char*>(&v), &len), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAEFAULT);
}

TEST(PosixWinsock, ShutdownOfASocketWithoutConnection) {
  TmsWinsock* w = msWinsock;
  ws::TSocket s = w->socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ASSERT_NE(s, ws::INVALID_SOCKET);
  EXPECT_EQ(w->shutdown(s, ws::SD_SEND), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAENOTCONN);
  EXPECT_EQ(w->closesocket(s), 0);
  EXPECT_EQ(w->shutdown(s, ws::SD_SEND), -1);
  EXPECT_EQ(w->WSAGetLastError(), ws::WSAENOTSOCK);
}

// The pumps of several threads poll every socket at once (as Parallel's lanes do):
// each result must reach the socket it was polled for. A listener nobody calls sits
// beside connections that take data and close while the other threads poll, so an
// accept notification for it, a connection that does not get all its data or its
// close, shows a result handed to the wrong socket.
TEST(PosixWinsock, NotificationsOfManyThreadsReachTheirOwnSockets) {
  TmsWinsock* w = msWinsock;
  constexpr int kThreads = 4;
  constexpr int kPieces = 300;
  std::atomic<int> connected{0};
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> lanes;
  for (int t = 0; t < kThreads; ++t) {
    lanes.emplace_back([&, t] {
      LoopbackPeer peer;
      peer.SendPieces(std::vector<std::string>(kPieces, std::string(1, char('a' + t))), 3).Close();
      std::string got;
      bool closed = false;
      ws::TSocket s = w->socket(ws::AF_INET, ws::SOCK_STREAM, 0);
      plat::WindowHandle wnd =
          plat::AllocateHWnd([&](plat::WindowHandle, std::uint32_t msg, plat::WParam wp,
                                 plat::LParam lp) -> plat::LResult {
            if (msg != plat::WM_SOCKET) return 0;
            if (static_cast<ws::TSocket>(wp) != s) ++failures;
            const int ev = TmsWinsock::GetSelectEvent(static_cast<std::int32_t>(lp));
            if (ev == ws::FD_READ || ev == ws::FD_CLOSE) {
              char buf[256];
              int n;
              while ((n = w->recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, n);
            }
            if (ev == ws::FD_CLOSE) closed = true;
            return 0;
          });
      EXPECT_EQ(w->WSAAsyncSelect(s, wnd, plat::WM_SOCKET, 55), 0);
      peer.Start();
      ws::sockaddr_in a;
      std::memset(&a, 0, sizeof a);
      a.sin_family = ws::AF_INET;
      a.sin_port = w->htons(peer.Port());
      a.sin_addr.s_addr = nettest::kLoopbackAddr;
      w->connect(s, &a, sizeof a);
      ++connected;
      EXPECT_TRUE(nettest::PumpUntil([&] { return closed; }, 30000)) << "lane " << t;
      EXPECT_EQ(got, std::string(kPieces, char('a' + t))) << "lane " << t;
      w->closesocket(s);
      plat::DeallocateHWnd(wnd);
      // Keeps pumping (and polling everyone's sockets) until the others are done.
      nettest::PumpUntil([&] { return stop.load(); }, 30000);
    });
  }
  // Lanes that open, connect and close sockets all the time, so that descriptor
  // numbers are closed and handed out again while other pumps poll them: each
  // connect must still get its notification.
  const std::uint16_t refused = LoopbackPeer::UnusedPort();
  for (int t = 0; t < 2; ++t) {
    lanes.emplace_back([&, t] {
      int outcome = 0;
      ws::TSocket s = ws::INVALID_SOCKET;
      plat::WindowHandle wnd =
          plat::AllocateHWnd([&](plat::WindowHandle, std::uint32_t msg, plat::WParam wp,
                                 plat::LParam lp) -> plat::LResult {
            if (msg != plat::WM_SOCKET || static_cast<ws::TSocket>(wp) != s) return 0;
            if (TmsWinsock::GetSelectEvent(static_cast<std::int32_t>(lp)) == ws::FD_CONNECT)
              outcome = TmsWinsock::GetSelectError(static_cast<std::int32_t>(lp));
            return 0;
          });
      for (int k = 0; k < 150 && !stop; ++k) {
        outcome = 0;
        s = w->socket(ws::AF_INET, ws::SOCK_STREAM, 0);
        ASSERT_EQ(w->WSAAsyncSelect(s, wnd, plat::WM_SOCKET, ws::FD_CONNECT), 0);
        ws::sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = ws::AF_INET;
        a.sin_port = w->htons(refused);
        a.sin_addr.s_addr = nettest::kLoopbackAddr;
        w->connect(s, &a, sizeof a);
        const bool got = nettest::PumpUntil([&] { return outcome != 0; }, 10000);
        EXPECT_TRUE(got) << "churning lane " << t << ", connect " << k;
        w->closesocket(s);
        if (!got) break;
      }
      plat::DeallocateHWnd(wnd);
    });
  }
  nettest::PumpUntil([&] { return connected.load() == kThreads; }, 10000);
  // Created after the connections, so its descriptor comes after theirs in a pass.
  int accepts = 0;
  plat::WindowHandle wnd = plat::AllocateHWnd(
      [&](plat::WindowHandle, std::uint32_t msg, plat::WParam, plat::LParam lp) -> plat::LResult {
        if (msg == plat::WM_SOCKET &&
            TmsWinsock::GetSelectEvent(static_cast<std::int32_t>(lp)) == ws::FD_ACCEPT)
          ++accepts;
        return 0;
      });
  ws::TSocket l = w->socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ws::sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = ws::AF_INET;
  a.sin_addr.s_addr = nettest::kLoopbackAddr;
  ASSERT_EQ(w->bind(l, &a, sizeof a), 0);
  ASSERT_EQ(w->WSAAsyncSelect(l, wnd, plat::WM_SOCKET, ws::FD_ACCEPT), 0);
  ASSERT_EQ(w->listen(l, 5), 0);
  nettest::PumpUntil([&] { return false; }, kPieces * 3 + 1000);
  stop = true;
  for (std::thread& lane : lanes) lane.join();
  EXPECT_EQ(accepts, 0);
  EXPECT_EQ(failures.load(), 0);
  w->closesocket(l);
  plat::DeallocateHWnd(wnd);
}
