// A one-connection TLS server on 127.0.0.1 for socket tests of how a TLS stream
// ends: after the handshake (a session of tls_peer_engine.h, certificate "good")
// it sends its bytes and ends the session the way the test names, in a thread of
// the test program.
//
//   qftest::TlsStreamPeer peer(std::string(70000, 'x'), qftest::TlsStreamPeer::End::kTwoWay);
//   sock.Port = peer.Port(); sock.Connect(); sock.StartTls(...);
//   sock.ReceiveStream(&s, -1, 0);
//   EXPECT_TRUE(peer.WaitAnswered(10000));
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace qftest {

class TlsStreamPeer {
 public:
  enum class End {
    // close_notify, then the TCP connection is closed at once.
    kCloseAtOnce,
    // close_notify, then the client's close_notify is awaited (vsftpd's two-way
    // shutdown); after it the peer reads on until the client closes, so that
    // whatever the client sends after its close_notify is counted.
    kTwoWay,
    // No close_notify: the TCP connection just ends.
    kCut,
  };

  TlsStreamPeer(std::string payload, End end);  // listening at once
  ~TlsStreamPeer();                             // stops the thread, closes everything
  TlsStreamPeer(const TlsStreamPeer&) = delete;
  TlsStreamPeer& operator=(const TlsStreamPeer&) = delete;

  std::uint16_t Port() const;
  // Waits (at most `ms`) until the peer has ended the connection.
  bool WaitDone(int ms);
  // kTwoWay: waits (at most `ms`) for the client's close_notify; false when the
  // connection ended first or the time passed.
  bool WaitAnswered(int ms);
  // kTwoWay: bytes the client sent after its close_notify (once the peer is done).
  std::size_t BytesAfterCloseNotify() const;
  // What went wrong on the peer's side (the engine, the handshake), if anything.
  std::string Error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qftest
