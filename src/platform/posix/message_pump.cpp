// The POSIX message pump: a queue per thread, a window table, registered message
// names, timers that post WM_TIMER when due, and poll() over the descriptors of the
// poll clients (the Winsock stand-in) and a wake-up pipe for posts from other threads.
//
// Windows belong to the thread that allocated them. Any thread may post to a window
// (its message lands in the owner's queue and wakes the owner's WaitForWork); only the
// owner sends to it, dispatches for it and runs timers on it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "../ascii_case.h"
#include "../message_pump.h"
#include "../pump_internal.h"
#include "poll_hub.h"

namespace plat {
namespace {

struct QueuedMessage {
  WindowHandle wnd;
  std::uint32_t msg;
  WParam wp;
  LParam lp;
  bool from_timer;  // a WM_TIMER made by a timer (KillTimer withdraws it)
};

struct TimerEntry {
  std::uint32_t interval;
  std::uint64_t due;
  bool pending;  // its WM_TIMER waits in the queue
};

struct Pump;

struct WindowEntry {
  Pump* owner;
  std::shared_ptr<WindowProc> proc;
};

// The process-wide window table: handles are never reused, so a message for a
// destroyed window is recognised and dropped. Made on first use and never destroyed,
// so that objects destroyed at exit may still free their windows.
std::mutex& WindowsMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<WindowHandle, WindowEntry>& Windows() {
  static auto* w = new std::unordered_map<WindowHandle, WindowEntry>;
  return *w;
}
WindowHandle g_next_window = 0x10;

struct PollClientSlot {
  posix::PollClient* client;
  std::uint64_t serial;  // tells a re-added client from the removed one
};

struct Pump {
  std::mutex queue_mutex;  // the queue only; everything else is the owner's
  std::deque<QueuedMessage> queue;
  std::map<std::pair<WindowHandle, std::uintptr_t>, TimerEntry> timers;
  std::vector<PollClientSlot> clients;
  std::uint64_t client_serial = 0;
  int wake_read = -1;
  int wake_write = -1;
  std::uint64_t last_poll_tick = 0;  // TickCount64 of the last poll of the clients

  Pump() {
    int fds[2];
    if (pipe(fds) == 0) {
      for (int fd : fds) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      wake_read = fds[0];
      wake_write = fds[1];
    }
  }

  ~Pump() {
    {
      std::lock_guard<std::mutex> lock(WindowsMutex());
      for (auto it = Windows().begin(); it != Windows().end();) {
        if (it->second.owner == this)
          it = Windows().erase(it);
        else
          ++it;
      }
    }
    if (wake_read >= 0) close(wake_read);
    if (wake_write >= 0) close(wake_write);
  }

  void Wake() {
    if (wake_write < 0) return;
    const char b = 1;
    // A full pipe already means "wake up"; nothing to do then.
    ssize_t r = write(wake_write, &b, 1);
    (void)r;
  }

  void DrainWake() {
    if (wake_read < 0) return;
    char buf[64];
    while (read(wake_read, buf, sizeof buf) > 0) {
    }
  }

