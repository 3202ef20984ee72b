// The listening side: Listen on a free port, accept one connection into the
// owned ServerSocket, refuse peers by address, and failures of Listen.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/loopback_peer.h"
#include "net/Mssocket.h"
#include "net/Mswsock.h"
#include "net_test_env.h"
#include "platform/message_pump.h"
#include "support/expect_raised.h"

using qftest::LoopbackPeer;

namespace {

// Drives a listener through whole connections on a single thread, with scripted peers on the other
// end. The tests that take callers set their handlers, call Listen, and give the peer the port
// read back from LocalPort. The handlers change captured locals, and PumpUntil dispatches messages
// until those locals show the expected state. Data then passes through the owned ServerSocket,
// which is closed separately from the listening socket.
TEST(ListenerSocket, Defaults) {
  TmsSimpleListenerSocket l(nullptr);
  EXPECT_EQ(l.ServerSocketTimeOut, 60);
  EXPECT_FALSE(l.BlockingServerSockets);
  EXPECT_EQ(l.Port, 0);
  EXPECT_EQ(l.BindAddress, ws::INADDR_ANY);
  ASSERT_NE(l.ServerSocket, nullptr);
  EXPECT_EQ(l.ServerSocket->Owner(), &l);
  EXPECT_EQ(l.ServerSocket->TimeOut(), 60);
  EXPECT_EQ(l.ServerSocket->SocketHandle, ws::INVALID_SOCKET);
}

TEST(ListenerSocket, AcceptsOneConnection) {
  TmsSimpleListenerSocket l(nullptr);
  l.BindAddress = nettest::kLoopbackAddr;  // tests stay on loopback
  bool started = false, requested = false, stopped = false;
  l.OnStart = [&](void* s) {
    EXPECT_EQ(s, static_cast<void*>(&l));
    started = true;
  };
  l.OnSLSConnectionRequested = [&](void* s) {
    EXPECT_EQ(s, static_cast<void*>(&l));
    // Already handed over and registered when the event fires.
    EXPECT_NE(l.ServerSocket->SocketHandle, ws::INVALID_SOCKET);
    requested = true;
  };
  l.OnStop = [&](void*) { stopped = true; };
  l.Listen();
  // No messages are pumped between Listen and this check, so OnStart has to fire inside the Listen
  // call. OnStop is held to the same rule after StopListening below.
  EXPECT_TRUE(started);
  EXPECT_EQ(l.SelectResult, 0);
  // Port was left at 0, so the system picks a free one, and only LocalPort can tell the peer where
  // to connect.
  const std::uint16_t port = l.LocalPort();
  ASSERT_NE(port, 0);

  auto peer = LoopbackPeer::Connecting(port);
  // Collect(5) matches the reply exactly: "bye" plus CR LF is 3 + 2 = 5 bytes, so the peer
  // finishes without waiting for a close.
  peer->Send("hello\r\n").Collect(5);
  peer->Start();
  ASSERT_TRUE(nettest::PumpUntil([&] { return requested; }));
  EXPECT_EQ(l.PeerAddress, nettest::kLoopbackAddr);
  EXPECT_NE(l.PeerPort, 0);

  TmsSocket& s = *l.ServerSocket;
  s.SetTimeOut(5);
  std::string line;
  s.ReadLine(line);
  EXPECT_EQ(line, "hello");
  s.SendLine("bye");
  ASSERT_TRUE(peer->WaitDone());
  EXPECT_EQ(peer->Received(), "bye\r\n");

  const ws::TSocket listening = l.SocketHandle;
  l.StopListening();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(l.SocketHandle, listening);  // keeps its value
  // Closing it again fails in Winsock and raises.
  EXPECT_THROW(l.StopListening(), EWinsockError);
  s.Disconnect();
}

// A data connection's sockets go and the next one's come, as in a job of many
// files: notifications for the sockets that went -- queued before they were closed,
// or sent later for one that its owner left open -- never reach the next ones.
TEST(ListenerSocket, NotificationsOfAGoneConnectionNeverReachTheNextOne) {
  for (const bool left_open : {false, true}) {
    SCOPED_TRACE(left_open ? "the old connection left open" : "the old connection closed");
    ws::TSocket leaked = ws::INVALID_SOCKET;
    std::unique_ptr<LoopbackPeer> old_peer;
    {
      TmsSimpleListenerSocket l(nullptr);
      l.BindAddress = nettest::kLoopbackAddr;  // tests stay on loopback
      bool requested = false;
      l.OnSLSConnectionRequested = [&](void*) { requested = true; };
      l.Listen();
      old_peer = LoopbackPeer::Connecting(l.LocalPort());
      if (left_open) old_peer->Pause(300);  // its bytes and close come once the sockets went
      old_peer->Send("old\r\n").Close();
      old_peer->Start();
      ASSERT_TRUE(nettest::PumpUntil([&] { return requested; }));
      if (left_open) {
        leaked = l.ServerSocket->SocketHandle;
      } else {
        ASSERT_TRUE(old_peer->WaitDone());
        plat::Sleep(100);  // its bytes and close are notified; nobody dispatches them
        l.ServerSocket->Disconnect();
      }
      l.StopListening();
    }
    TmsSimpleListenerSocket next(nullptr);
    next.BindAddress = nettest::kLoopbackAddr;
    bool requested = false;
    int reads = 0;
    next.OnSLSConnectionRequested = [&](void*) { requested = true; };
    next.ServerSocket->OnRead = [&](void*) { ++reads; };
    next.Listen();
    auto peer = LoopbackPeer::Connecting(next.LocalPort());
    peer->Collect();  // sends nothing; ends when we close
    peer->Start();
    ASSERT_TRUE(nettest::PumpUntil([&] { return requested; }));
    ASSERT_TRUE(old_peer->WaitDone());
    nettest::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(next.ServerSocket->Closed);
    EXPECT_FALSE(next.ServerSocket->CloseNotified);
    next.ServerSocket->Disconnect();
    next.StopListening();
    EXPECT_TRUE(peer->WaitDone());
    if (leaked != ws::INVALID_SOCKET) msWinsock->closesocket(leaked);
  }
}

TEST(ListenerSocket, FilterRefusesAPeerAndKeepsWaiting) {
  TmsSimpleListenerSocket l(nullptr);
  l.BindAddress = nettest::kLoopbackAddr;  // tests stay on loopback
  int offered = 0;
  bool requested = false;
  // The first caller is refused, the second accepted.
  l.OnAcceptFilter = [&](const TmsInetAddress& addr) {
    EXPECT_EQ(addr.V4Address(), nettest::kLoopbackAddr);
    // The count rises before the comparison: the first caller gives 1 > 1, false, and the second
    // gives 2 > 1, true.
    return ++offered > 1;
  };
  l.OnSLSConnectionRequested = [&](void*) { requested = true; };
  l.Listen();
  auto rogue = LoopbackPeer::Connecting(l.LocalPort());
  rogue->Collect();  // ends when the listener closes it
  rogue->Start();
  ASSERT_TRUE(nettest::PumpUntil([&] { return offered == 1; }));
  EXPECT_FALSE(requested);
  // The zero limit keeps WaitDone from holding up this thread, which must go on dispatching while
  // the peer finishes.
  EXPECT_TRUE(nettest::PumpUntil([&] { return rogue->WaitDone(0); }))
      << "the refused connection was not closed";

  auto good = LoopbackPeer::Connecting(l.LocalPort());
  good->Send("ok\r\n");
  good->Start();
  ASSERT_TRUE(nettest::PumpUntil([&] { return requested; }));
  std::string line;
  l.ServerSocket->SetTimeOut(5);
  l.ServerSocket->ReadLine(line);
  EXPECT_EQ(line, "ok");
  l.ServerSocket->Disconnect();
  l.StopListening();
}

TEST(ListenerSocket, ASecondCallerDoesNotReplaceTheConnection) {
  TmsSimpleListenerSocket l(nullptr);
  l.BindAddress = nettest::kLoopbackAddr;  // tests stay on loopback
  int requests = 0;
  l.OnSLSConnectionRequested = [&](void*) { ++requests; };
  l.Listen();
  auto first = LoopbackPeer::Connecting(l.LocalPort());
  first->Send("first\r\n");
  first->Start();
  ASSERT_TRUE(nettest::PumpUntil([&] { return requests == 1; }));
  const ws::TSocket held = l.ServerSocket->SocketHandle;
  auto second = LoopbackPeer::Connecting(l.LocalPort());
  second->Collect();
  second->Start();
  EXPECT_TRUE(nettest::PumpUntil([&] { return second->WaitDone(0); }))
      << "the second caller was not turned away";
  // The condition is never true, so this dispatches for the full 200 ms and gives a wrong second
  // request time to show up. The false result is expected and ignored.
  nettest::PumpUntil([] { return false; }, 200);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(l.ServerSocket->SocketHandle, held);
  std::string line;
  l.ServerSocket->SetTimeOut(5);
  // An unchanged handle alone would not show that the connection still works; reading the first
  // caller's line does.
  l.ServerSocket->ReadLine(line);
  EXPECT_EQ(line, "first");
  l.ServerSocket->Disconnect();
  l.StopListening();
}

TEST(ListenerSocket, ListenOnAPortInUseFailsAndClosesItsSocket) {
  TmsSimpleListenerSocket a(nullptr);
  a.BindAddress = nettest::kLoopbackAddr;
  a.Listen();
  TmsSimpleListenerSocket b(nullptr);
  b.BindAddress = nettest::kLoopbackAddr;
  // Port is a signed 16-bit field, so a port above 32767 turns negative with the same bits: 50000
  // is stored as -15536.
  b.Port = static_cast<std::int16_t>(a.LocalPort());
  qftest::ExpectRaised<EWinsockError>(
      [&] { b.Listen(); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "[10048] Address already in use");
      });
  // A failed Listen must leave the handle as it was before the call, so b needs no StopListening
  // here.
  EXPECT_EQ(b.SocketHandle, ws::INVALID_SOCKET);
  a.StopListening();
}

}  // namespace
