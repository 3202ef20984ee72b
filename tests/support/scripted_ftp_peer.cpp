// The scripted FTP peer: plain system sockets (Winsock 2 on Windows), blocking
// calls with short select() waits so that the destructor can stop the thread.
#include "scripted_ftp_peer.h"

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
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

bool SendAll(sock_t s, const char* p, std::size_t n) {
  while (n > 0) {
    int r = send(s, p, static_cast<int>(std::min<std::size_t>(n, 65536)), kSendFlags);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

sock_t ListenOn(const char* addr, std::uint16_t* port) {
  sock_t s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kBad) return kBad;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  a.sin_addr.s_addr = inet_addr(addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 5) != 0) {
    CloseSock(s);
    return kBad;
  }
  socklen_type len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

// Ends a connection with a reset instead of the normal close.
void ResetClose(sock_t s) {
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  CloseSock(s);
}

std::string Upper(std::string v) {
  for (auto& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return v;
}

bool IsTransfer(const std::string& verb) {
  return verb == "RETR" || verb == "STOR" || verb == "LIST" || verb == "NLST";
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

ScriptedFtpPeer::ScriptedFtpPeer() : listen_sock_(kNone), pasv_listen_(kNone) {
#if defined(_WIN32)
  static WsaInit wsa;  // the peer's own Winsock 2 start, once per test program
#endif
  listen_sock_ = I(ListenOn("127.0.0.1", &port_));
  thread_ = std::thread([this] { Run(); });
}

ScriptedFtpPeer::~ScriptedFtpPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_sock_ != kNone) CloseSock(S(listen_sock_));
}

void ScriptedFtpPeer::Script(const std::string& verb, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& q = script_[Upper(verb)];
  for (auto& r : replies) q.push_back(std::move(r));
}

void ScriptedFtpPeer::SetGreeting(Reply greeting) {
  std::lock_guard<std::mutex> lock(mu_);
  greeting_ = std::move(greeting);
}

std::vector<std::string> ScriptedFtpPeer::Commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

std::vector<std::string> ScriptedFtpPeer::Verbs() const {
  std::vector<std::string> out;
  for (const auto& c : Commands()) out.push_back(Upper(c.substr(0, c.find(' '))));
  return out;
}

bool ScriptedFtpPeer::WaitForCommands(std::size_t n, int ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return commands_.size() >= n; });
}

bool ScriptedFtpPeer::WaitControlClosed(int ms) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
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
  auto it = script_.find(verb);
  if (it == script_.end() || it->second.empty()) return false;
  out = std::move(it->second.front());
  it->second.pop_front();
  return true;
}

std::string ScriptedFtpPeer::Expand(const std::string& text) const {
  std::string claim = pasv_claim.empty() ? "127,0,0,1" : pasv_claim;
  std::string ports = std::to_string(pasv_port_ / 256) + "," + std::to_string(pasv_port_ % 256);
  std::string out = text;
  for (auto pos = out.find("{h}"); pos != std::string::npos; pos = out.find("{h}"))
    out.replace(pos, 3, claim);
  for (auto pos = out.find("{p}"); pos != std::string::npos; pos = out.find("{p}"))
    out.replace(pos, 3, ports);
  return out;
}