  bool QueueEmpty() {
    std::lock_guard<std::mutex> lock(queue_mutex);
    return queue.empty();
  }
};

// The thread's pump lives until the thread ends. The pointer is trivial, so it stays
// usable while the thread's (or, at exit, the process's) objects are destroyed: a
// pump asked for after that is a fresh, empty one.
thread_local Pump* t_pump = nullptr;
thread_local bool t_reaped = false;

struct PumpReaper {
  ~PumpReaper() {
    delete t_pump;
    t_pump = nullptr;
    t_reaped = true;
  }
};

Pump& ThisPump() {
  if (!t_pump) {
    t_pump = new Pump;
    if (!t_reaped) {
      thread_local PumpReaper reaper;
      (void)reaper;
    }
  }
  return *t_pump;
}

std::shared_ptr<WindowProc> FindProc(WindowHandle wnd, Pump** owner = nullptr) {
  std::lock_guard<std::mutex> lock(WindowsMutex());
  auto it = Windows().find(wnd);
  if (it == Windows().end()) return nullptr;
  if (owner) *owner = it->second.owner;
  return it->second.proc;
}

Pump* OwnerOf(WindowHandle wnd) {
  std::lock_guard<std::mutex> lock(WindowsMutex());
  auto it = Windows().find(wnd);
  return it == Windows().end() ? nullptr : it->second.owner;
}

// Post the WM_TIMER of every due timer that has none waiting; the next expiry is
// counted from now, so a late pass never produces a burst of ticks.
void PostDueTimers(Pump& pump) {
  const std::uint64_t now = TickCount64();
  for (auto& [key, t] : pump.timers) {
    if (t.pending || now < t.due) continue;
    t.pending = true;
    t.due = now + t.interval;
    std::lock_guard<std::mutex> lock(pump.queue_mutex);
    pump.queue.push_back({key.first, WM_TIMER, key.second, 0, true});
  }
}

// Milliseconds until the next timer that can fire (-1: none).
int MsToNextTimer(Pump& pump) {
  const std::uint64_t now = TickCount64();
  std::int64_t best = -1;
  for (auto& [key, t] : pump.timers) {
    if (t.pending) continue;
    std::int64_t left = t.due > now ? static_cast<std::int64_t>(t.due - now) : 0;
    if (best < 0 || left < best) best = left;
  }
  if (best > 0x7FFFFFFF) best = 0x7FFFFFFF;
  return static_cast<int>(best);
}

// Poll the clients' descriptors (and the wake-up pipe) and hand the results back.
void PollClients(Pump& pump, int timeout_ms) {
  pump.last_poll_tick = TickCount64();
  std::vector<pollfd> fds;
  struct Range {
    PollClientSlot slot;
    std::size_t first, count;
  };
  std::vector<Range> ranges;
  // A snapshot: clients may add or remove clients while they handle their results.
  const std::vector<PollClientSlot> clients = pump.clients;
  for (const PollClientSlot& slot : clients) {
    const std::size_t first = fds.size();
    slot.client->CollectFds(fds);
    ranges.push_back({slot, first, fds.size() - first});
  }
  const std::size_t wake_index = fds.size();
  if (pump.wake_read >= 0) fds.push_back({pump.wake_read, POLLIN, 0});
  if (fds.empty()) {
    if (timeout_ms > 0) {
      timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
      while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
      }
    }
    return;
  }
  int r = poll(fds.data(), fds.size(), timeout_ms);
  if (r < 0) {
    // Interrupted or refused: report nothing this time; the caller's loop comes back.
    for (pollfd& p : fds) p.revents = 0;
  }
  if (pump.wake_read >= 0 && (fds[wake_index].revents & POLLIN)) pump.DrainWake();
  for (const Range& range : ranges) {
    auto still = std::find_if(pump.clients.begin(), pump.clients.end(), [&](const PollClientSlot& s) {
      return s.client == range.slot.client && s.serial == range.slot.serial;
    });
    if (still == pump.clients.end()) continue;
    range.slot.client->OnPollResult(fds.data() + range.first, range.count);
  }
}

}  // namespace

namespace detail {
void WriteDebugChannel(const std::string&) {}
}  // namespace detail

WindowHandle AllocateHWnd(WindowProc proc) {
  Pump& pump = ThisPump();
  auto shared = std::make_shared<WindowProc>(std::move(proc));
  std::lock_guard<std::mutex> lock(WindowsMutex());
  const WindowHandle wnd = g_next_window++;
  Windows().emplace(wnd, WindowEntry{&pump, std::move(shared)});
  return wnd;
}

void DeallocateHWnd(WindowHandle wnd) {
  if (wnd == 0) return;
  Pump* owner = nullptr;
  {
    std::lock_guard<std::mutex> lock(WindowsMutex());
    auto it = Windows().find(wnd);
    if (it == Windows().end()) return;
    owner = it->second.owner;
    // A procedure that is running now keeps its own reference until it returns.
    Windows().erase(it);
  }
  if (owner != &ThisPump()) return;  // timers and queue are only the owner's to touch
  for (auto it = owner->timers.begin(); it != owner->timers.end();) {
    if (it->first.first == wnd)
      it = owner->timers.erase(it);
    else
      ++it;
  }
  std::lock_guard<std::mutex> lock(owner->queue_mutex);
  auto& q = owner->queue;
  q.erase(std::remove_if(q.begin(), q.end(), [&](const QueuedMessage& m) { return m.wnd == wnd; }),
          q.end());
}

// The pump's windows are table entries: nothing to keep.
void RecycleHWnd(WindowHandle wnd) { DeallocateHWnd(wnd); }
void ReleaseSpareWindows() {}

LResult DefWindowProc(WindowHandle, std::uint32_t, WParam, LParam) { return 0; }

bool PostMessage(WindowHandle wnd, std::uint32_t msg, WParam wp, LParam lp) {
  // The owner is looked up and queued to under the table lock, so a thread that
  // is ending cannot take its queue away in between.
  std::lock_guard<std::mutex> lock(WindowsMutex());
  auto it = Windows().find(wnd);
  if (it == Windows().end()) return false;
  Pump* owner = it->second.owner;
  {
    std::lock_guard<std::mutex> qlock(owner->queue_mutex);
    owner->queue.push_back({wnd, msg, wp, lp, false});
  }
  if (owner != &ThisPump()) owner->Wake();
  return true;
}

