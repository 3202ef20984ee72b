// The status window on POSIX: a terminal view. When the process has a terminal
// (standard output, else standard error) it prints the caption, every pane line and
// note as it is added and, while a file moves, one progress line redrawn in place
// (bytes, rate, time left). Without a terminal (cron, a pipe) it writes the lines and
// notes to standard error as plain lines, so whoever reads the program's output
// learns what happened. Ctrl-C is the close request.
#include "platform/status_window.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/message_pump.h"
#include "status_window_sigint.h"
#include "status_window_text.h"

namespace plat {
namespace {

class TerminalStatusWindow final : public StatusWindow {
 public:
  explicit TerminalStatusWindow(const std::string& caption) : caption_(caption) {
    // Standard output, else standard error, when it is a terminal. Not /dev/tty
    // behind the program's back: a host (or a test run) whose output streams are
    // redirected must not get the view drawn over the user's terminal.
    if (isatty(STDOUT_FILENO))
      fd_ = STDOUT_FILENO;
    else if (isatty(STDERR_FILENO))
      fd_ = STDERR_FILENO;
    else
      plain_fd_ = STDERR_FILENO;
    // The close request reaches the window as a message, on the thread that made it,
    // while that thread dispatches.
    wnd_ = AllocateHWnd([this](WindowHandle w, std::uint32_t msg, WParam wp, LParam lp) -> LResult {
      if (msg == WM_CLOSE) {
        CloseRequest();
        return 0;
      }
      return DefWindowProc(w, msg, wp, lp);
    });
    posix::WatchInterrupts(wnd_);
    DrawAll();
  }

  ~TerminalStatusWindow() override {
    posix::UnwatchInterrupts(wnd_);
    DeallocateHWnd(wnd_);
    if (visible_ && active_) Write("\n");  // leave the progress line standing, prompt below it
  }

  void Show() override {
    if (visible_) return;
    visible_ = true;
    DrawAll();
  }
  void Hide() override {
    if (!visible_) return;
    Write("\r\033[K");
    visible_ = false;
  }
  bool Visible() const override { return visible_; }

  void AddLine(const std::string& line) override {
    lines_.push_back(line);
    PutLine(line);
  }
  const std::vector<std::string>& Lines() const override { return lines_; }

  // Notes still reach a view that Ctrl-C hid: whoever pressed it learns how the
  // job ended (the cause, the summary), as plain lines.
  void AddNote(const std::string& line) override {
    if (!visible_ && plain_fd_ < 0) {
      WriteTo(fd_, posix::TerminalSafe(line) + "\n");
      return;
    }
    PutLine(line);
  }
  bool NotesReachConsole() const override { return true; }

  // The percentage alone says too little here: the progress line of the current
  // file (StartTransfer..EndTransfer) shows it with the bytes, rate and time left,
  // and between files (a listing moves the gauge too) nothing stale stands.
  void ShowGauge(int) override {}

  void StartTransfer(std::int64_t total) override {
    active_ = true;
    total_ = total < 0 ? 0 : total;
    done_ = 0;
    full_drawn_ = false;
    start_ms_ = TickCount64();
    DrawProgress();
  }
  void ShowTransfer(std::int64_t done) override {
    if (!active_) return;
    done_ = done;
    // A few redraws a second: the loops report every block, far more often than
    // anyone reads, and every redraw is a write to the terminal.
    // The last bytes are drawn at once, once: a file that grows past its size keeps
    // to the pace.
    const std::uint64_t now = TickCount64();
    const bool first_full = done_ >= total_ && !full_drawn_;
    if (now - drawn_ms_ < kRedrawMs && !first_full) return;
    full_drawn_ = done_ >= total_;
    DrawProgress();
  }
  void EndTransfer() override {
    if (!active_) return;
    active_ = false;
    if (visible_) Write("\r\033[K");
  }

 private:
  static constexpr std::uint64_t kRedrawMs = 250;

  void DrawAll() {
    if (visible_) Write(posix::TerminalSafe(caption_) + "\n" + ProgressText());
  }

  // A line above the progress line, which is then drawn again below it.
  void PutLine(const std::string& line) {
    if (plain_fd_ >= 0) {
      WriteTo(plain_fd_, posix::TerminalSafe(line) + "\n");
      return;
    }
    if (!visible_) return;
    Write("\r\033[K" + posix::TerminalSafe(line) + "\n" + ProgressText());
  }

  std::string ProgressText() {
    if (!active_) return std::string();
    drawn_ms_ = TickCount64();
    return posix::TerminalProgressLine(done_, total_, drawn_ms_ - start_ms_);
  }

  void DrawProgress() {
    if (visible_ && active_) Write("\r\033[K" + ProgressText());
  }

  void CloseRequest() {
    bool can_close = true;
    if (OnCloseQuery) OnCloseQuery(can_close);
    if (can_close) Hide();
  }

  void Write(const std::string& s) { WriteTo(fd_, s); }

  // Drawing never fails the job: a terminal or stream that has gone away is simply
  // left alone from then on.
  static void WriteTo(int& fd, const std::string& s) {
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t r = WriteKeepingSigpipe(fd, s.data() + done, s.size() - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else {
        fd = -1;
        return;
      }
    }
  }

  // A write whose reader has gone (standard error piped into a program that has
  // ended) must not end the host with SIGPIPE: the signal is held back for the
  // write and, if the write raised it, taken out again before it is let through.
  static ssize_t WriteKeepingSigpipe(int fd, const char* data, std::size_t n) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t r = write(fd, data, n);
    const int err = errno;
    if (r < 0 && err == EPIPE && !was_pending) {
      const timespec now{0, 0};
      sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return r;
  }

  std::string caption_;
  int fd_ = -1;        // the terminal of the view
  int plain_fd_ = -1;  // no terminal: standard error, plain lines
  bool visible_ = true;
  // The file in transfer.
  bool active_ = false;
  std::int64_t total_ = 0, done_ = 0;
  bool full_drawn_ = false;
  std::uint64_t start_ms_ = 0, drawn_ms_ = 0;
  WindowHandle wnd_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace

std::unique_ptr<StatusWindow> StatusWindow::Create(const std::string& caption) {
  return std::make_unique<TerminalStatusWindow>(caption);
}

}  // namespace plat
