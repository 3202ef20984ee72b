/*
 * Collects the text of error boxes shown by the running process and hands it over through Finish.
 * On Windows the constructor starts a watcher thread that polls the top-level windows every 50 ms,
 * copies the text of a new box and posts OK; Finish stops and joins it before taking the text.
 * Elsewhere gtest captures standard error from construction to Finish. In both builds finished_
 * lets the destructor call Finish again without ending the watch twice.
 */
#include "error_box_probe.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#else
#include <gtest/gtest.h>
#endif

namespace ras_test {

#if defined(_WIN32)

struct ErrorBoxProbe::Impl {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::string seen;
  std::thread watcher;

  static BOOL CALLBACK CollectText(HWND child, LPARAM param) {
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
      char text[1024] = {};
      GetWindowTextA(child, text, sizeof text);
      if (text[0] != '\0') *reinterpret_cast<std::string*>(param) += text;
    }
    return TRUE;
  }

  // "#32770" is the window class of Windows dialogs. The process check leaves other programs'
  // dialogs alone, and FALSE ends the enumeration at the first match.
  static BOOL CALLBACK FindBox(HWND wnd, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (pid == GetCurrentProcessId() && lstrcmpA(cls, "#32770") == 0) {
      *reinterpret_cast<HWND*>(param) = wnd;
      return FALSE;
    }
    return TRUE;
  }

  // Records each box once and keeps pressing OK until it is gone: a press that
  // arrives before the box's own loop runs is not lost that way either.
  void Watch() {
    HWND recorded = nullptr;
    while (!stop) {
      HWND box = nullptr;
      EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
      if (box != nullptr) {
        if (box != recorded) {
          // A box still being set up has no text yet: look again later.
          std::string text;
          EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
          if (!text.empty()) {
            std::lock_guard<std::mutex> lock(mutex);
            seen += text + "\n";
            recorded = box;
          }
        }
        if (box == recorded) PostMessageA(box, WM_COMMAND, IDOK, 0);
      } else {
        // Windows can reuse a handle, so it is forgotten once no box is open; otherwise a later
        // box might go unrecorded.
        recorded = nullptr;
      }
      Sleep(50);
    }
  }
};

ErrorBoxProbe::ErrorBoxProbe() : impl_(new Impl) {
  impl_->watcher = std::thread([this] { impl_->Watch(); });
}

ErrorBoxProbe::~ErrorBoxProbe() {
  Finish();
  delete impl_;
}

std::string ErrorBoxProbe::Finish() {
  if (!finished_) {
    finished_ = true;
    impl_->stop = true;
    impl_->watcher.join();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    seen_ = impl_->seen;
  }
  return seen_;
}

#else

struct ErrorBoxProbe::Impl {};

ErrorBoxProbe::ErrorBoxProbe() : impl_(nullptr) { testing::internal::CaptureStderr(); }

ErrorBoxProbe::~ErrorBoxProbe() { Finish(); }

std::string ErrorBoxProbe::Finish() {
  if (!finished_) {
    finished_ = true;
    seen_ = testing::internal::GetCapturedStderr();
  }
  return seen_;
}

#endif

}  // namespace ras_test