void ScriptedFtpPeer::Send(std::intptr_t sock, const Reply& r, const std::string& text) {
  Pause(r.delay_ms, &stop_);
  if (r.silent) return;
  std::string bytes;
  if (r.raw) {
    bytes = text;
  } else {
    std::size_t start = 0;
    while (true) {
      std::size_t nl = text.find('\n', start);
      bytes += text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      bytes += "\r\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  int pieces = std::max(1, std::min<int>(r.pieces, static_cast<int>(bytes.size())));
  std::size_t step = bytes.size() / static_cast<std::size_t>(pieces);
  std::size_t at = 0;
  for (int i = 0; i < pieces; ++i) {
    std::size_t n = (i == pieces - 1) ? bytes.size() - at : step;
    // A client that has gone gets no more pieces (a trickle would hold the peer).
    if (!SendAll(S(sock), bytes.data() + at, n)) return;
    at += n;
    if (i + 1 < pieces) Pause(r.piece_gap_ms, &stop_);
  }
}

void ScriptedFtpPeer::Run() {
  while (!stop_) {
    if (listen_sock_ == kNone) return;
    if (!Readable(S(listen_sock_), 50)) continue;
    sock_t c = accept(S(listen_sock_), nullptr, nullptr);
    if (c == kBad) continue;
    ++connections_;
    control_open_ = true;
    Serve(I(c));
    CloseSock(c);
    control_open_ = false;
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
    greeting = greeting_;
  }
  Send(sock, greeting, greeting.text);
  if (greeting.close_after) return;

  std::string buf;
  char chunk[4096];
  while (!stop_) {
    std::size_t nl = buf.find('\n');
    if (nl == std::string::npos) {
      if (!Readable(S(sock), 50)) continue;
      int r = recv(S(sock), chunk, sizeof chunk, 0);
      if (r <= 0) return;  // the client closed
      buf.append(chunk, static_cast<std::size_t>(r));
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

    if (!scripted) {
      if (verb == "USER") r = Reply("331 Password required.");
      else if (verb == "PASS") r = Reply("230 Logged in.");
      else if (verb == "TYPE") r = Reply("200 Type set.");
      else if (verb == "CWD") r = Reply("250 Folder changed.");
      else if (verb == "REST") r = Reply("350 Restarting at " + arg + ".");
      else if (verb == "PASV") r = Reply("227 Entering Passive Mode ({h},{p}).");
      else if (verb == "PORT") r = Reply("200 PORT command successful.");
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
    if (verb == "PASV") {
      if (pasv_listen_ != kNone) CloseSock(S(pasv_listen_));
      pasv_listen_ = I(ListenOn("127.0.0.1", &pasv_port_));
      have_port_ = false;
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
    Send(sock, r, Expand(r.text));
    if (r.close_after) return;
  }
}

namespace {

// Active mode: one connection from another local address, sending `payload`.
void SendDecoy(const std::string& from, const std::string& host, std::uint16_t port,
               const std::string& payload) {
  sock_t d = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (d == kBad) return;
  sockaddr_in src{};
  src.sin_family = AF_INET;
  src.sin_addr.s_addr = inet_addr(from.c_str());
  bind(d, reinterpret_cast<sockaddr*>(&src), sizeof src);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr(host.c_str());
  if (connect(d, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    SendAll(d, payload.data(), payload.size());
    Pause(300);  // give the client time to see (and refuse) it
  }
  CloseSock(d);
}

}  // namespace

std::intptr_t ScriptedFtpPeer::OpenData(const Reply& r) {
  if (pasv_listen_ != kNone) {
    // Passive: wait for the client's connection (up to 10 s).
    for (int i = 0; i < 200 && !stop_; ++i) {
      if (Readable(S(pasv_listen_), 50)) {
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
  if (!r.data.decoy_from.empty())
    SendDecoy(r.data.decoy_from, port_host_, port_port_, r.data.decoy_payload);
  sock_t d = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (d == kBad) return kNone;
  if (!active_source.empty()) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr.s_addr = inet_addr(active_source.c_str());
    bind(d, reinterpret_cast<sockaddr*>(&src), sizeof src);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_port_);
  a.sin_addr.s_addr = inet_addr(port_host_.c_str());
  if (connect(d, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    CloseSock(d);
    return kNone;
  }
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
  if (data != kNone) {
    if (plan.on_open) plan.on_open();
    Pause(plan.delay_ms, &stop_);
    if (verb == "STOR") {
      std::string got;
      char chunk[65536];
      long long limit = plan.stop_after;
      while (!stop_) {
        if (!Readable(S(data), 50)) continue;
        int n = recv(S(data), chunk, sizeof chunk, 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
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
      } else bytes = listing;
      // REST applies to stored files; a scripted payload goes out as given.
      if (rest > 0 && !plan.has_payload)
        bytes.erase(0, std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(rest)));
      if (plan.stop_after >= 0 && static_cast<std::size_t>(plan.stop_after) < bytes.size())
        bytes.resize(static_cast<std::size_t>(plan.stop_after));
      SendAll(S(data), bytes.data(), bytes.size());
    }
    if (plan.final_before_hold && !r.final_text.empty()) {
      Reply early(r.final_text);
      early.delay_ms = r.final_delay_ms;
      early.silent = r.final_silent;
      Send(ctl, early, early.text);
      r.final_text.clear();
    }
    Pause(plan.hold_ms, &stop_);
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
