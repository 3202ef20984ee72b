// IPv6 in the socket layer: address texts, the bracketed host forms of SetHost,
// ResolveAll, a client and a listener of our own over ::1, and a host name with
// an IPv4 and an IPv6 address tried in turn (a ws2_32 whose getaddrinfo gives both
// for one test name, all other calls the system's).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/Mssocket.h"
#include "net/Mswsock.h"
#include "net/WinsockStartup.h"
#include "net_test_env.h"
#include "platform/exceptions.h"
#include "platform/modules.h"
#include "support/expect_raised.h"
#if !defined(_WIN32)
#include "platform/posix/wsock32.h"
#endif

namespace {

TmsInetAddress V6(std::initializer_list<int> bytes, std::uint32_t scope = 0) {
  TmsInetAddress a = TmsInetAddress::V6Any();
  int i = 0;
  for (int b : bytes) a.Bytes[i++] = static_cast<std::uint8_t>(b);
  a.ScopeId = scope;
  return a;
}

TmsInetAddress V6Loopback() {
  TmsInetAddress a = TmsInetAddress::V6Any();
  a.Bytes[15] = 1;
  return a;
}

TEST(InetAddress, TextsAndEquality) {
  EXPECT_EQ(TmsInetAddress::V4(nettest::kLoopbackAddr).Text(), "127.0.0.1");
  EXPECT_EQ(TmsInetAddress::V4(nettest::kLoopbackAddr).HostText(), "127.0.0.1");
  EXPECT_EQ(V6Loopback().Text(), "::1");
  EXPECT_EQ(V6Loopback().HostText(), "[::1]");
  EXPECT_EQ(TmsInetAddress::V6Any().Text(), "::");
  EXPECT_EQ(TmsInetAddress().Text(), "");
  // RFC 5952: lower case, no leading zeros, the longest (first) run of zeros as
  // "::", a single zero group written out.
  EXPECT_EQ(V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}).Text(),
            "2001:db8::1:0:0:1");
  EXPECT_EQ(V6({0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}).Text(), "1:0:0:2::3");
  EXPECT_EQ(V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}).Text(),
            "2001:db8:0:1:1:1:1:1");
  EXPECT_EQ(V6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd}, 3).Text(),
            "fe80::abcd%3");
  // An IPv4 peer and the same address mapped into IPv6 are different peers.
  const TmsInetAddress mapped = V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1});
  EXPECT_EQ(mapped.Text(), "::ffff:7f00:1");
  EXPECT_NE(mapped, TmsInetAddress::V4(nettest::kLoopbackAddr));
  EXPECT_NE(mapped, V6Loopback());
  EXPECT_EQ(V6Loopback(), V6Loopback());
  EXPECT_EQ(V6Loopback().V4Address(), 0u);
}

struct HostCase {
  const char* text;
  const char* host;   // nullptr: Connect refuses the text
  std::int16_t port;
};

TEST(ClientSocketHost, BracketedForms) {
  const HostCase cases[] = {
      {"[::1]:2121", "::1", 2121},
      {"[::1]", "::1", 21},
      {"[::1]:", "::1", 21},       // an empty port: the default, as for "host:"
      {"[::1]:x1", "::1", 21},     // a port that is no number: the default
      {"[2001:db8::5]:65535", "2001:db8::5", -1},
      {"[fe80::1%eth0]:990", "fe80::1%eth0", 990},
      {"[::ffff:127.0.0.1]:21", "::ffff:127.0.0.1", 21},
      {"127.0.0.1:2121", "127.0.0.1", 2121},  // as before
      {"[::1", nullptr, 0},
      {"[::1]x", nullptr, 0},
      {"[::1]2121", nullptr, 0},
      {"[]", nullptr, 0},
      {"[]:21", nullptr, 0},
      {"[127.0.0.1]", nullptr, 0},
      {"[localhost]:21", nullptr, 0},
      {"[::1%]", nullptr, 0},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.text);
    nettest::TReplySocket s(nullptr);
    s.DefaultPort = 21;
    bool connecting = false;
    s.OnConnecting = [&](void*) { connecting = true; };
    s.SetHost(c.text);
    if (c.host != nullptr) {
      EXPECT_EQ(s.Host(), c.host);
      EXPECT_EQ(s.Port, c.port);
      continue;
    }
    qftest::ExpectRaised<EArgumentError>(
        [&] { s.Connect(); },
        [&](const EArgumentError& e) {
          EXPECT_EQ(e.Message.rfind(std::string("Invalid server address ") + c.text + ": ", 0), 0u)
              << e.Message;
        });
    EXPECT_FALSE(connecting) << "nothing may be tried for such a text";
    EXPECT_EQ(s.SocketHandle, ws::INVALID_SOCKET);
  }
  // Clearing the proxy applies SetHost to Host again: the address stays one.
  nettest::TReplySocket q(nullptr);
  q.DefaultPort = 21;
  q.SetHost("[::1]:2121");
  q.SetProxy("");
  EXPECT_EQ(q.Host(), "::1");
  EXPECT_EQ(q.Port, 21);  // as for a host name: the default port again
  // With a proxy, the host text goes to the proxy as it is.
  nettest::TReplySocket p(nullptr);
  p.SetProxy("proxy:8021");
  p.SetHost("[::1]:2121");
  EXPECT_EQ(p.Host(), "[::1]:2121");
}

