// The scripted loopback TCP peer of loopback_peer.h.
#include "loopback_peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
using PeerSocket = SOCKET;
constexpr PeerSocket kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
static void CloseSock(PeerSocket s) { closesocket(s); }
// Waits up to ms for one direction: 0 on a time-out, negative on failure. A positive result can
// also mean an error or a hang-up, which the send or recv that follows then reports.
static int Poll1(PeerSocket s, bool write, int ms) {
  WSAPOLLFD p{s, static_cast<SHORT>(write ? POLLWRNORM : POLLRDNORM), 0};
  return WSAPoll(&p, 1, ms);
}
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using PeerSocket = int;
constexpr PeerSocket kNoSocket = -1;
// A client that went away gives the peer an error, never SIGPIPE (which would end
// the whole test program).
constexpr int kSendFlags = MSG_NOSIGNAL;
static void CloseSock(PeerSocket s) { ::close(s); }
static int Poll1(PeerSocket s, bool write, int ms) {
  pollfd p{s, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  return ::poll(&p, 1, ms);
}
#endif

namespace qftest {

namespace {

void EnsureSockets() {
#if defined(_WIN32)
  // The static's initialiser runs exactly once, even with several threads calling. Winsock then
  // stays up until the program ends, as there is no matching WSACleanup.
  static bool done = [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    return true;
  }();
  (void)done;
#endif
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// One entry of the script. bytes belongs to kSend, count to kPattern and kCollect, ms to kPause;
// for a kSend, ms is the pause after sending.
struct Step {
  enum Kind { kSend, kPattern, kPause, kCollect, kEcho, kClose, kReset } kind;
  std::string bytes;
  std::int64_t count = 0;
  int ms = 0;
};

}  // namespace

// State shared by the test's thread and the peer's thread. lock guards done, received and
// peer_address; stop is atomic because the polling loops read it without the lock. steps has no
// guard: Run walks through it, so the script must be complete before Start. conn belongs to the
// peer's thread until that is joined.
struct LoopbackPeer::Impl {
  PeerSocket listener = kNoSocket;
  PeerSocket conn = kNoSocket;
  std::uint16_t port = 0;
  bool connecting = false;
  std::vector<Step> steps;
  std::thread thread;
  std::atomic<bool> stop{false};
  mutable std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  std::string received;
  std::string peer_address;

  // Sleeps up to ms, ending early when the peer is being stopped.
  void Nap(int ms) {
    std::unique_lock<std::mutex> g(lock);
    cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return stop.load(); });
  }

  // True only when all n bytes went out. While the other side does not read, the poll times out
  // every 200 ms and the loop looks at stop again.
  bool SendAll(const char* p, std::size_t n) {
    while (n > 0 && !stop) {
      if (Poll1(conn, true, 200) <= 0) continue;
      // Winsock takes the length as an int, so larger buffers go out in parts of at most 64 KB.
      // send may accept fewer bytes than offered, hence the advance by k.
      int k = ::send(conn, p, static_cast<int>(n > 65536 ? 65536 : n), kSendFlags);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return n == 0;
  }

  // Reads up to `limit` bytes (-1: to the end); echo sends them back.
  void Read(std::int64_t limit, bool echo) {
    char buf[65536];
    std::int64_t got = 0;
    auto last = std::chrono::steady_clock::now();
    while (!stop && (limit < 0 || got < limit)) {
      int r = Poll1(conn, false, 200);
      if (r <= 0) {
        // The 30 s count from the last arrival, not from the start, so a slow but steady stream is
        // read to its end. The limit holds for kEcho as well.
        if (std::chrono::steady_clock::now() - last > std::chrono::seconds(30)) return;
        continue;
      }
      std::int64_t want = sizeof buf;
      // Never asks for more than the step still needs, which leaves later bytes for the next step.
      // With a limit of 70000, the second recv after a full first one of 65536 asks for 4464.
      if (limit >= 0 && limit - got < want) want = limit - got;
      int k = ::recv(conn, buf, static_cast<int>(want), 0);
      if (k <= 0) return;
      last = std::chrono::steady_clock::now();
      got += k;
      // Echoed before it is recorded: a block that could not be sent back does not appear in
      // received.
      if (echo && !SendAll(buf, static_cast<std::size_t>(k))) return;
      std::lock_guard<std::mutex> g(lock);
      received.append(buf, static_cast<std::size_t>(k));
    }
  }

  // With linger on and a time of 0, closing drops unsent data and sends RST instead of FIN. The
  // check of conn makes a second call do nothing, so the destructor can call this after a kClose
  // or kReset step.
  void CloseConn(bool reset) {
    if (conn == kNoSocket) return;
    if (reset) {
      linger l;
      l.l_onoff = 1;
      l.l_linger = 0;
      ::setsockopt(conn, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    }
    CloseSock(conn);
    conn = kNoSocket;
  }

  void Run() {
    if (connecting) {
      conn = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = Loopback(port);
      // A failed connect leaves conn empty: the steps are skipped, yet done is still set. WaitDone
      // returning true is therefore no proof that a connection was made.
      if (::connect(conn, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) CloseConn(false);
    } else {
      // Polling before accept keeps the thread from blocking in accept when no client comes, so
      // the destructor can still join it.
      while (!stop && conn == kNoSocket) {
        if (Poll1(listener, false, 200) <= 0) continue;
        sockaddr_in a;
        socklen_t len = sizeof a;
        conn = ::accept(listener, reinterpret_cast<sockaddr*>(&a), &len);
        if (conn != kNoSocket) {
          char text[INET_ADDRSTRLEN] = {};
          inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
          std::lock_guard<std::mutex> g(lock);
          peer_address = text;
        }
      }
    }
    for (const Step& s : steps) {
      // Steps placed after a kClose or kReset are skipped, since conn is empty by then. A send
      // that fails does not end the script; the next step is still tried.
      if (stop || conn == kNoSocket) break;
      switch (s.kind) {
        case Step::kSend:
          SendAll(s.bytes.data(), s.bytes.size());
          if (s.ms > 0) Nap(s.ms);
          break;
        case Step::kPattern: {
          std::vector<char> block(65536);
          for (std::int64_t at = 0; at < s.count && !stop;) {
            std::int64_t n = s.count - at < 65536 ? s.count - at : 65536;
            // The pattern follows the offset in the whole stream, not in the block, so a receiver
            // can check byte i with Pattern(i) however the data was split. 100000 bytes go out as
            // 65536 and 34464, and the second block starts with Pattern(65536), which is 128, not
            // with Pattern(0), which is 0.
            for (std::int64_t i = 0; i < n; ++i) block[static_cast<std::size_t>(i)] = Pattern(at + i);
            if (!SendAll(block.data(), static_cast<std::size_t>(n))) break;
            at += n;
          }
          break;
        }
        case Step::kPause: Nap(s.ms); break;
        case Step::kCollect: Read(s.count, false); break;
        case Step::kEcho: Read(-1, true); break;
        case Step::kClose: CloseConn(false); break;
        case Step::kReset: CloseConn(true); break;
      }
    }
    {
      std::lock_guard<std::mutex> g(lock);
      done = true;
    }
    cv.notify_all();
    // The connection stays open and silent until the peer is stopped.
    std::unique_lock<std::mutex> g(lock);
    cv.wait(g, [&] { return stop.load(); });
  }
};

// Already listens here, so the port is known and a client can connect before Start; its connection
// waits in the queue until Run accepts it.
LoopbackPeer::LoopbackPeer() : impl_(new Impl) {
  EnsureSockets();
  impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(impl_->listener, 5);
  socklen_t len = sizeof a;
  ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&a), &len);
  impl_->port = ntohs(a.sin_port);
}

LoopbackPeer::LoopbackPeer(std::uint16_t connect_port) : impl_(new Impl) {
  EnsureSockets();
  impl_->connecting = true;
  impl_->port = connect_port;
}

std::unique_ptr<LoopbackPeer> LoopbackPeer::Connecting(std::uint16_t port) {
  return std::unique_ptr<LoopbackPeer>(new LoopbackPeer(port));
}

LoopbackPeer::~LoopbackPeer() {
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    // Set under the lock although it is atomic: otherwise the thread could test stop, miss the
    // notification and then sleep on.
    impl_->stop = true;
  }
  impl_->cv.notify_all();
  // The join must come before the sockets are closed, as Run may still be using them.
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->CloseConn(false);
  if (impl_->listener != kNoSocket) CloseSock(impl_->listener);
}

std::uint16_t LoopbackPeer::Port() const { return impl_->port; }

LoopbackPeer& LoopbackPeer::Send(const std::string& bytes) {
  impl_->steps.push_back({Step::kSend, bytes});
  return *this;
}

LoopbackPeer& LoopbackPeer::SendPieces(const std::vector<std::string>& pieces, int delay_ms) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Step s{Step::kSend, pieces[i]};
    // No pause after the last piece: three pieces with 50 ms between them take 100 ms of pauses.
    if (i + 1 < pieces.size()) s.ms = delay_ms;
    impl_->steps.push_back(s);
  }
  return *this;
}

