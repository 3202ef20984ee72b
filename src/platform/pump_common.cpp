// The parts of the message pump that are the same on every platform: the carried
// exception of a window procedure, the application-wide error handler and the clock.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include "exceptions.h"
#include "message_pump.h"
#include "pump_internal.h"
#include "test_hooks.h"

namespace plat {
namespace {

// The exception that a window procedure raised, waiting for the dispatching code of
// this thread to raise it again. Only the first one of a pass is kept: later ones of
// the same pass are reported instead of silently replacing it. Held through a plain
// pointer, set only while an error waits: a thread-local object with a destructor
// is destroyed at a thread's end by the mingw-w64 runtime after its storage was
// freed (heap corruption in the threads of a Parallel job), a pointer has none.
thread_local std::exception_ptr* t_carried = nullptr;

// Never destroyed: errors may still be reported while the process ends.
std::mutex& ObserverMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::function<void(const std::string&)>& Observer() {
  static auto* o = new std::function<void(const std::string&)>;
  return *o;
}

std::string DescribeException(const std::exception& e) {
  if (auto* ex = dynamic_cast<const Exception*>(&e)) return ex->Message;
  return e.what();
}

}  // namespace

void CarryException(std::exception_ptr e) {
  if (!e) return;
  if (!t_carried) {
    // NOLINTNEXTLINE(bugprone-throw-keyword-missing): kept to be raised again later
    t_carried = new std::exception_ptr(std::move(e));
    return;
  }
  // A second error before the first was raised again: hand it to the handler.
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    HandleException(ex, nullptr);
  } catch (...) {
    HandleException(std::runtime_error("Unknown exception"), nullptr);
  }
}

namespace detail {

std::exception_ptr TakeCarriedException() {
  if (!t_carried) return nullptr;
  std::exception_ptr e = std::move(*t_carried);
  delete t_carried;
  t_carried = nullptr;
  return e;
}

void RaiseCarriedException() {
  if (std::exception_ptr e = TakeCarriedException()) std::rethrow_exception(e);
}

void CarryCurrentException() { CarryException(std::current_exception()); }

std::atomic<bool> g_refuse_timers{false};
std::atomic<std::uint64_t> g_timers_armed{0};

}  // namespace detail

std::uint64_t TimersArmedForTests() { return detail::g_timers_armed.load(); }
void RefuseTimersForTests(bool refuse) { detail::g_refuse_timers = refuse; }

void HandleException(const std::exception& e, const void* sender) {
  const std::string text = DescribeException(e);
  std::fprintf(stderr, "QuorinFTP: %s\n", text.c_str());
  std::fflush(stderr);
  detail::WriteDebugChannel("QuorinFTP: " + text + "\n");
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> lock(ObserverMutex());
    observer = Observer();
  }
  if (observer) observer(text);
}

void SetExceptionObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> lock(ObserverMutex());
  Observer() = std::move(observer);
}

std::uint64_t TickCount64() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace plat
