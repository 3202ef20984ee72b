// The end of a TLS stream that the peer sends: its close_notify is answered while
// the peer still waits for it (the two-way shutdown of vsftpd), before the end is
// judged; a peer that closed at once, so that the answer draws a reset, still
// gives whole data; a connection that ends without close_notify is a cut.
#include <gtest/gtest.h>

#include <string>

#include "net/Mssocket.h"
#include "net/msTlsErrors.h"
#include "net/msutils.h"
#include "net_test_env.h"
#include "platform/message_pump.h"
#include "platform/streams.h"
#include "support/tls_stream_peer.h"
#include "support/tls_test_certs.h"

using qftest::TestCertificates;
using qftest::TlsStreamPeer;

namespace {

std::string Payload() {
  std::string p(100000, '\0');
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>((i * 31 + (i >> 8)) & 0xFF);
  return p;
}

// Connects to the peer and makes the handshake, the peer's certificate pinned.
void ConnectSecured(TmsClientSocket& sock, TlsStreamPeer& peer) {
  sock.SetTimeOut(10);
  sock.SetHost("127.0.0.1");
  sock.Port = static_cast<std::int16_t>(peer.Port());
  sock.Connect();
  plat::TlsClientOptions options;
  options.host = "127.0.0.1";
  options.pinned_sha256 = TestCertificates::Get().HexFingerprint("good");
  sock.StartTls(options, nullptr);
}

struct EndRow {
  const char* name;
  TlsStreamPeer::End end;
  // The client reads only once the peer has ended its side, so that the answer
  // meets a closed connection (and its reset is in before the end is judged).
  bool read_late;
};

class TlsStreamEnd : public ::testing::TestWithParam<EndRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(TestCertificates::Get().ok()) << TestCertificates::Get().error(); }
  void TearDown() override { sock.Disconnect(); }
  TmsClientSocket sock{nullptr};
};

TEST_P(TlsStreamEnd, CloseNotifyIsAnsweredAtOnceAndTheDataIsWhole) {
  const EndRow& r = GetParam();
  const std::string payload = Payload();
  TlsStreamPeer peer(payload, r.end);
  ConnectSecured(sock, peer);
  if (r.read_late) {
    ASSERT_TRUE(peer.WaitDone(10000));
  }
  TMemoryStream got;
  sock.ReceiveStream(&got, -1, 0);
  ASSERT_EQ(got.Size(), static_cast<std::int64_t>(payload.size()));
  EXPECT_TRUE(std::string(got.Data().begin(), got.Data().end()) == payload) << "the data differs";
  if (r.end == TlsStreamPeer::End::kTwoWay) {
    // Before anything else is done with the socket: the peer holds the connection
    // until our close_notify comes, so an answer left to a later step (or to the
    // peer's close) would keep both sides waiting.
    EXPECT_TRUE(peer.WaitAnswered(10000)) << "our close_notify did not come while the peer waited";
  }
  if (r.read_late) {
    // The reset that the answer drew from the closed connection is in.
    nettest::PumpUntil([] { return false; }, 300);
  }
  EXPECT_NO_THROW(sock.CheckPeerClose());
  sock.Disconnect();
  ASSERT_TRUE(peer.WaitDone(10000));
  EXPECT_EQ(peer.Error(), "");
  // Ours went out once: nothing follows it.
  EXPECT_EQ(peer.BytesAfterCloseNotify(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TlsStreamEnd,
    ::testing::Values(EndRow{"TwoWay", TlsStreamPeer::End::kTwoWay, false},
                      EndRow{"CloseAtOnce", TlsStreamPeer::End::kCloseAtOnce, false},
                      EndRow{"CloseAtOnceReadLate", TlsStreamPeer::End::kCloseAtOnce, true}),
    [](const ::testing::TestParamInfo<EndRow>& i) { return std::string(i.param.name); });

// Without close_notify the end of the connection is no end of the data, whenever
// the client reads it.
TEST(TlsStreamCut, EndWithoutCloseNotifyIsACut) {
  ASSERT_TRUE(TestCertificates::Get().ok()) << TestCertificates::Get().error();
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "read after the end" : "read as it comes");
    TlsStreamPeer peer(Payload(), TlsStreamPeer::End::kCut);
    TmsClientSocket sock(nullptr);
    ConnectSecured(sock, peer);
    if (late) {
      ASSERT_TRUE(peer.WaitDone(10000));
    }
    TMemoryStream got;
    try {
      sock.ReceiveStream(&got, -1, 0);
      ADD_FAILURE() << "a cut stream was taken for whole";
    } catch (const EmsTlsError& e) {
      EXPECT_EQ(e.Failure, tfCut) << e.Message;
    }
    sock.Disconnect();
  }
}

}  // namespace
