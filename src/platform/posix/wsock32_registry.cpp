// POSIX Winsock: the socket registry, the per-thread error code, start-up counting
// and the asynchronous notifications (WSAAsyncSelect) posted into the message pump.
#include "platform/posix/wsock32_internal.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include "platform/message_pump.h"
#include "platform/posix/poll_hub.h"

namespace plat::posix::wsock {

namespace {

thread_local int t_lastError = 0;

// The peer's close (FIN) as poll reports it beside readable data, where the system
// has it (Linux); without it every readable event takes a peek.
#ifdef POLLRDHUP
constexpr short kPollPeerClosed = POLLRDHUP;
#else
constexpr short kPollPeerClosed = 0;
#endif

std::mutex g_lock;
std::map<int, SocketInfo> g_sockets;  // by descriptor
int g_startups = 0;
std::uint64_t g_serial = 0;

struct Pending {
  plat::WindowHandle wnd;
  std::uint32_t msg;
  ws::TSocket s;
  std::int32_t event;
  int error;
};

std::intptr_t MakeSelectParam(std::int32_t event, int error) {
  return static_cast<std::intptr_t>(
      static_cast<std::int32_t>((static_cast<std::uint32_t>(error & 0xFFFF) << 16) |
                                (static_cast<std::uint32_t>(event) & 0xFFFFu)));
}

// Joins the pump: asks for the descriptors whose notifications are armed and turns
// poll results into WM_SOCKET-style messages. Nothing is watched for a socket whose
// notifications all wait for their re-enabling call, so a quiet socket costs no
// wake-ups.
class NotifyClient : public plat::posix::PollClient {
 public:
  // The sockets of this thread's pass, as collected (collection and results come
  // in one pass of one thread's pump).
  struct Polled {
    int fd;
    std::uint64_t serial;
  };

  void CollectFds(std::vector<pollfd>& fds) override {
    std::lock_guard<std::mutex> g(g_lock);
    t_polled.clear();
    for (auto& [fd, i] : g_sockets) {
      const short ev = ArmedEvents(i);
      if (ev == 0) continue;
      fds.push_back(pollfd{fd, ev, 0});
      t_polled.push_back(Polled{fd, i.serial});
    }
  }

  void OnPollResult(const pollfd* fds, std::size_t count) override {
    std::vector<Pending> out;
    {
      std::lock_guard<std::mutex> g(g_lock);
      // Each result names its socket by its own descriptor (the pumps of all
      // threads share this client); a result for a socket closed since, whose
      // number another thread's new socket took, is none of the new one's (an
      // invalid descriptor would silence it for good). Passing a result over
      // loses nothing: the next pass polls again.
      for (std::size_t k = 0; k < count; ++k) {
        if (fds[k].revents == 0) continue;
        auto it = g_sockets.find(fds[k].fd);
        if (it == g_sockets.end()) continue;
        if (k >= t_polled.size() || t_polled[k].fd != fds[k].fd ||
            t_polled[k].serial != it->second.serial)
          continue;
        // Every thread's pump polls every socket, and another thread may have
        // handled the same readiness between this pass's collection and now:
        // only what is still armed is asked, so one event is posted once.
        Handle(it->second, static_cast<short>(fds[k].events & ArmedEvents(it->second)),
               fds[k].revents, out);
      }
    }
    // Posted outside the lock: the pump may run window procedures that call back.
    for (const Pending& p : out)
      plat::PostMessage(p.wnd, p.msg, static_cast<plat::WParam>(p.s),
                        MakeSelectParam(p.event, p.error));
  }

 private:
  // The poll events a socket's notifications wait for now: only what its mask asks
  // for and what no notification posted before still waits to be re-enabled.
  static short ArmedEvents(const SocketInfo& i) {
    if (i.wnd == 0 || i.mask == 0) return 0;
    if (i.connecting) return (i.mask & (ws::FD_CONNECT | ws::FD_WRITE)) ? POLLOUT : 0;
    if (i.listening) return ((i.mask & ws::FD_ACCEPT) && i.acceptArmed) ? POLLIN : 0;
    if (!i.connected) return 0;
    short ev = 0;
    if (i.readArmed && !i.closeReported && (i.mask & (ws::FD_READ | ws::FD_CLOSE)))
      ev |= POLLIN | kPollPeerClosed;
    if (i.writeArmed && (i.mask & ws::FD_WRITE)) ev |= POLLOUT;
    if (i.oobArmed && (i.mask & ws::FD_OOB)) ev |= POLLPRI;
    return ev;
  }

  static void Post(SocketInfo& i, std::int32_t event, int error, std::vector<Pending>& out) {
    if (i.mask & event)
      out.push_back(Pending{i.wnd, i.msg, static_cast<ws::TSocket>(i.fd), event, error});
  }

