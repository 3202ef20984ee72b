#include "status_window_sigint.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/message_pump.h"
#include "poll_hub.h"

namespace plat::posix {
namespace {

volatile sig_atomic_t g_interrupted = 0;
int g_pipe_read = -1;
int g_pipe_write = -1;

extern "C" void OnInterrupt(int) {
  const int saved = errno;
  g_interrupted = 1;
  if (g_pipe_write >= 0) {
    const char b = 1;
    ssize_t r = write(g_pipe_write, &b, 1);
    (void)r;
  }
  errno = saved;
}

// Lives for the whole process (never destroyed), so no pump ever holds a pointer to
// a dead client, not even while the process ends.
class InterruptWatch final : public PollClient {
 public:
  void CollectFds(std::vector<pollfd>& fds) override {
    if (g_pipe_read >= 0) fds.push_back({g_pipe_read, POLLIN, 0});
  }
  void OnPollResult(const pollfd* fds, std::size_t count) override {
    if (count == 0 || !(fds[0].revents & POLLIN)) return;
    char buf[64];
    while (read(g_pipe_read, buf, sizeof buf) > 0) {
    }
    if (!g_interrupted) return;
    g_interrupted = 0;
    if (!watchers.empty()) PostMessage(watchers.back(), WM_CLOSE, 0, 0);
  }

  std::vector<WindowHandle> watchers;  // newest last
  struct sigaction old_action {};
  bool installed = false;
};

InterruptWatch& Watch() {
  static InterruptWatch* watch = new InterruptWatch;
  return *watch;
}

// When the library is unloaded (or the process ends) while a view still watches, the
// handler would point into code that is gone: the old disposition goes back first.
struct RestoreAtUnload {
  ~RestoreAtUnload() {
    InterruptWatch& w = Watch();
    if (w.installed) sigaction(SIGINT, &w.old_action, nullptr);
    w.installed = false;
  }
} g_restore_at_unload;

bool OpenPipe() {
  if (g_pipe_read >= 0) return true;
  int fds[2];
  if (pipe(fds) != 0) return false;
  for (int fd : fds) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  g_pipe_read = fds[0];
  g_pipe_write = fds[1];
  return true;
}

}  // namespace

void WatchInterrupts(WindowHandle wnd) {
  if (!wnd || !OpenPipe()) return;
  InterruptWatch& w = Watch();
  thread_local bool polled_here = false;
  if (!polled_here) {
    AddPollClient(&w);
    polled_here = true;
  }
  w.watchers.push_back(wnd);
  // Each new window arms the handler again, so a job after one that took a Ctrl-C
  // has its own close request; the host's own disposition is kept for the end.
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  if (!w.installed) {
    // A process that ignores interrupts (started in the background, say) keeps
    // ignoring them: Ctrl-C is then no close request.
    if (sigaction(SIGINT, nullptr, &w.old_action) != 0 || w.old_action.sa_handler == SIG_IGN) return;
    w.installed = true;
  }
  g_interrupted = 0;
  sigaction(SIGINT, &sa, nullptr);
}

void UnwatchInterrupts(WindowHandle wnd) {
  InterruptWatch& w = Watch();
  auto it = std::find(w.watchers.begin(), w.watchers.end(), wnd);
  if (it == w.watchers.end()) return;
  w.watchers.erase(it);
  if (w.watchers.empty() && w.installed) {
    sigaction(SIGINT, &w.old_action, nullptr);
    w.installed = false;
  }
}

}  // namespace plat::posix
