// Timing and the common errors of the network and dial-up components: a timer that
// turns WM_TIMER of its own hidden window into OnTimer calls, the count-down of its
// 1000 ms ticks that every wait uses as its time-out, and three error types.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "net/msWaitBounds.h"
#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"

// A wait ran out of time: its time counter reached zero.
class EmsTimedOutError : public Exception {
 public:
  EmsTimedOutError() : Exception("Operation timed out", rkLineLost) {}
  const char* ClassName() const override { return "EmsTimedOutError"; }
};

// A wait ended because the operation was canceled.
class EmsCanceledError : public Exception {
 public:
  EmsCanceledError() : Exception("Operation has been canceled") {}
  const char* ClassName() const override { return "EmsCanceledError"; }
};

// The server refused or failed; the message is as a rule the server's own words
// (the FTP server's last reply line). The retry kind is the thrower's: each
// protocol has its own rule (an FTP reply's code: FtpReplyRetry), and no other
// server's text is read as an FTP reply.
class EmsServerError : public Exception {
 public:
  explicit EmsServerError(std::string message, TRetryKind retry = rkPermanent);
  const char* ClassName() const override { return "EmsServerError"; }
};

// An FTP reply that refuses, by its code: transient for the replies that say "not
// now" rather than "no" (the service closes (421), the data connection could not be
// opened (425) or broke (426), the file is busy (450), a local error of the server
// (451)), for good otherwise.
TRetryKind FtpReplyRetry(const std::string& line);

// The text of the transfers' size checks (FTP and SFTP alike): the server's size
// of the file and the bytes that moved.
std::string SizeMismatchText(const std::string& Name, std::int64_t Server, std::int64_t Here);
// The one rule of a whole download (FTP and SFTP alike): `Received` bytes are the
// file when nothing gives a size to hold them against (`Expected` -1), when they
// come to `Expected`, or else when they come to what the server says now
// (`SizeNow`, -1 for no answer), so that a file that changed meanwhile still
// counts. Empty then; otherwise the mismatch as SizeMismatchText says it.
std::string DownloadShortfall(const std::string& Name, std::int64_t Expected, std::int64_t Received,
                              const std::function<std::int64_t()>& SizeNow);

// A system timer (number 1 of the object's own hidden window) delivering OnTimer
// calls while the owning thread dispatches messages. The system timer exists exactly
// when Interval is non-zero, Enabled is true and OnTimer is set.
class TmsTimer {
 public:
  TmsTimer();
  virtual ~TmsTimer();
  TmsTimer(const TmsTimer&) = delete;
  TmsTimer& operator=(const TmsTimer&) = delete;

  std::uint32_t Interval() const { return interval_; }
  // A change re-arms a running system timer with the new period.
  void SetInterval(std::uint32_t ms);
  bool Enabled() const { return enabled_; }
  // No change, no effect (a running timer keeps its phase); otherwise re-arms.
  // Raises EOutOfResources "Not enough timers" when the system refuses a timer.
  void SetEnabled(bool value);
  const TNotifyEvent& OnTimer() const { return on_timer_; }
  // Always re-arms, even for the same handler (the phase starts anew).
  void SetOnTimer(TNotifyEvent handler);
  plat::WindowHandle WindowHandle() const { return window_; }

 protected:
  // One tick: calls OnTimer with this timer as Sender.
  virtual void DoTimer();

 private:
  plat::LResult WindowProc(plat::WindowHandle wnd, std::uint32_t msg, plat::WParam wp, plat::LParam lp);
  void UpdateTimer();

  std::uint32_t interval_ = 1000;
  plat::WindowHandle window_ = 0;
  TNotifyEvent on_timer_;
  bool enabled_ = true;
};

// A count-down of 1000 ms ticks. Owners Start it before a wait, Restart it on
// progress, dispatch messages and test TimedOut between passes, and Stop it after.
class TmsTimeCounter {
 public:
  TmsTimeCounter();
  ~TmsTimeCounter();
  TmsTimeCounter(const TmsTimeCounter&) = delete;
  TmsTimeCounter& operator=(const TmsTimeCounter&) = delete;

  // Remaining := TimeOut and run the timer; TimedOut keeps its value.
  void Start();
  // Stop the ticks; Remaining and TimedOut keep their values.
  void Stop();
  // Remaining := TimeOut, TimedOut := false; a running timer is not touched.
  void Restart();

  // Ticks left; goes on below zero while the counter is not stopped.
  std::int32_t Remaining = 0;
  // Loaded into Remaining by Start and Restart (seconds at the 1000 ms period).
  std::int32_t TimeOut = wait_bounds::kSocketTimeOutSeconds;
  // Set by the tick that brings Remaining to zero or below.
  bool TimedOut = false;

  TmsTimer& Timer() { return timer_; }

 private:
  void Tick(void* sender);
  TmsTimer timer_;
};
