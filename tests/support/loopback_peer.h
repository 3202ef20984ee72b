// A small scripted TCP peer for socket tests, running in a thread of the test
// program and talking only over loopback (127.0.0.1).
//
// Server side (default): listens on 127.0.0.1 at a free port at once, accepts one
// connection when Start() is called and then runs its script. Client side
// (LoopbackPeer::Connecting(port)): connects to a listener under test instead.
//
//   qftest::LoopbackPeer peer;
//   peer.SendPieces({"22", "0 hel", "lo\r\n"}, 50).Close().Start();
//   sock.Port = peer.Port(); ...
//
// After the script the connection stays open and silent until the peer is
// destroyed (or Close/Reset ended it). The destructor stops everything and joins.
// Test code only: uses the system's own socket API (Winsock 2 on Win32).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qftest {

class LoopbackPeer {
 public:
  LoopbackPeer();  // listening on 127.0.0.1:0
  static std::unique_ptr<LoopbackPeer> Connecting(std::uint16_t port);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  // Listening port (server side) or the port connected to (client side).
  std::uint16_t Port() const;

  // Script steps, run in order once connected.
  LoopbackPeer& Send(const std::string& bytes);
  LoopbackPeer& SendPieces(const std::vector<std::string>& pieces, int delay_ms);
  // `count` bytes of Pattern(), in blocks.
  LoopbackPeer& SendPattern(std::int64_t count);
  LoopbackPeer& Pause(int ms);
  // Reads until `count` bytes arrived (-1: until the other side closes); kept in
  // Received(). Gives up after 30 s without data.
  LoopbackPeer& Collect(std::int64_t count = -1);
  // Echoes every byte back until the other side closes.
  LoopbackPeer& Echo();
  LoopbackPeer& Close();  // orderly close (FIN)
  LoopbackPeer& Reset();  // abortive close (RST)

  // Accepts (or connects) and runs the script in the peer's thread.
  void Start();
  // Waits until the script has run to its end (true) or `ms` passed (false).
  bool WaitDone(int ms = 30000);
  // Bytes collected so far.
  std::string Received() const;
  // Peer address that the accepted connection came from (dotted), after Start.
  std::string PeerAddress() const;

  // Byte i of the pattern that SendPattern sends.
  static char Pattern(std::int64_t i) {
    return static_cast<char>((i * 131 + (i >> 9) * 7 + (i >> 17)) & 0xFF);
  }
  // A loopback port where nobody listens (bound and released at once).
  static std::uint16_t UnusedPort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  explicit LoopbackPeer(std::uint16_t connect_port);
};

// A loopback listener that never accepts and whose queue is already full, so a
// further connection attempt neither succeeds nor fails: it just waits (Linux drops
// the handshake of a full queue). Windows refuses such attempts instead, so tests
// that need a pending connect are native only.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  std::uintptr_t listener_;
  std::vector<std::uintptr_t> fillers_;
  std::uint16_t port_ = 0;
};

}  // namespace qftest