TEST(ClientSocketHost, BareIPv6TextsAreNamed) {
  for (const char* bare : {"::1", "2001:db8::5", "host:21:x", "::"})
    EXPECT_NE(BareIPv6Problem(bare), "") << bare;
  for (const char* fine : {"", "host", "host:21", "[::1]:21", "[::1", "127.0.0.1:2121"})
    EXPECT_EQ(BareIPv6Problem(fine), "") << fine;
}

TEST(ResolveAll, LiteralsAndNames) {
  TmsWinsock& w = *msWinsock;
  std::vector<TmsInetAddress> a = w.ResolveAll("127.0.0.1");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], TmsInetAddress::V4(nettest::kLoopbackAddr));
  a = w.ResolveAll("localhost");
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a[0].IsV4()) << "IPv4 addresses come first";
  ASSERT_TRUE(w.HasWinsock2());
  a = w.ResolveAll("::1");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0], V6Loopback());
  // A text with a colon is an IPv6 address or nothing, never a name.
  for (const char* bad : {"1::2::3", "::1x", "12345::1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(w.ResolveAll(bad), EWinsockError);
  }
}

bool Ipv6Loopback() {
  TmsSimpleListenerSocket l(nullptr);
  l.BindInet = V6Loopback();
  try {
    l.Listen();
    l.StopListening();
    return true;
  } catch (const EWinsockError&) {
    return false;
  }
}

// Our listener on ::1 and our client: the connection, both peers' addresses.
TEST(ClientSocketIpv6, ConnectsToOurListenerOnIpv6Loopback) {
  if (!Ipv6Loopback()) GTEST_SKIP() << "no IPv6 loopback (::1) here";
  TmsSimpleListenerSocket l(nullptr);
  l.BindInet = V6Loopback();
  bool accepted = false;
  l.OnSLSConnectionRequested = [&](void*) { accepted = true; };
  l.Listen();
  nettest::TReplySocket c(nullptr);
  c.SetHost("[::1]:" + std::to_string(l.LocalPort()));
  c.Connect();
  EXPECT_TRUE(c.Connected);
  EXPECT_EQ(c.RemoteInet, V6Loopback());
  EXPECT_EQ(c.RemoteAddress, 0u);
  EXPECT_EQ(c.RemotePort, l.LocalPort());
  ASSERT_TRUE(nettest::PumpUntil([&] { return accepted; }));
  EXPECT_EQ(l.PeerInet, V6Loopback());
  l.ServerSocket->SendLine("220 over IPv6");
  EXPECT_EQ(c.ReadReply(), 220);
  c.Disconnect();
  l.StopListening();
}

// --- a ws2_32 whose getaddrinfo gives "two.test" two addresses --------------

ws::getaddrinfo_fn g_realGetaddrinfo = nullptr;

