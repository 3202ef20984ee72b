// The channel to tls_peer_engine.py, and the one helper process of the program.
#include "tls_peer_engine.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "child_process.h"

#if defined(_WIN32)
#include <winsock2.h>
using sock_t = SOCKET;
static void CloseSock(sock_t s) { closesocket(s); }
static const int kSendFlags = 0;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
using sock_t = int;
static void CloseSock(sock_t s) { ::close(s); }
// A send to a helper that has exited then fails with an error instead of raising SIGPIPE, which
// would end the whole test program.
static const int kSendFlags = MSG_NOSIGNAL;
#endif

namespace qftest {
namespace {

namespace fs = std::filesystem;

// Starts the helper on first use; its port, or 0 with `error`.
std::uint16_t HelperPort(std::string& error) {
  static std::mutex lock;
  static std::uint16_t port = 0;
  static std::string failure;
  // Held through the whole start, so engines made at the same moment on several threads wait here
  // and then share one helper.
  std::lock_guard<std::mutex> hold(lock);
  // Either outcome is final for the process: a known port is handed out again, and a failed start
  // is reported again without another attempt.
  if (port != 0 || !failure.empty()) {
    error = failure;
    return port;
  }
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string base = "/tmp/qf-tlsengine-" + std::to_string(tick % 1000000000);
  std::error_code ec;
  fs::create_directories(Local(base), ec);
  {
    std::ofstream run(Local(base + "/run.sh"), std::ios::binary);
    run << "cd " << base << " && exec /usr/bin/python3 " << SupportDir()
        << "/tls_peer_engine.py " << base << " > " << base << "/log 2>&1\n";
  }
  long pid = -1;
  if (!RunShell(base + "/run.sh", &pid)) {
    failure = "cannot start the TLS engine of the scripted peer";
  } else {
    // The port file is polled up to 500 times with 20 ms between tries, so a helper that writes
    // nothing is given up after about 10 seconds.
    for (int i = 0; i < 500 && port == 0; ++i) {
      const std::string text = ReadText(Local(base + "/port"));
      if (!text.empty()) port = static_cast<std::uint16_t>(std::atoi(text.c_str()));
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port == 0) failure = "the TLS engine did not start: " + ReadText(Local(base + "/log"));
  }
  error = failure;
  return port;
}

// Most significant byte first: 0x01020304 is appended as the bytes 01 02 03 04.
void PutU32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
}

std::uint32_t GetU32(const char* p) {
  // Read as unsigned, because a byte of 0x80 or more in a signed char would be sign-extended and
  // spoil the higher bits.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) |
         std::uint32_t(u[3]);
}

bool SendAll(sock_t s, const std::string& data) {
  std::size_t at = 0;
  while (at < data.size()) {
    // send may take only part of the data, so the loop goes on from the first byte not yet taken.
    const int r = send(s, data.data() + at, static_cast<int>(data.size() - at), kSendFlags);
    if (r <= 0) return false;
    at += static_cast<std::size_t>(r);
  }
  return true;
}

bool RecvExact(sock_t s, std::string& into, std::size_t n) {
  into.resize(n);
  std::size_t at = 0;
  while (at < n) {
    const int r = recv(s, &into[at], static_cast<int>(n - at), 0);
    // An orderly close (0) counts as a failure too, since the bytes still expected can no longer
    // come.
    if (r <= 0) return false;
    at += static_cast<std::size_t>(r);
  }
  return true;
}

// A blob is a four-byte length and then that many bytes; an empty one is just four zero bytes.
bool RecvBlob(sock_t s, std::string& into) {
  std::string len;
  if (!RecvExact(s, len, 4)) return false;
  return RecvExact(s, into, GetU32(len.data()));
}

}  // namespace

TlsPeerEngine::TlsPeerEngine() {
  const std::uint16_t port = HelperPort(error_);
  // sock_ stays -1 on failure, and every later Call then returns error_ without touching a socket.
  if (port == 0) return;
  sock_t s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(0x7f000001);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    CloseSock(s);
    error_ = "cannot reach the TLS engine of the scripted peer";
    return;
  }
  int one = 1;
  // Each call waits for its answer, so the tail of a request must not be held back by Nagle's
  // algorithm.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  sock_ = static_cast<long long>(s);
}

TlsPeerEngine::~TlsPeerEngine() {
  if (sock_ >= 0) CloseSock(static_cast<sock_t>(sock_));
}

// A request is the op letter, the id, the payload length and the payload; freeing session 3 sends
// 'F', 00 00 00 03, 00 00 00 00, nine bytes. The answer is a state letter, three blobs and a
// resumed flag, read in full even for an error state so that the next answer starts at the right
// byte. Nothing locks the channel, so calls on one engine must not overlap.
bool TlsPeerEngine::Call(char op, std::uint32_t id, const std::string& payload, Result& out) {
  // The fresh Result has state kError, which stays in place on every path that returns false.
  out = Result();
  if (sock_ < 0) {
    out.error = error_;
    return false;
  }
  const sock_t s = static_cast<sock_t>(sock_);
  std::string request(1, op);
  PutU32(request, id);
  PutU32(request, static_cast<std::uint32_t>(payload.size()));
  request += payload;
  std::string state, resumed;
  if (!SendAll(s, request) || !RecvExact(s, state, 1) || !RecvBlob(s, out.to_peer) ||
      !RecvBlob(s, out.plain) || !RecvBlob(s, out.error) || !RecvExact(s, resumed, 1)) {
    out.error = "the TLS engine of the scripted peer went away";
    return false;
  }
  out.resumed = resumed[0] == '1';
  switch (state[0]) {
    case 'H': out.state = State::kHandshake; break;
    case 'O': out.state = State::kOpen; break;
    case 'C': out.state = State::kPeerClosed; break;
    default: out.state = State::kError; break;
  }
  return true;
}

std::uint32_t TlsPeerEngine::New(const std::string& cert_file, const std::string& key_file,
                                 const std::string& options) {
  // Ids start at 1, which leaves 0 free to mean failure; a failed attempt still uses up its id.
  const std::uint32_t id = next_id_++;
  Result r;
  if (!Call('N', id, cert_file + "\n" + key_file + "\n" + options, r) || r.state == State::kError)
    return 0;
  return id;
}

TlsPeerEngine::Result TlsPeerEngine::Step(std::uint32_t id, const std::string& from_client,
                                          const std::string& plain_out, bool close) {
  // Only from_client carries a length; plain_out is whatever remains of the payload. With 5 bytes
  // from the client and 3 to send, the payload is 1 + 4 + 5 + 3 = 13 bytes.
  std::string payload(1, close ? '\1' : '\0');
  PutU32(payload, static_cast<std::uint32_t>(from_client.size()));
  payload += from_client;
  payload += plain_out;
  Result r;
  // The return value can be ignored because a failed call leaves kError and its text in r.
  Call('S', id, payload, r);
  return r;
}

void TlsPeerEngine::Free(std::uint32_t id) {
  Result r;
  // The answer has to be read although it is dropped, or the next call would take it for its own.
  Call('F', id, std::string(), r);
}

}  // namespace qftest
