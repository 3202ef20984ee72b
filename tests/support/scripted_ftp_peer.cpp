// The scripted FTP peer: plain system sockets (Winsock 2 on Windows), blocking
// calls with short select() waits so that the destructor can stop the thread.
#include "scripted_ftp_peer.h"

#include "tls_peer_engine.h"
#include "tls_test_certs.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
using sock_t = SOCKET;
using socklen_type = int;
static void CloseSock(sock_t s) { closesocket(s); }
static const sock_t kBad = INVALID_SOCKET;
static const int kSendFlags = 0;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using sock_t = int;
using socklen_type = socklen_t;
static void CloseSock(sock_t s) { ::close(s); }
static const sock_t kBad = -1;
// A client that went away gives the peer an error, never SIGPIPE (which would end
// the whole test program).
static const int kSendFlags = MSG_NOSIGNAL;
#endif

namespace qftest {
namespace {

sock_t S(std::intptr_t v) { return static_cast<sock_t>(v); }
std::intptr_t I(sock_t s) { return static_cast<std::intptr_t>(s); }
const std::intptr_t kNone = I(kBad);

// The peer thread's pauses end early when the peer is being destroyed.
void Pause(int ms, const std::atomic<bool>* stop = nullptr) {
  // The wait goes in slices of 10 ms, so a set `stop` ends even a long delay quickly. Zero or a
  // negative `ms` returns at once.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (ms > 0 && std::chrono::steady_clock::now() < end) {
    if (stop && stop->load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// True when the socket is readable within `ms` milliseconds.
bool Readable(sock_t s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // timeval wants whole seconds and microseconds: 1500 ms becomes 1 s and 500000 us. A listening
  // socket counts as readable when a connection waits, and so does a socket whose other side has
  // closed; recv() then returns 0.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

bool SendAll(sock_t s, const char* p, std::size_t n) {
  while (n > 0) {
    // send() may take fewer bytes than offered, so the loop moves on by what was really taken. The
    // cap of 65536 per call also keeps the cast to int in range.
    int r = send(s, p, static_cast<int>(std::min<std::size_t>(n, 65536)), kSendFlags);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The address record of a numeric IPv4 or IPv6 text with a port.
bool MakeAddr(const std::string& host, std::uint16_t port, sockaddr_storage* out,
              socklen_type* len) {
  addrinfo hints{};
  // Numeric text only: getaddrinfo() then never asks a name server and fails at once on a host
  // name.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
  std::memset(out, 0, sizeof *out);
  std::memcpy(out, res->ai_addr, res->ai_addrlen);
  *len = static_cast<socklen_type>(res->ai_addrlen);
  freeaddrinfo(res);
  // No service was given to getaddrinfo(), so the port is written here, in network byte order,
  // into the field that belongs to the address family.
  if (out->ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(out)->sin6_port = htons(port);
  else
    reinterpret_cast<sockaddr_in*>(out)->sin_port = htons(port);
  return true;
}

std::uint16_t PortOf(const sockaddr_storage& a) {
  return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port
                                       : reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

sock_t ListenOn(const std::string& addr, std::uint16_t* port) {
  sockaddr_storage a;
  socklen_type alen = 0;
  // Port 0 lets the system choose a free port; getsockname() reads the chosen one back below. On a
  // failure `*port` is left as it was.
  if (!MakeAddr(addr, 0, &a, &alen)) return kBad;
  sock_t s = socket(a.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == kBad) return kBad;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), alen) != 0 || listen(s, 5) != 0) {
    CloseSock(s);
    return kBad;
  }
  socklen_type len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = PortOf(a);
  return s;
}

// A connection to host:port, first bound to `from` when that is not empty.
// kBad when the connection cannot be made.
sock_t ConnectFrom(const std::string& from, const std::string& host, std::uint16_t port) {
  sockaddr_storage a;
  socklen_type alen = 0;
  if (!MakeAddr(host, port, &a, &alen)) return kBad;
  sock_t d = socket(a.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (d == kBad) return kBad;
  sockaddr_storage src;
  socklen_type slen = 0;
  if (!from.empty() && MakeAddr(from, 0, &src, &slen))
    bind(d, reinterpret_cast<sockaddr*>(&src), slen);
  if (connect(d, reinterpret_cast<sockaddr*>(&a), alen) != 0) {
    CloseSock(d);
    return kBad;
  }
  return d;
}

// Ends a connection with a reset instead of the normal close.
void ResetClose(sock_t s) {
  // Linger switched on with a time of zero makes the close drop unsent data and send RST, which
  // the client sees as a connection error rather than an end of data.
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  CloseSock(s);
}

std::string Upper(std::string v) {
  // toupper() is defined only for EOF and values of unsigned char, so a plain char that is
  // negative (a UTF-8 byte in a name) must be cast first.
  for (auto& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return v;
}

// These verbs go to DoTransfer, where the reply text is only the preliminary one; Serve answers
// the others with a single reply.
bool IsTransfer(const std::string& verb) {
  return verb == "RETR" || verb == "STOR" || verb == "LIST" || verb == "NLST" || verb == "MLSD";
}

#if defined(_WIN32)
struct WsaInit {
  WsaInit() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  ~WsaInit() { WSACleanup(); }
};
#endif

}  // namespace

ScriptedFtpPeer::ScriptedFtpPeer(const std::string& address)
    : listen_sock_(kNone), address_(address), pasv_listen_(kNone) {
#if defined(_WIN32)
  static WsaInit wsa;  // the peer's own Winsock 2 start, once per test program
#endif
  // The socket and port_ are set before the thread starts, so Port() can read the port without a
  // lock.
  listen_sock_ = I(ListenOn(address_, &port_));
  thread_ = std::thread([this] { Run(); });
}

ScriptedFtpPeer::~ScriptedFtpPeer() {
  // The order matters: the flag makes the thread's short waits end, join() waits until it has left
  // Run, and only then is the listening socket closed, because Run still uses it until that
  // moment.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_sock_ != kNone) CloseSock(S(listen_sock_));
}

void ScriptedFtpPeer::Script(const std::string& verb, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replies are appended, so a second call for the same verb extends the queue. The key is upper
  // case because Serve looks up the verb in upper case.
  auto& q = script_[Upper(verb)];
  for (auto& r : replies) q.push_back(std::move(r));
}

void ScriptedFtpPeer::SetGreeting(Reply greeting) {
  std::lock_guard<std::mutex> lock(mu_);
  greeting_ = std::move(greeting);
}

Reply ScriptedFtpPeer::Greeting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return greeting_;
}

void ScriptedFtpPeer::ScriptFor(int connection, const std::string& verb,
                                std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& q = script_for_[{connection, Upper(verb)}];
  for (auto& r : replies) q.push_back(std::move(r));
}

void ScriptedFtpPeer::SetGreetingFor(int connection, Reply greeting) {
  std::lock_guard<std::mutex> lock(mu_);
  greeting_for_[connection] = std::move(greeting);
}

std::vector<std::string> ScriptedFtpPeer::Commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

std::vector<std::string> ScriptedFtpPeer::Verbs() const {
  std::vector<std::string> out;
  // A line without a space gives npos, and substr then takes the whole line. Commands() returns a
  // copy made under the lock, so mu_ must not be held here: it is not recursive.
  for (const auto& c : Commands()) out.push_back(Upper(c.substr(0, c.find(' '))));
  return out;
}

bool ScriptedFtpPeer::WaitForCommands(std::size_t n, int ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The condition is checked before the first wait, so commands that arrived earlier count, and a
  // spurious wake-up does not end the wait.
  return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return commands_.size() >= n; });
}

bool ScriptedFtpPeer::WaitControlClosed(int ms) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The flag is also false before the first connection is accepted, so a call made that early
  // returns true at once.
  while (control_open_.load()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pause(10);
  }
  return true;
}

std::string ScriptedFtpPeer::Received(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = received_.find(name);
  return it == received_.end() ? std::string() : it->second;
}

bool ScriptedFtpPeer::NextReply(const std::string& verb, Reply& out) {
  std::lock_guard<std::mutex> lock(mu_);
  // The queue of this connection goes first; once it is empty or absent, the shared queue for the
  // verb is used. A reply is moved out and removed, so it serves one command. False tells Serve to
  // make the default reply.
  auto own = script_for_.find({connection_no_, verb});
  if (own != script_for_.end() && !own->second.empty()) {
    out = std::move(own->second.front());
    own->second.pop_front();
    return true;
  }
  auto it = script_.find(verb);
  if (it == script_.end() || it->second.empty()) return false;
  out = std::move(it->second.front());
  it->second.pop_front();
  return true;
}

std::string ScriptedFtpPeer::Expand(const std::string& text) const {
  std::string claim = pasv_claim.empty() ? "127,0,0,1" : pasv_claim;
  // The port as its high and low byte: 50000 gives "195,80", since 195 * 256 + 80 = 50000.
  std::string ports = std::to_string(pasv_port_ / 256) + "," + std::to_string(pasv_port_ % 256);
  std::string out = text;
  // Each search starts again at the beginning, so pasv_claim must not contain "{h}" itself, or the
  // loop would not end.
  for (auto pos = out.find("{h}"); pos != std::string::npos; pos = out.find("{h}"))
    out.replace(pos, 3, claim);
  for (auto pos = out.find("{p}"); pos != std::string::npos; pos = out.find("{p}"))
    out.replace(pos, 3, ports);
  const std::string port = std::to_string(pasv_port_);
  for (auto pos = out.find("{P}"); pos != std::string::npos; pos = out.find("{P}"))
    out.replace(pos, 3, port);
  return out;
}

void ScriptedFtpPeer::Send(std::intptr_t sock, const Reply& r, const std::string& text) {
  // The delay comes before the check for silence, so a silent reply still holds the peer for
  // delay_ms.
  Pause(r.delay_ms, &stop_);
  if (r.silent) return;
  std::string bytes;
  if (r.raw) {
    bytes = text;
  } else {
    // Each line gets its own CR LF: "211-A\n211 End" goes out as two ended lines. An empty text
    // still sends one bare CR LF.
    std::size_t start = 0;
    while (true) {
      std::size_t nl = text.find('\n', start);
      bytes += text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      bytes += "\r\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  // At least one piece, and no more pieces than bytes, so that no piece is empty when there is
  // something to send. The last piece takes the remainder: 10 bytes in 3 pieces go out as 3, 3 and
  // 4.
  int pieces = std::max(1, std::min<int>(r.pieces, static_cast<int>(bytes.size())));
  std::size_t step = bytes.size() / static_cast<std::size_t>(pieces);
  std::size_t at = 0;
  for (int i = 0; i < pieces; ++i) {
    std::size_t n = (i == pieces - 1) ? bytes.size() - at : step;
    // A client that has gone gets no more pieces (a trickle would hold the peer).
    if (!WireSend(sock, bytes.substr(at, n), r.clear)) return;
    at += n;
    if (i + 1 < pieces) Pause(r.piece_gap_ms, &stop_);
  }
}

void ScriptedFtpPeer::Run() {
  // Control connections are served one after another on this thread; a second client waits in the
  // listen queue until the first is done. The 50 ms wait lets the loop notice stop_.
  while (!stop_) {
    if (listen_sock_ == kNone) return;
    if (!Readable(S(listen_sock_), 50)) continue;
    sock_t c = accept(S(listen_sock_), nullptr, nullptr);
    if (c == kBad) continue;
    // Counted from 1. This number selects the scripts, greeting and TLS plan made for one
    // connection, so it must be set before Serve runs.
    connection_no_ = ++connections_;
    control_open_ = true;
    data_protected_ = false;
    Serve(I(c));
    // This must come before the close: close_notify needs the open socket, and the entry in
    // tls_of_ must go because the system may give the same socket number to a later, plain
    // connection.
    EndTls(I(c), ControlPlan(), ControlPlan().close_notify);
    CloseSock(c);
    control_open_ = false;
    // A PASV or EPSV that no transfer followed leaves its listener open; it must not carry over to
    // the next client.
    if (pasv_listen_ != kNone) {
      CloseSock(S(pasv_listen_));
      pasv_listen_ = kNone;
    }
    have_port_ = false;
  }
}

void ScriptedFtpPeer::Serve(std::intptr_t sock) {
  Reply greeting;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto own = greeting_for_.find(connection_no_);
    greeting = own != greeting_for_.end() ? own->second : greeting_;
  }
  std::string buf;
  const bool early = tls == PeerTls::kImplicit && ControlPlan().greeting_with_last_flight;
  if (tls == PeerTls::kImplicit && !Handshake(sock, ControlPlan(), &buf, nullptr,
                                              early ? greeting.text + "\r\n" : std::string()))
    return;
  if (!early) Send(sock, greeting, greeting.text);
  if (greeting.close_after) return;

  while (!stop_) {
    std::size_t nl = buf.find('\n');
    if (nl == std::string::npos) {
      if (!Readable(S(sock), 50)) continue;
      if (WireRecv(sock, buf) <= 0) return;  // the client closed
      continue;
    }
    std::string line = buf.substr(0, nl);
    buf.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    {
      std::lock_guard<std::mutex> lock(mu_);
      commands_.push_back(line);
    }
    cv_.notify_all();

    std::string verb = Upper(line.substr(0, line.find(' ')));
    std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    Reply r;
    bool scripted = NextReply(verb, r);

    if (IsTransfer(verb)) {
      if (!scripted) {
        r = Reply("150 Opening data connection.");
        if ((verb == "RETR") && files.find(arg) == files.end())
          r = Reply("550 " + arg + ": No such file or directory.");
      }
      DoTransfer(sock, verb, arg, r);
      if (r.close_after) return;
      continue;
    }

    const bool secure = tls != PeerTls::kNone;
    if (!scripted) {
      if (verb == "AUTH" && secure) r = Reply("234 AUTH TLS successful.");
      else if (verb == "PBSZ" && secure) r = Reply("200 PBSZ=0");
      else if (verb == "PROT" && secure) r = Reply("200 Protection level set.");
      else if (verb == "USER") r = Reply("331 Password required.");
      else if (verb == "PASS") r = Reply("230 Logged in.");
      else if (verb == "TYPE") r = Reply("200 Type set.");
      else if (verb == "CWD") r = Reply("250 Folder changed.");
      else if (verb == "REST") r = Reply("350 Restarting at " + arg + ".");
      else if (verb == "PASV") r = Reply("227 Entering Passive Mode ({h},{p}).");
      else if (verb == "PORT") r = Reply("200 PORT command successful.");
      else if (verb == "EPSV") r = Reply("229 Entering Extended Passive Mode (|||{P}|)");
      else if (verb == "EPRT") r = Reply("200 EPRT command successful.");
      else if (verb == "QUIT") { r = Reply("221 Goodbye."); r.close_after = true; }
      else if (verb == "DELE") {
        std::lock_guard<std::mutex> lock(mu_);
        r = files.erase(arg) ? Reply("250 Deleted.") : Reply("550 " + arg + ": No such file.");
      } else if (verb == "SIZE") {
        auto it = files.find(arg);
        r = it == files.end() ? Reply("550 " + arg + ": No such file.")
                              : Reply("213 " + std::to_string(it->second.size()));
        if (size_refused_in_ascii && ascii_) r = Reply("550 SIZE not allowed in ASCII mode.");
        if (!size_refusal.empty()) r = Reply(size_refusal);
      } else if (verb == "FEAT" && !features.empty()) {
        std::string text = "211-Features:";
        std::size_t at = 0;
        while (at <= features.size()) {
          const std::size_t nl = features.find('\n', at);
          text += "\n " + features.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
          if (nl == std::string::npos) break;
          at = nl + 1;
        }
        r = Reply(text + "\n211 End");
      } else if (verb == "MDTM") {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = times.find(arg);
        r = it == times.end() ? Reply("550 " + arg + ": No time known.")
                              : Reply("213 " + it->second);
      } else if (verb == "RNFR") {
        std::lock_guard<std::mutex> lock(mu_);
        rename_from_ = files.count(arg) ? arg : std::string();
        r = rename_from_.empty() ? Reply("550 " + arg + ": No such file.")
                                 : Reply("350 Ready for destination name.");
      } else if (verb == "RNTO") {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = files.find(rename_from_);
        if (rename_from_.empty() || it == files.end()) {
          r = Reply("503 Bad sequence of commands.");
        } else {
          std::string bytes = it->second;
          files.erase(it);
          files[arg] = bytes;
          r = Reply("250 Rename successful.");
        }
        rename_from_.clear();
      } else r = Reply("502 Command not implemented.");
    }
    // A refused REST (a scripted reply of another class) leaves the offset alone.
    if (verb == "REST" && r.text.compare(0, 1, "3") == 0) rest_ = std::atoll(arg.c_str());
    if (verb == "TYPE") ascii_ = Upper(arg).rfind("A", 0) == 0;
    // A passive listener on the control connection's address (IPv4 or IPv6),
    // for an accepted PASV or EPSV.
    if ((verb == "PASV" || verb == "EPSV") && r.text.compare(0, 1, "2") == 0) {
      if (pasv_listen_ != kNone) CloseSock(S(pasv_listen_));
      pasv_listen_ = I(ListenOn(address_, &pasv_port_));
      have_port_ = false;
    }
    if (verb == "EPRT" && r.text.compare(0, 1, "2") == 0 && arg.size() > 2) {
      // "|af|address|port|" with any delimiter.
      std::vector<std::string> parts;
      std::size_t at = 1;
      for (std::size_t next; (next = arg.find(arg[0], at)) != std::string::npos; at = next + 1)
        parts.push_back(arg.substr(at, next - at));
      if (parts.size() == 3) {
        port_host_ = parts[1];
        port_port_ = static_cast<std::uint16_t>(std::atoi(parts[2].c_str()));
        have_port_ = true;
        if (pasv_listen_ != kNone) {
          CloseSock(S(pasv_listen_));
          pasv_listen_ = kNone;
        }
      }
    }
    if (verb == "PORT") {
      int h[6] = {0};
      if (std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &h[4],
                      &h[5]) == 6) {
        port_host_ = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." +
                     std::to_string(h[2]) + "." + std::to_string(h[3]);
        port_port_ = static_cast<std::uint16_t>(h[4] * 256 + h[5]);
        have_port_ = true;
        if (pasv_listen_ != kNone) {
          CloseSock(S(pasv_listen_));
          pasv_listen_ = kNone;
        }
      }
    }
    if (verb == "PROT" && r.text.compare(0, 1, "2") == 0) data_protected_ = Upper(arg) == "P";
    Send(sock, r, Expand(r.text));
    if (r.close_after) return;
    if (verb == "AUTH" && r.text.compare(0, 3, "234") == 0 && !r.silent) {
      buf.clear();  // nothing sent before the handshake counts
      if (!Handshake(sock, ControlPlan(), &buf)) return;
    }
  }
}

const TlsPlan& ScriptedFtpPeer::ControlPlan() const {
  auto own = tls_control_for.find(connection_no_);
  return own != tls_control_for.end() ? own->second : tls_control;
}

bool ScriptedFtpPeer::WireSend(std::intptr_t sock, const std::string& bytes, bool clear) {
  // Whether a socket is protected depends only on its entry in tls_of_, so callers use the same
  // call for plain and TLS connections. `clear` bypasses the session.
  auto session = tls_of_.find(sock);
  if (clear || session == tls_of_.end()) return SendAll(S(sock), bytes.data(), bytes.size());
  const TlsPeerEngine::Result r = engine_->Step(session->second, std::string(), bytes, false);
  if (r.state == TlsPeerEngine::State::kError) return false;
  return SendAll(S(sock), r.to_peer.data(), r.to_peer.size());
}

int ScriptedFtpPeer::WireRecv(std::intptr_t sock, std::string& plain) {
  char chunk[65536];
  const int n = recv(S(sock), chunk, sizeof chunk, 0);
  if (n <= 0) return n < 0 ? -1 : 0;
  auto session = tls_of_.find(sock);
  if (session == tls_of_.end()) {
    plain.append(chunk, static_cast<std::size_t>(n));
    return 1;
  }
  const TlsPeerEngine::Result r =
      engine_->Step(session->second, std::string(chunk, static_cast<std::size_t>(n)),
                    std::string(), false);
  // Plain text is added before the state is checked, so the last bytes are kept when they arrive
  // together with the client's close_notify and the result is 0.
  plain += r.plain;
  // Whatever the session must answer (a key update, its own close_notify) goes out.
  if (!r.to_peer.empty()) SendAll(S(sock), r.to_peer.data(), r.to_peer.size());
  if (r.state == TlsPeerEngine::State::kError) return -1;
  return r.state == TlsPeerEngine::State::kPeerClosed ? 0 : 1;
}

bool ScriptedFtpPeer::Handshake(std::intptr_t sock, const TlsPlan& plan, std::string* leftover,
                                bool* resumed, const std::string& with_last_flight) {
  if (!engine_) engine_ = std::make_unique<TlsPeerEngine>();
  const TestCertificates& certs = TestCertificates::Get();
  const std::uint32_t id =
      engine_->New(certs.CertFile(plan.cert), certs.KeyFile(plan.cert), plan.options);
  if (id == 0) return false;
  // Bounded, so that a client that never finishes cannot hold the peer.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  char chunk[65536];
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    if (!Readable(S(sock), 50)) continue;
    const int n = recv(S(sock), chunk, sizeof chunk, 0);
    if (n <= 0) break;
    if (!plan.clear_text.empty()) {
      // Then the connection stays open: the client must see the bytes for what
      // they are, not give up at a close.
      SendAll(S(sock), plan.clear_text.data(), plan.clear_text.size());
      while (!stop_ && std::chrono::steady_clock::now() < end)
        if (Readable(S(sock), 50) && recv(S(sock), chunk, sizeof chunk, 0) <= 0) break;
      break;
    }
    // Plain text given with every step goes out only in the step that completes
    // the handshake, in the same records write as its last flight.
    const TlsPeerEngine::Result r =
        engine_->Step(id, std::string(chunk, static_cast<std::size_t>(n)), with_last_flight, false);
    const std::size_t piece =
        plan.trickle_bytes > 0 ? static_cast<std::size_t>(plan.trickle_bytes) : r.to_peer.size();
    bool sent = true;
    for (std::size_t at = 0; sent && at < r.to_peer.size(); at += piece) {
      if (at > 0) Pause(plan.trickle_gap_ms, &stop_);
      if (stop_) return false;
      sent = SendAll(S(sock), r.to_peer.data() + at, std::min(piece, r.to_peer.size() - at));
    }
    if (!sent || r.state == TlsPeerEngine::State::kError) break;
    if (r.state != TlsPeerEngine::State::kHandshake) {
      tls_of_[sock] = id;
      ++tls_sessions_;
      if (leftover) *leftover += r.plain;
      if (resumed) *resumed = r.resumed;
      return true;
    }
  }
  engine_->Free(id);
  return false;
}

void ScriptedFtpPeer::EndTls(std::intptr_t sock, const TlsPlan& plan, bool close_notify) {
  auto session = tls_of_.find(sock);
  // A plain connection has no session, so callers may call this for every connection without
  // checking.
  if (session == tls_of_.end()) return;
  if (close_notify) {
    // The last argument asks the engine for the closing step. The state it returns shows whether
    // the client's close_notify has already come; if so, the loop below has nothing to wait for.
    TlsPeerEngine::Result r = engine_->Step(session->second, std::string(), std::string(), true);
    SendAll(S(sock), r.to_peer.data(), r.to_peer.size());
    // Two-way: the client's close_notify may have come before ours (after an
    // upload it does); else it is awaited here, as vsftpd awaits it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char chunk[65536];
    while (plan.two_way && r.state == TlsPeerEngine::State::kOpen && !stop_ &&
           std::chrono::steady_clock::now() < end) {
      if (!Readable(S(sock), 50)) continue;
      const int n = recv(S(sock), chunk, sizeof chunk, 0);
      if (n <= 0) break;
      r = engine_->Step(session->second, std::string(chunk, static_cast<std::size_t>(n)),
                        std::string(), false);
    }
    if (plan.two_way && r.state == TlsPeerEngine::State::kPeerClosed) ++two_way_shutdowns_;
  }
  engine_->Free(session->second);
  tls_of_.erase(session);
}

namespace {

// Active mode: one connection from another local address, sending `payload`.
// True when the connection was made.
bool SendDecoy(const std::string& from, const std::string& host, std::uint16_t port,
               const std::string& payload) {
  sock_t d = ConnectFrom(from, host, port);
  if (d == kBad) return false;
  // The result is not checked, because a client that refuses the decoy is an expected outcome;
  // only the connection itself is reported.
  SendAll(d, payload.data(), payload.size());
  Pause(300);  // give the client time to see (and refuse) it
  CloseSock(d);
  return true;
}

}  // namespace

std::intptr_t ScriptedFtpPeer::OpenData(const Reply& r) {
  if (pasv_listen_ != kNone) {
    // Passive: wait for the client's connection (up to 10 s).
    for (int i = 0; i < 200 && !stop_; ++i) {
      if (Readable(S(pasv_listen_), 50)) {
        // One listener serves one data connection: it is closed right after the accept, so the
        // next passive transfer needs a new PASV or EPSV. A failed accept returns kNone through
        // I(d).
        sock_t d = accept(S(pasv_listen_), nullptr, nullptr);
        CloseSock(S(pasv_listen_));
        pasv_listen_ = kNone;
        if (d != kBad) ++data_connections_;
        return I(d);
      }
    }
    return kNone;
  }
  if (!have_port_) return kNone;
  // The decoy goes first, so that it reaches the client's listener before the real connection
  // does.
  if (!r.data.decoy_from.empty() &&
      SendDecoy(r.data.decoy_from, r.data.decoy_to.empty() ? port_host_ : r.data.decoy_to,
                port_port_, r.data.decoy_payload))
    ++decoys_connected_;
  sock_t d = ConnectFrom(active_source, port_host_, port_port_);
  if (d == kBad) return kNone;
  ++data_connections_;
  return I(d);
}

void ScriptedFtpPeer::DoTransfer(std::intptr_t ctl, const std::string& verb,
                                 const std::string& arg, Reply r) {
  long long rest = rest_;
  rest_ = 0;
  bool preliminary = !r.text.empty() && r.text[0] == '1';
  Send(ctl, r, Expand(r.text));
  if (!preliminary || r.silent) {
    if (pasv_listen_ != kNone) {
      CloseSock(S(pasv_listen_));
      pasv_listen_ = kNone;
    }
    return;
  }
  const DataPlan& plan = r.data;
  std::intptr_t data = plan.no_connect ? kNone : OpenData(r);
  const TlsPlan& tls_plan = plan.has_tls ? plan.tls : tls_data;
  if (data != kNone) {
    if (plan.on_open) plan.on_open();
    std::string early_plain;
    bool resumed = false;
    const bool secured = !data_protected_ || Handshake(data, tls_plan, &early_plain, &resumed);
    const bool refused = secured && data_protected_ && data_requires_resume && !resumed;
    Pause(plan.delay_ms, &stop_);
    if (!secured) {
      // The client has no session to take bytes from: nothing moves.
    } else if (refused) {
      ++reuse_refusals_;
      r.final_text = "425 Unable to build data connection: Operation not permitted";
    } else if (verb == "STOR") {
      std::string got = early_plain;
      char chunk[65536];
      long long limit = plan.stop_after;
      while (!stop_) {
        if (!Readable(S(data), 50)) continue;
        if (WireRecv(data, got) <= 0) break;
        if (limit >= 0 && static_cast<long long>(got.size()) >= limit) {
          got.resize(static_cast<std::size_t>(limit));
          break;
        }
      }
      if (limit >= 0 && plan.drain_after_stop && !plan.reset) {
        // The end of the data as the client sees it, then the rest goes nowhere.
        shutdown(S(data), 1);  // SHUT_WR / SD_SEND
        for (int quiet = 0; !stop_ && quiet < 200;) {
          if (!Readable(S(data), 50)) {
            ++quiet;
            continue;
          }
          quiet = 0;
          if (recv(S(data), chunk, sizeof chunk, 0) <= 0) break;
        }
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        received_[arg] = got;
        // After "REST n" the bytes go on from position n of the stored file.
        if (rest > 0) {
          std::string kept = files[arg];
          kept.resize(static_cast<std::size_t>(rest), '\0');
          got = kept + got;
        }
        files[arg] = got;
      }
    } else {
      std::string bytes;
      if (plan.has_payload) bytes = plan.payload;
      else if (verb == "RETR") {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = files.find(arg);
        if (it != files.end()) bytes = it->second;
      } else bytes = verb == "MLSD" ? mlsd_listing : listing;
      // REST applies to stored files; a scripted payload goes out as given.
      if (rest > 0 && !plan.has_payload)
        bytes.erase(0, std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(rest)));
      if (plan.stop_after >= 0 && static_cast<std::size_t>(plan.stop_after) < bytes.size())
        bytes.resize(static_cast<std::size_t>(plan.stop_after));
      // In blocks, so that a TLS session makes records of a usual size.
      for (std::size_t at = 0; at < bytes.size(); at += 65536)
        if (!WireSend(data, bytes.substr(at, 65536), false)) break;
    }
    if (plan.final_before_hold && !r.final_text.empty()) {
      Reply early(r.final_text);
      early.delay_ms = r.final_delay_ms;
      early.silent = r.final_silent;
      Send(ctl, early, early.text);
      r.final_text.clear();
    }
    Pause(plan.hold_ms, &stop_);
    EndTls(data, tls_plan, tls_plan.close_notify && !plan.reset);
    if (plan.reset) ResetClose(S(data));
    else CloseSock(S(data));
  }
  if (pasv_listen_ != kNone) {
    CloseSock(S(pasv_listen_));
    pasv_listen_ = kNone;
  }
  Reply fin(r.final_text);
  fin.delay_ms = r.final_delay_ms;
  fin.silent = r.final_silent;
  if (!r.final_text.empty()) Send(ctl, fin, fin.text);
}

}  // namespace qftest
