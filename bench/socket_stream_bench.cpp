// Throughput and CPU cost of the socket layer's stream transfers over loopback.
//
// 1 GiB goes through TmsSocket::ReceiveStream and TmsSocket::SendStream (the
// project's POSIX Winsock, non-blocking, pumping messages) and, in the same run, the
// same bytes through plain blocking send/recv of the system on the same thread
// roles. The other end is a plain blocking peer thread in both cases. CPU seconds
// are those of the measuring (main) thread. Last, a socket waits on a silent peer
// until its 5 s time-out and the CPU that the wait used is printed.
//
// Each figure is the best of five runs.
//
// Usage: socket_stream_bench [MiB]   (default 1024)

// The socket layer's own types first: some of their names are system macros.
#include "net/Mssocket.h"
#include "net/WinsockStartup.h"
#include "net/msutils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 32768;

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A listening loopback socket of the system; returns it and its port.
int ListenLoopback(std::uint16_t* port) {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(l, 2);
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return l;
}

int ConnectLoopback(std::uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return s;
}

void PlainSendAll(int s, std::int64_t total) {
  std::vector<char> buf(kBlock, 'b');
  for (std::int64_t sent = 0; sent < total;) {
    std::int64_t n = total - sent < kBlock ? total - sent : kBlock;
    ssize_t k = ::send(s, buf.data(), static_cast<size_t>(n), MSG_NOSIGNAL);
    if (k <= 0) return;
    sent += k;
  }
}

std::int64_t PlainRecvAll(int s) {
  std::vector<char> buf(kBlock);
  std::int64_t got = 0;
  for (;;) {
    ssize_t k = ::recv(s, buf.data(), kBlock, 0);
    if (k <= 0) return got;
    got += k;
  }
}

// A stream that holds nothing: reads leave the caller's buffer as it is (the plain
// copy does not touch its data either), writes are counted.
class NullStream : public TStream {
 public:
  explicit NullStream(std::int64_t size) : size_(size) {}
  std::int64_t Read(void*, std::int64_t n) override {
    if (n > size_ - pos_) n = size_ - pos_;
    pos_ += n;
    return n;
  }
  std::int64_t Write(const void*, std::int64_t n) override {
    pos_ += n;
    if (pos_ > size_) size_ = pos_;
    return n;
  }
  std::int64_t Seek(std::int64_t off, TSeekOrigin o) override {
    pos_ = o == TSeekOrigin::soBeginning ? off : o == TSeekOrigin::soCurrent ? pos_ + off : size_ + off;
    return pos_;
  }
  std::int64_t Size() override { return size_; }

 private:
  std::int64_t size_;
  std::int64_t pos_ = 0;
};

struct Figure {
  double seconds, cpu;
  std::int64_t bytes;
  double MBs() const { return bytes / 1e6 / seconds; }
};

void Print(const char* what, const Figure& f) {
  std::printf("  %-34s %8.1f MB/s  %6.2f s  CPU %6.2f s\n", what, f.MBs(), f.seconds, f.cpu);
}

// The product receives: the peer thread sends `total` bytes with plain send.
Figure ProductReceive(std::int64_t total) {
  std::uint16_t port;
  int l = ListenLoopback(&port);
  std::thread peer([&] {
    int c = ::accept(l, nullptr, nullptr);
    PlainSendAll(c, total);
    ::close(c);
  });
  TmsClientSocket s(nullptr);
  s.SetHost("127.0.0.1");
  s.Port = static_cast<std::int16_t>(port);
  s.Connect();
  NullStream sink(0);
  double c0 = ThreadCpuSeconds(), t0 = Now();
  s.ReceiveStream(&sink, total, 0);
  Figure f{Now() - t0, ThreadCpuSeconds() - c0, sink.Position()};
  s.Disconnect();
  peer.join();
  ::close(l);
  return f;
}