LoopbackPeer& LoopbackPeer::SendPattern(std::int64_t count) {
  Step s{Step::kPattern, {}};
  s.count = count;
  impl_->steps.push_back(s);
  return *this;
}

LoopbackPeer& LoopbackPeer::Pause(int ms) {
  Step s{Step::kPause, {}};
  s.ms = ms;
  impl_->steps.push_back(s);
  return *this;
}

LoopbackPeer& LoopbackPeer::Collect(std::int64_t count) {
  Step s{Step::kCollect, {}};
  s.count = count;
  impl_->steps.push_back(s);
  return *this;
}

LoopbackPeer& LoopbackPeer::Echo() {
  impl_->steps.push_back({Step::kEcho, {}});
  return *this;
}

LoopbackPeer& LoopbackPeer::Close() {
  impl_->steps.push_back({Step::kClose, {}});
  return *this;
}

LoopbackPeer& LoopbackPeer::Reset() {
  impl_->steps.push_back({Step::kReset, {}});
  return *this;
}

void LoopbackPeer::Start() {
  // Call once per peer: assigning to a std::thread that is still joinable ends the program.
  impl_->thread = std::thread([this] { impl_->Run(); });
}

bool LoopbackPeer::WaitDone(int ms) {
  std::unique_lock<std::mutex> g(impl_->lock);
  return impl_->cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return impl_->done; });
}