int QF_STDCALL TwoAddressGetaddrinfo(const char* node, const char* service,
                                     const ws::addrinfo* hints, ws::addrinfo** res) {
  if (node == nullptr || std::strcmp(node, "two.test") != 0)
    return g_realGetaddrinfo(node, service, hints, res);
  // 127.0.0.1 and ::1, as a resolver gives them for a name that has both; the
  // IPv6 one first, so that the binding's order is what is seen.
  ws::addrinfo* v6 = nullptr;
  ws::addrinfo* v4 = nullptr;
  if (int rc = g_realGetaddrinfo("::1", service, hints, &v6)) return rc;
  if (int rc = g_realGetaddrinfo("127.0.0.1", service, hints, &v4)) return rc;
  ws::addrinfo* tail = v6;
  while (tail->ai_next != nullptr) tail = tail->ai_next;
  tail->ai_next = v4;  // freeaddrinfo frees the chain node by node
  *res = v6;
  return 0;
}

class TwoAddressName : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Ipv6Loopback()) GTEST_SKIP() << "no IPv6 loopback (::1) here";
    real_ = plat::LoadLibrary("ws2_32.dll");
    ASSERT_NE(real_, 0u);
    for (const char* name : {"WSAStartup", "WSACleanup", "socket", "bind", "connect", "accept",
                             "getsockname", "freeaddrinfo"})
      exports_.functions[name] = plat::GetProcAddress(real_, name);
    g_realGetaddrinfo =
        reinterpret_cast<ws::getaddrinfo_fn>(plat::GetProcAddress(real_, "getaddrinfo"));
    exports_.functions["getaddrinfo"] = reinterpret_cast<void*>(&TwoAddressGetaddrinfo);
    StopWinsock();
    plat::RegisterModule("ws2_32.dll", &exports_);
    StartWinsock();
    swapped_ = true;
  }
  void TearDown() override {
    if (!swapped_) return;
    StopWinsock();
#if defined(_WIN32)
    plat::RegisterModule("ws2_32.dll", nullptr);  // the system's library again
#else
    plat::RegisterModule("ws2_32.dll", &plat::posix::Ws2_32Exports());
#endif
    StartWinsock();
    plat::FreeLibrary(real_);
  }
  plat::ModuleExports exports_;
  plat::ModuleHandle real_ = 0;
  bool swapped_ = false;
};

TEST_F(TwoAddressName, IPv4IsTriedFirstThenIPv6) {
  const std::vector<TmsInetAddress> all = msWinsock->ResolveAll("two.test");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], TmsInetAddress::V4(nettest::kLoopbackAddr));
  EXPECT_EQ(all[1], V6Loopback());

  nettest::TReplySocket c(nullptr);
  // One round on a port that ::1 got from the system; false when the same port on
  // 127.0.0.1 was taken meanwhile, and the round is run again on a new one.
  auto round = [&]() -> bool {
    // Only ::1 listens: 127.0.0.1 refuses, ::1 takes the connection.
    TmsSimpleListenerSocket v6(nullptr);
    v6.BindInet = V6Loopback();
    v6.Listen();
    c.SetTimeOut(10);
    c.SetHost("two.test:" + std::to_string(v6.LocalPort()));
    int connected_events = 0;
    c.OnConnected = [&](void*) { ++connected_events; };
    c.Connect();
    EXPECT_TRUE(c.Connected);
    if (c.RemoteInet != V6Loopback()) {
      // Another test program listens on that port of 127.0.0.1: a round elsewhere.
      c.Disconnect();
      c.OnConnected = nullptr;
      v6.StopListening();
      return false;
    }
    EXPECT_GE(connected_events, 1);
    c.Disconnect();

    // Both listen on that port: the IPv4 address, first in line, takes it.
    TmsSimpleListenerSocket v4(nullptr);
    v4.BindAddress = nettest::kLoopbackAddr;
    v4.Port = static_cast<std::int16_t>(v6.LocalPort());
    try {
      v4.Listen();
    } catch (const EWinsockError& e) {
      // Another test program took that port on 127.0.0.1 since ::1 got it.
      if (e.Message.rfind("[10048]", 0) != 0) throw;
      c.Disconnect();
      c.OnConnected = nullptr;  // the round's counter ends with it
      v6.StopListening();
      return false;
    }
    c.Connect();
    EXPECT_EQ(c.RemoteInet, TmsInetAddress::V4(nettest::kLoopbackAddr));
    EXPECT_EQ(c.RemoteAddress, nettest::kLoopbackAddr);
    c.Disconnect();
    c.OnConnected = nullptr;
    v4.StopListening();
    v6.StopListening();
    return true;
  };
  int rounds = 1;
  while (!round()) ASSERT_LT(++rounds, 6) << "no port free on both loopback addresses";

  // Neither listens any more: the last address's refusal is the error.
  qftest::ExpectRaised<EWinsockError>([&] { c.Connect(); }, [&](const EWinsockError& e) {
    EXPECT_EQ(e.Message, "[10061] Connection refused");
  });
  EXPECT_EQ(c.RemoteInet, V6Loopback()) << "both addresses were tried";
  c.Disconnect();
}