  static void Handle(SocketInfo& i, short asked, short got, std::vector<Pending>& out) {
    if (got & POLLNVAL) {
      // The descriptor is gone under us: stop watching it rather than spin.
      i.mask = 0;
      return;
    }
    if (i.connecting) {
      if (!(asked & POLLOUT) || !(got & (POLLOUT | POLLERR | POLLHUP))) return;
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(i.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      i.connecting = false;
      if (err == 0) {
        // Connected: CONNECT once, then WRITE because the socket can take data.
        i.connected = true;
        Post(i, ws::FD_CONNECT, 0, out);
        i.writeArmed = false;
        Post(i, ws::FD_WRITE, 0, out);
      } else if (err == ECONNRESET || err == EPIPE) {
        // Made and reset before this look (a refused connect is ECONNREFUSED):
        // reading SO_ERROR took the reset, so it is kept for recv and send, and
        // the notifications are Windows' for that case, a connect and a failed close.
        i.connected = true;
        i.resetError = ws::WSAECONNRESET;
        i.closeReported = true;
        i.readArmed = false;
        Post(i, ws::FD_CONNECT, 0, out);
        i.writeArmed = false;
        Post(i, ws::FD_WRITE, 0, out);
        Post(i, ws::FD_CLOSE, i.resetError, out);
      } else {
        Post(i, ws::FD_CONNECT, FromErrno(err), out);
      }
      return;
    }
    if (i.listening) {
      if ((asked & POLLIN) && (got & (POLLIN | POLLERR | POLLHUP))) {
        i.acceptArmed = false;
        Post(i, ws::FD_ACCEPT, 0, out);
      }
      return;
    }
    if ((asked & POLLIN) && (got & (POLLIN | POLLERR | POLLHUP | kPollPeerClosed))) {
      // Plain data needs no further look (the common case of a transfer, one
      // notification per block); with a close or reset in sight a one-byte peek
      // tells data, orderly close and reset apart without consuming anything.
      // Either way reading waits for the next recv.
      if (kPollPeerClosed != 0 && !(got & (POLLERR | POLLHUP | kPollPeerClosed))) {
        i.readArmed = false;
        Post(i, ws::FD_READ, 0, out);
        return;
      }
      char b;
      ssize_t n = ::recv(i.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) {
        i.readArmed = false;
        Post(i, ws::FD_READ, 0, out);
      } else if (n == 0) {
        i.readArmed = false;
        i.closeReported = true;
        Post(i, ws::FD_CLOSE, 0, out);
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        i.readArmed = false;
        i.closeReported = true;
        i.resetError = FromErrno(errno);
        Post(i, ws::FD_CLOSE, i.resetError, out);
      }
    }
    if ((asked & POLLOUT) && (got & (POLLOUT | POLLERR | POLLHUP))) {
      i.writeArmed = false;
      Post(i, ws::FD_WRITE, 0, out);
    }
    if ((asked & POLLPRI) && (got & (POLLPRI | POLLERR | POLLHUP))) {
      // A hang-up is reported whatever was asked; disarm so it cannot spin the pump.
      i.oobArmed = false;
      if (got & POLLPRI) Post(i, ws::FD_OOB, 0, out);
    }
  }

  static thread_local std::vector<Polled> t_polled;
};

thread_local std::vector<NotifyClient::Polled> NotifyClient::t_polled;
NotifyClient g_client;
// The pump is per thread: the client joins the pump of each thread that starts
// Winsock or asks for notifications.
thread_local bool g_joined = false;

}  // namespace

void SetLastError(int code) { t_lastError = code; }
int LastError() { return t_lastError; }

int FailErrno() {
  SetLastError(FromErrno(errno));
  return ws::SOCKET_ERROR;
}

bool Started() {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_startups > 0) return true;
  t_lastError = ws::WSANOTINITIALISED;
  return false;
}

int Startup() {
  {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_startups;
  }
  JoinPump();
  return 0;
}

int Cleanup() {
  bool last = false;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_startups == 0) {
      t_lastError = ws::WSANOTINITIALISED;
      return ws::SOCKET_ERROR;
    }
    last = --g_startups == 0;
  }
  if (last) LeavePump();
  return 0;
}

void Register(int fd, const SocketInfo& info) {
  std::lock_guard<std::mutex> g(g_lock);
  SocketInfo& i = g_sockets[fd];
  i = info;
  i.serial = ++g_serial;
}

bool Lookup(ws::TSocket s, SocketInfo* out) {
  std::lock_guard<std::mutex> g(g_lock);
  if (s > static_cast<ws::TSocket>(INT32_MAX)) return false;
  auto it = g_sockets.find(static_cast<int>(s));
  if (it == g_sockets.end()) return false;
  if (out) *out = it->second;
  return true;
}

bool UpdateRaw(ws::TSocket s, void (*fn)(SocketInfo&, void*), void* ctx) {
  std::lock_guard<std::mutex> g(g_lock);
  if (s > static_cast<ws::TSocket>(INT32_MAX)) return false;
  auto it = g_sockets.find(static_cast<int>(s));
  if (it == g_sockets.end()) return false;
  fn(it->second, ctx);
  return true;
}

bool Unregister(ws::TSocket s) {
  std::lock_guard<std::mutex> g(g_lock);
  if (s > static_cast<ws::TSocket>(INT32_MAX)) return false;
  return g_sockets.erase(static_cast<int>(s)) > 0;
}

void JoinPump() {
  if (g_joined) return;
  g_joined = true;
  plat::posix::AddPollClient(&g_client);
}

void LeavePump() {
  if (!g_joined) return;
  g_joined = false;
  plat::posix::RemovePollClient(&g_client);
}

}  // namespace plat::posix::wsock