Figure PlainReceive(std::int64_t total) {
  std::uint16_t port;
  int l = ListenLoopback(&port);
  std::thread peer([&] {
    int c = ::accept(l, nullptr, nullptr);
    PlainSendAll(c, total);
    ::close(c);
  });
  int s = ConnectLoopback(port);
  double c0 = ThreadCpuSeconds(), t0 = Now();
  std::int64_t got = PlainRecvAll(s);
  Figure f{Now() - t0, ThreadCpuSeconds() - c0, got};
  ::close(s);
  peer.join();
  ::close(l);
  return f;
}

// The product sends: the peer thread receives with plain recv.
Figure ProductSend(std::int64_t total) {
  std::uint16_t port;
  int l = ListenLoopback(&port);
  std::thread peer([&] {
    int c = ::accept(l, nullptr, nullptr);
    PlainRecvAll(c);
    ::close(c);
  });
  TmsClientSocket s(nullptr);
  s.SetHost("127.0.0.1");
  s.Port = static_cast<std::int16_t>(port);
  s.Connect();
  NullStream source(total);
  double c0 = ThreadCpuSeconds(), t0 = Now();
  s.SendStream(&source, 0);
  Figure f{Now() - t0, ThreadCpuSeconds() - c0, source.Position()};
  s.Disconnect();
  peer.join();
  ::close(l);
  return f;
}

Figure PlainSend(std::int64_t total) {
  std::uint16_t port;
  int l = ListenLoopback(&port);
  std::thread peer([&] {
    int c = ::accept(l, nullptr, nullptr);
    PlainRecvAll(c);
    ::close(c);
  });
  int s = ConnectLoopback(port);
  double c0 = ThreadCpuSeconds(), t0 = Now();
  PlainSendAll(s, total);
  Figure f{Now() - t0, ThreadCpuSeconds() - c0, total};
  ::close(s);
  peer.join();
  ::close(l);
  return f;
}

// A socket that waits for a line from a peer that never sends one.
void SilentWait() {
  std::uint16_t port;
  int l = ListenLoopback(&port);
  int held = -1;
  std::thread peer([&] { held = ::accept(l, nullptr, nullptr); });
  TmsClientSocket s(nullptr);
  s.SetTimeOut(5);
  s.SetHost("127.0.0.1");
  s.Port = static_cast<std::int16_t>(port);
  s.Connect();
  peer.join();
  double c0 = ThreadCpuSeconds(), t0 = Now();
  std::string line;
  std::string outcome = "no time-out";
  try {
    s.ReadLine(line);
  } catch (const EmsTimedOutError& e) {
    outcome = e.what();
  }
  const double wall = Now() - t0, cpu = ThreadCpuSeconds() - c0;
  std::printf("  silent peer, TimeOut 5: \"%s\" after %.2f s, CPU %.4f s (target < 0.05 s)\n",
              outcome.c_str(), wall, cpu);
  s.Disconnect();
  ::close(held);
  ::close(l);
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  const std::int64_t total = mib * 1024 * 1024;
  StartWinsock();
  std::printf("socket_stream_bench: %lld MiB over loopback, %u cores online\n",
              static_cast<long long>(mib), std::thread::hardware_concurrency());
  try {
    // Best of five alternating runs of each, to keep the noise of a shared machine
    // out of the comparison.
    auto best = [](Figure a, Figure b) { return b.seconds < a.seconds ? b : a; };
    Figure pr = PlainReceive(total), r = ProductReceive(total);
    Figure ps = PlainSend(total), s = ProductSend(total);
    for (int round = 1; round < 5; ++round) {
      pr = best(pr, PlainReceive(total));
      r = best(r, ProductReceive(total));
      ps = best(ps, PlainSend(total));
      s = best(s, ProductSend(total));
    }
    std::printf("receive (peer sends with plain send):\n");
    Print("plain blocking recv", pr);
    Print("ReceiveStream", r);
    std::printf("  throughput ratio %.2f (target >= 0.9)\n", r.MBs() / pr.MBs());
    std::printf("send (peer receives with plain recv):\n");
    Print("plain blocking send", ps);
    Print("SendStream", s);
    std::printf("  throughput ratio %.2f (target >= 0.9)\n", s.MBs() / ps.MBs());
    SilentWait();
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    StopWinsock();
    return 1;
  }
  StopWinsock();
  return 0;
}
