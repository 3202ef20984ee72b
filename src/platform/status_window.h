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
  // A line for the person beside the log: the cause of a failure, the job's summary.
  // Shown after the pane's lines; never one of Lines(), so readers of the log lines
  // see exactly the job's own.
  virtual void AddNote(const std::string& line) { (void)line; }
  // Whether notes already reach the terminal or standard error (the terminal view),
  // so that a note meant for both need not be written there again.
  virtual bool NotesReachConsole() const { return false; }
  // One file's transfer: it starts with `total` bytes to move, `done` bytes have
  // moved, it has ended. Views that show bytes, rate and time left use these; the
  // gauge itself is driven by ShowGauge.
  virtual void StartTransfer(std::int64_t total) { (void)total; }
  virtual void ShowTransfer(std::int64_t done) { (void)done; }
  virtual void EndTransfer() {}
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
