// TmsTimer and TmsTimeCounter.
#include "net/msutils.h"

#include <stdexcept>

TmsTimer::TmsTimer() {
  window_ = plat::AllocateHWnd(
      [this](plat::WindowHandle wnd, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        return WindowProc(wnd, msg, wp, lp);
      });
}

TmsTimer::~TmsTimer() {
  enabled_ = false;
  try {
    UpdateTimer();  // only removes the timer here, which cannot fail
  } catch (...) {
  }
  // Only this thread's own timer ever posted to it.
  plat::RecycleHWnd(window_);
}

void TmsTimer::SetInterval(std::uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  UpdateTimer();
}

void TmsTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TmsTimer::SetOnTimer(TNotifyEvent handler) {
  on_timer_ = std::move(handler);
  UpdateTimer();
}

void TmsTimer::DoTimer() {
  // Called through a copy: a handler may free this timer (and so on_timer_) while
  // it runs. A handler that captures a pointer or two is copied without allocating.
  const TNotifyEvent handler = on_timer_;
  if (handler) handler(this);
}

plat::LResult TmsTimer::WindowProc(plat::WindowHandle wnd, std::uint32_t msg, plat::WParam wp,
                                   plat::LParam lp) {
  if (msg != plat::WM_TIMER) return plat::DefWindowProc(wnd, msg, wp, lp);
  // A handler's error goes to the application's handler, never to whoever happened
  // to be dispatching; the timer keeps running.
  try {
    DoTimer();
  } catch (const std::exception& e) {
    plat::HandleException(e, this);
  } catch (...) {
    plat::HandleException(std::runtime_error("Unknown exception in a timer handler"), this);
  }
  return 0;
}

void TmsTimer::UpdateTimer() {
  plat::KillTimer(window_, 1);
  if (interval_ == 0 || !enabled_ || !on_timer_) return;
  if (!plat::SetTimer(window_, 1, interval_)) throw EOutOfResources("Not enough timers");
}

TmsTimeCounter::TmsTimeCounter() {
  timer_.SetEnabled(false);
  TimeOut = wait_bounds::kSocketTimeOutSeconds;
  timer_.SetOnTimer([this](void* sender) { Tick(sender); });
}

TmsTimeCounter::~TmsTimeCounter() = default;

void TmsTimeCounter::Start() {
  Remaining = TimeOut;
  timer_.SetEnabled(true);
}

void TmsTimeCounter::Stop() { timer_.SetEnabled(false); }

void TmsTimeCounter::Restart() {
  Remaining = TimeOut;
  TimedOut = false;
  if (!timer_.Enabled()) timer_.SetEnabled(true);
}

void TmsTimeCounter::Tick(void*) {
  --Remaining;
  if (Remaining <= 0) TimedOut = true;
}

TRetryKind FtpReplyRetry(const std::string& line) {
  if (line.size() < 3) return rkPermanent;
  const std::string code = line.substr(0, 3);
  const bool not_now =
      code == "421" || code == "425" || code == "426" || code == "450" || code == "451";
  return not_now ? rkTransient : rkPermanent;
}

std::string SizeMismatchText(const std::string& Name, std::int64_t Server, std::int64_t Here) {
  return "Size of " + Name + " differs: " + std::to_string(Server) + " bytes on the server, " +
         std::to_string(Here) + " bytes transferred";
}

std::string DownloadShortfall(const std::string& Name, std::int64_t Expected, std::int64_t Received,
                              const std::function<std::int64_t()>& SizeNow) {
  if (Expected < 0 || Received == Expected) return std::string();
  // A file that grew (or shrank) on the server while it was fetched now has the
  // size that was received; any other difference means lost or foreign bytes.
  const std::int64_t now = SizeNow();
  if (now == Received) return std::string();
  return SizeMismatchText(Name, now >= 0 ? now : Expected, Received);
}

EmsServerError::EmsServerError(std::string message, TRetryKind retry)
    : Exception(std::move(message), retry) {}
