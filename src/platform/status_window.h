// The job's status window: a banner, a read-only log pane and a gauge.
// Win32: a real always-on-top window. POSIX: a terminal view (nothing is drawn when
// the process has no terminal; the pane still keeps its lines).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat_types.h"

namespace plat {

class StatusWindow {
 public:
  virtual ~StatusWindow() = default;

  // Creates the window with its stored layout; it is visible from its creation on.
  static std::unique_ptr<StatusWindow> Create(const std::string& caption);

  virtual void Show() = 0;  // visible and in front
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
  // Appends a line to the log pane.
  virtual void AddLine(const std::string& line) = 0;
  virtual const std::vector<std::string>& Lines() const = 0;
  // Redraws the gauge from the values the caller holds (percent 0..100).
  virtual void ShowGauge(int percent) = 0;
  // The window's system handle (Win32: its HWND), 0 where there is none (terminal view).
  virtual WindowHandle Handle() const { return 0; }

  // Close request (close box, Alt+F4, WM_CLOSE; Ctrl-C on POSIX). The handler sets
  // can_close; when true the window hides (it is not destroyed).
  std::function<void(bool& can_close)> OnCloseQuery;
};

// Deferred release: the window is destroyed when the thread next dispatches messages,
// not during the call.
void ReleaseLater(std::unique_ptr<StatusWindow> window);

}  // namespace plat
