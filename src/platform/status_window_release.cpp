// Deferred release of status windows: a window handed over here is destroyed by a
// posted message to a hidden window of its own, so it goes once the thread next
// dispatches messages, never inside the call that released it.
#include <memory>
#include <vector>

#include "message_pump.h"
#include "status_window.h"

namespace plat {
namespace {

constexpr std::uint32_t kReleaseMessage = WM_USER + 0x151;

class Releaser {
 public:
  // The hidden window is made while this object is being built, so the pump's own
  // state is complete before this object and goes after it at exit.
  Releaser() {
    wnd_ = AllocateHWnd([this](WindowHandle w, std::uint32_t msg, WParam wp, LParam lp) -> LResult {
      if (msg == kReleaseMessage) {
        DestroyPending();
        return 0;
      }
      return DefWindowProc(w, msg, wp, lp);
    });
  }
  // Windows still waiting when the library is unloaded (or the process ends) go now,
  // while their code is still loaded.
  ~Releaser() {
    DestroyPending();
    DeallocateHWnd(wnd_);
  }

  void Add(std::unique_ptr<StatusWindow> window) {
    pending_.push_back(std::move(window));
    // A post the system refuses leaves the window pending: it goes with the next
    // release that gets through, or at unload.
    if (wnd_) PostMessage(wnd_, kReleaseMessage, 0, 0);
  }

 private:
  void DestroyPending() {
    // Moved out first: a window's destructor may dispatch or release again.
    std::vector<std::unique_ptr<StatusWindow>> now;
    now.swap(pending_);
    now.clear();
  }

  WindowHandle wnd_ = 0;
  std::vector<std::unique_ptr<StatusWindow>> pending_;
};

}  // namespace

void ReleaseLater(std::unique_ptr<StatusWindow> window) {
  if (!window) return;
  static Releaser releaser;
  releaser.Add(std::move(window));
}

}  // namespace plat
