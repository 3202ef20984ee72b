// The TLS stream peer of tls_stream_peer.h.
#include "tls_stream_peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tls_peer_engine.h"
#include "tls_test_certs.h"

#if defined(_WIN32)
#include <winsock2.h>
using sock_t = SOCKET;
static const sock_t kBad = INVALID_SOCKET;
static const int kSendFlags = 0;
static void CloseSock(sock_t s) { closesocket(s); }
static int Poll1(sock_t s, int ms) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return WSAPoll(&p, 1, ms);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using sock_t = int;
static const sock_t kBad = -1;
// A client that went away gives the peer an error, never SIGPIPE.
static const int kSendFlags = MSG_NOSIGNAL;
static void CloseSock(sock_t s) { ::close(s); }
static int Poll1(sock_t s, int ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms);
}
#endif

namespace qftest {

namespace {

// Longest the peer waits for the client at any step: longer than any time-out of
// the client under test, so that a client that waits for the peer shows as such.
constexpr auto kPatience = std::chrono::seconds(60);

// Sends everything, going on after partial sends; false once the client cannot be reached. Empty
// input succeeds without a send, as when an engine step makes no records.
bool SendAll(sock_t s, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int n = ::send(s, bytes.data() + at, static_cast<int>(bytes.size() - at), kSendFlags);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// What the test's thread and the peer's thread share. payload, end, listener and port are set
// before the thread starts, and conn belongs to the peer's thread alone. lock guards done,
// answered, after_close and error; stop is atomic because the polling loops read it without the
// lock.
struct TlsStreamPeer::Impl {
  std::string payload;
  End end;
  sock_t listener = kBad;
  sock_t conn = kBad;
  std::uint16_t port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
  mutable std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  bool answered = false;
  std::size_t after_close = 0;
  std::string error;

  // Only records the reason. The caller has to return itself, and waiting tests are woken when
  // Run() sets done.
  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> g(lock);
    error = why;
  }

  // The next bytes from the client, or empty at its end (or the peer's).
  std::string Next() {
    const auto end_by = std::chrono::steady_clock::now() + kPatience;
    // Polls in slices of 50 ms so that a stop from the destructor is noticed soon and not after
    // the full patience.
    while (!stop && std::chrono::steady_clock::now() < end_by) {
      if (Poll1(conn, 50) <= 0) continue;
      char buf[65536];
      const int n = ::recv(conn, buf, sizeof buf, 0);
      // A close, an error, a stop and a time-out all give an empty string, so callers need one
      // check only. Otherwise it is whatever one recv gave, which need not end where a TLS record
      // ends.
      return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    return std::string();
  }

  // Takes the one connection this peer serves, with the same sliced wait as Next(); false when
  // none came in time or the peer is being stopped.
  bool Accept() {
    const auto end_by = std::chrono::steady_clock::now() + kPatience;
    while (!stop && std::chrono::steady_clock::now() < end_by) {
      if (Poll1(listener, 50) <= 0) continue;
      conn = ::accept(listener, nullptr, nullptr);
      return conn != kBad;
    }
    return false;
  }

  void Session(TlsPeerEngine& engine, std::uint32_t id) {
    TlsPeerEngine::Result r;
    do {
      const std::string in = Next();
      if (in.empty()) return Fail("the client ended the handshake");
      r = engine.Step(id, in, std::string(), false);
      // Sent before the state is looked at, so that the records of the last handshake step, or of
      // a failed one, still go out.
      if (!SendAll(conn, r.to_peer)) return Fail("the client went away in the handshake");
    } while (r.state == TlsPeerEngine::State::kHandshake);
    if (r.state != TlsPeerEngine::State::kOpen) return Fail("handshake: " + r.error);
    // The payload and the close_notify are made in one step. Only kCut leaves the close_notify
    // out.
    r = engine.Step(id, std::string(), payload, end != End::kCut);
    if (r.state == TlsPeerEngine::State::kError) return Fail("sending: " + r.error);
    SendAll(conn, r.to_peer);
    if (end != End::kTwoWay) return;
    // The two-way shutdown: the TCP connection stays until the client's
    // close_notify came.
    for (;;) {
      const std::string in = Next();
      // The client left without a close_notify: answered stays false, and so WaitAnswered()
      // returns false.
      if (in.empty()) return;
      if (engine.Step(id, in, std::string(), false).state == TlsPeerEngine::State::kPeerClosed) break;
    }
    {
      std::lock_guard<std::mutex> g(lock);
      answered = true;
    }
    cv.notify_all();
    // Counts bytes as they come off the wire, so encrypted records count with their full size and
    // not as plain text. The loop ends when the client closes, the patience runs out or the peer
    // is stopped.
    for (std::string in = Next(); !in.empty(); in = Next()) {
      std::lock_guard<std::mutex> g(lock);
      after_close += in.size();
    }
  }

  void Run() {
    if (Accept()) {
      // The channel and the certificates are asked for only after a client has connected, so the
      // first use in a program may spend its start-up time here, while the client waits for the
      // handshake.
      TlsPeerEngine engine;
      const TestCertificates& certs = TestCertificates::Get();
      const std::uint32_t id =
          engine.ok() ? engine.New(certs.CertFile("good"), certs.KeyFile("good"), "") : 0;
      if (id == 0) Fail("no TLS session: " + engine.error());
      else Session(engine, id);
      if (end == End::kCut) ::shutdown(conn, 2);  // SHUT_RDWR / SD_BOTH, no alert
      CloseSock(conn);
      conn = kBad;
    }
    {
      // Reached on every path, also when no client came, so that a waiting test is always
      // released. The connection is closed by then, which is what WaitDone() promises.
      std::lock_guard<std::mutex> g(lock);
      done = true;
    }
    cv.notify_all();
  }
};

TlsStreamPeer::TlsStreamPeer(std::string payload, End end) : impl_(new Impl) {
  impl_->payload = std::move(payload);
  impl_->end = end;
  impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  // The zeroed address leaves the port at 0, which lets the system pick a free one; getsockname
  // below tells which.
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(impl_->listener, 1);
#if defined(_WIN32)
  int len = sizeof a;
#else
  socklen_t len = sizeof a;
#endif
  ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&a), &len);
  impl_->port = ntohs(a.sin_port);
  // Started last, because Run() reads the fields set above without the lock. The socket listens
  // already, so a client can connect as soon as the constructor returns.
  impl_->thread = std::thread([this] { impl_->Run(); });
}

TlsStreamPeer::~TlsStreamPeer() {
  // The order matters: stop ends the polling loops, join waits until the thread no longer uses
  // Impl, and only then is the listener closed.
  impl_->stop = true;
  impl_->thread.join();
  CloseSock(impl_->listener);
}

std::uint16_t TlsStreamPeer::Port() const { return impl_->port; }

bool TlsStreamPeer::WaitDone(int ms) {
  std::unique_lock<std::mutex> g(impl_->lock);
  // The condition is checked before waiting, so a peer that was done before the call returns true
  // at once.
  return impl_->cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return impl_->done; });
}

bool TlsStreamPeer::WaitAnswered(int ms) {
  std::unique_lock<std::mutex> g(impl_->lock);
  // done ends the wait too: a connection that ended without the client's close_notify gives false
  // at once instead of after the full time.
  impl_->cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return impl_->answered || impl_->done; });
  return impl_->answered;
}

std::size_t TlsStreamPeer::BytesAfterCloseNotify() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->after_close;
}

std::string TlsStreamPeer::Error() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->error;
}

}  // namespace qftest