LResult SendMessage(WindowHandle wnd, std::uint32_t msg, WParam wp, LParam lp) {
  Pump* owner = nullptr;
  std::shared_ptr<WindowProc> proc = FindProc(wnd, &owner);
  if (!proc || !*proc) return 0;
  // Calls are direct, as they are for a window of the calling thread on Windows;
  // an exception of the procedure reaches the sender.
  return (*proc)(wnd, msg, wp, lp);
}

std::uint32_t RegisterWindowMessage(const std::string& name) {
  static std::mutex& m = *new std::mutex;
  static auto& names = *new std::map<std::string, std::uint32_t>;  // compared without case
  if (name.empty()) return 0;
  const std::string key = AsciiUpper(name);
  std::lock_guard<std::mutex> lock(m);
  auto it = names.find(key);
  if (it != names.end()) return it->second;
  if (names.size() >= 0x3FFF) return 0;  // the range 0xC000..0xFFFF is used up
  const std::uint32_t number = 0xC000 + static_cast<std::uint32_t>(names.size());
  names.emplace(key, number);
  return number;
}

bool SetTimer(WindowHandle wnd, std::uintptr_t id, std::uint32_t ms) {
  Pump& pump = ThisPump();
  if (OwnerOf(wnd) != &pump) return false;  // only the owner's thread has its timers
  if (detail::g_refuse_timers) return false;
  // Windows raises very short periods to its minimum; zero would spin.
  if (ms < 10) ms = 10;
  KillTimer(wnd, id);
  pump.timers[{wnd, id}] = TimerEntry{ms, TickCount64() + ms, false};
  ++detail::g_timers_armed;
  return true;
}

bool KillTimer(WindowHandle wnd, std::uintptr_t id) {
  Pump& pump = ThisPump();
  auto it = pump.timers.find({wnd, id});
  if (it == pump.timers.end()) return false;
  pump.timers.erase(it);
  std::lock_guard<std::mutex> lock(pump.queue_mutex);
  auto& q = pump.queue;
  q.erase(std::remove_if(q.begin(), q.end(),
                         [&](const QueuedMessage& m) {
                           return m.from_timer && m.wnd == wnd && m.wp == id;
                         }),
          q.end());
  return true;
}

namespace {

// One pass of ProcessMessages; `poll` false leaves the clients unasked.
void DispatchPending(Pump& pump, bool poll) {
  if (poll) PollClients(pump, 0);
  PostDueTimers(pump);
  std::size_t budget;
  {
    std::lock_guard<std::mutex> lock(pump.queue_mutex);
    budget = pump.queue.size();
  }
  // What is pending now, once: messages posted while dispatching wait for the next
  // pass, so a procedure that posts to itself cannot keep a pass from ending.
  while (budget-- > 0) {
    QueuedMessage m;
    {
      std::lock_guard<std::mutex> lock(pump.queue_mutex);
      if (pump.queue.empty()) break;  // a nested pass took them
      m = pump.queue.front();
      pump.queue.pop_front();
    }
    if (m.from_timer) {
      auto t = pump.timers.find({m.wnd, m.wp});
      if (t != pump.timers.end()) t->second.pending = false;
    }
    std::shared_ptr<WindowProc> proc = FindProc(m.wnd);
    if (!proc || !*proc) continue;  // the window is gone: the message is dropped
    try {
      (*proc)(m.wnd, m.msg, m.wp, m.lp);
    } catch (...) {
      detail::CarryCurrentException();
    }
    detail::RaiseCarriedException();
  }
  detail::RaiseCarriedException();
}

}  // namespace

void ProcessMessages() { DispatchPending(ThisPump(), true); }

void ProcessMessagesAfterProgress() {
  Pump& pump = ThisPump();
  DispatchPending(pump, TickCount64() != pump.last_poll_tick);
}

void WaitForWork(int max_ms) {
  Pump& pump = ThisPump();
  if (!pump.QueueEmpty()) return;
  int timeout = MsToNextTimer(pump);
  if (max_ms >= 0 && (timeout < 0 || max_ms < timeout)) timeout = max_ms;
  PollClients(pump, timeout);
}

void Sleep(std::uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

namespace posix {

void AddPollClient(PollClient* client) {
  Pump& pump = ThisPump();
  RemovePollClient(client);
  pump.clients.push_back({client, ++pump.client_serial});
}

void RemovePollClient(PollClient* client) {
  auto& v = ThisPump().clients;
  v.erase(std::remove_if(v.begin(), v.end(), [&](const PollClientSlot& s) { return s.client == client; }),
          v.end());
}

}  // namespace posix
}  // namespace plat