std::string LoopbackPeer::Received() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->received;
}

std::string LoopbackPeer::PeerAddress() const {
  // Empty until a client was accepted, and always empty for a connecting peer.
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->peer_address;
}

// The port is free again on return, so another program could take it before the test uses it.
std::uint16_t LoopbackPeer::UnusedPort() {
  EnsureSockets();
  PeerSocket s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  CloseSock(s);
  return ntohs(a.sin_port);
}

// Fills its own queue: on Linux a backlog of 0 still admits one finished connection, so three
// attempts are more than it holds.
StalledListener::StalledListener() {
  EnsureSockets();
  PeerSocket l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(l, 0);
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  listener_ = static_cast<std::uintptr_t>(l);
  // Fill the accept queue; attempts beyond it stay pending (non-blocking here, so
  // the constructor itself never waits for them).
  for (int i = 0; i < 3; ++i) {
    PeerSocket c = ::socket(AF_INET, SOCK_STREAM, 0);
#if defined(_WIN32)
    u_long on = 1;
    ioctlsocket(c, FIONBIO, &on);
#else
    int fl = fcntl(c, F_GETFL, 0);
    fcntl(c, F_SETFL, fl | O_NONBLOCK);
#endif
    sockaddr_in to = Loopback(port_);
    ::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Kept open until the destructor, so that the attempts are not given up while a test runs.
    fillers_.push_back(static_cast<std::uintptr_t>(c));
  }
  // Gives the handshakes time to reach the queue; a test that connected earlier might still get a
  // place in it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

StalledListener::~StalledListener() {
  for (std::uintptr_t c : fillers_) CloseSock(static_cast<PeerSocket>(c));
  CloseSock(static_cast<PeerSocket>(listener_));
}

}  // namespace qftest