// 127.0.0.1 takes no connection (a listener whose queue is full drops the
// attempt unanswered): it gets its share of the time-out, and ::1 the rest, where
// the connection is made. Spent whole on the first address, the time-out would
// end Connect with EmsTimedOutError.
TEST_F(TwoAddressName, AnAddressThatDoesNotAnswerLeavesTimeForTheNext) {
  TmsWinsock& w = *msWinsock;
  const ws::TSocket full = w.socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ws::sockaddr_in a;
  TmsInetAddress::V4(nettest::kLoopbackAddr).ToRecord(0, a);
  ASSERT_EQ(w.bind(full, &a, sizeof a), 0);
  ASSERT_EQ(w.listen(full, 0), 0);
  std::int32_t len = sizeof a;
  ASSERT_EQ(w.getsockname(full, &a, &len), 0);
  const auto* port_bytes = reinterpret_cast<const unsigned char*>(&a.sin_port);  // high first
  const auto port = static_cast<std::uint16_t>((port_bytes[0] << 8) | port_bytes[1]);
  // One connection fills the queue (it is never accepted).
  const ws::TSocket filler = w.socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  ASSERT_EQ(w.connect(filler, &a, sizeof a), 0);

  TmsSimpleListenerSocket v6(nullptr);
  v6.BindInet = V6Loopback();
  v6.Port = static_cast<std::int16_t>(port);
  v6.Listen();
  nettest::TReplySocket c(nullptr);
  c.SetTimeOut(4);  // 2 s for 127.0.0.1, the rest for ::1
  c.SetHost("two.test:" + std::to_string(port));
  c.Connect();
  EXPECT_TRUE(c.Connected);
  EXPECT_EQ(c.RemoteInet, V6Loopback());
  c.Disconnect();
  v6.StopListening();
  w.closesocket(filler);
  w.closesocket(full);
}

#if !defined(_WIN32)
// A system without ws2_32 (on POSIX it can be taken away): names resolve through
// gethostbyname, IPv4 connects as ever, and an IPv6 address is refused clearly.
TEST(WithoutWinsock2, IPv4AsBeforeAndNoIPv6) {
  StopWinsock();
  plat::RegisterModule("ws2_32.dll", nullptr);
  StartWinsock();
  EXPECT_FALSE(msWinsock->HasWinsock2());
  const std::vector<TmsInetAddress> a = msWinsock->ResolveAll("localhost");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a[0], TmsInetAddress::V4(nettest::kLoopbackAddr));
  qftest::ExpectRaised<EWinsockError>(
      [&] { msWinsock->ResolveAll("::1"); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "[10047] Address family not supported by protocol family");
      });
  TmsSimpleListenerSocket l(nullptr);
  l.BindAddress = nettest::kLoopbackAddr;
  l.Listen();
  nettest::TReplySocket c(nullptr);
  c.SetHost("localhost:" + std::to_string(l.LocalPort()));
  c.Connect();
  EXPECT_EQ(c.RemoteAddress, nettest::kLoopbackAddr);
  c.Disconnect();
  l.StopListening();
  StopWinsock();
  plat::RegisterModule("ws2_32.dll", &plat::posix::Ws2_32Exports());
  StartWinsock();
  EXPECT_TRUE(msWinsock->HasWinsock2());
}
#endif

}  // namespace
