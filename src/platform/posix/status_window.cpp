// The status window on POSIX: a terminal view. When the process has a terminal
// (standard output, else standard error) it prints the caption, every pane line as it is
// added and a one-line gauge redrawn in place; without one it draws nothing and the
// pane only keeps its lines. Ctrl-C is the close request.
#include "platform/status_window.h"

#include <errno.h>
#include <unistd.h>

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
    if (visible_) Write("\n");  // leave the gauge line standing, prompt below it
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
    if (!visible_) return;
    Write("\r\033[K" + posix::TerminalSafe(line) + "\n" + posix::TerminalGaugeLine(percent_));
  }
  const std::vector<std::string>& Lines() const override { return lines_; }

  void ShowGauge(int percent) override {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent == percent_) return;
    percent_ = percent;
    if (visible_) Write("\r" + posix::TerminalGaugeLine(percent_));
  }

 private:
  void DrawAll() {
    if (visible_) Write(posix::TerminalSafe(caption_) + "\n" + posix::TerminalGaugeLine(percent_));
  }

  void CloseRequest() {
    bool can_close = true;
    if (OnCloseQuery) OnCloseQuery(can_close);
    if (can_close) Hide();
  }

  // Drawing never fails the job: a terminal that has gone away is simply left alone.
  void Write(const std::string& s) {
    if (fd_ < 0) return;
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t r = write(fd_, s.data() + done, s.size() - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
      } else if (r < 0 && errno == EINTR) {
        continue;
      } else {
        fd_ = -1;
        return;
      }
    }
  }

  std::string caption_;
  int fd_ = -1;
  bool visible_ = true;
  int percent_ = 0;
  WindowHandle wnd_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace

std::unique_ptr<StatusWindow> StatusWindow::Create(const std::string& caption) {
  return std::make_unique<TerminalStatusWindow>(caption);
}

}  // namespace plat
