// The Win32 message pump: hidden windows of one registered class whose window
// procedure finds the component's procedure in the thread's table of hidden windows,
// and the thread's own Windows message queue for posts, timers and dispatching.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../message_pump.h"
#include "../pump_internal.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "win_api.h"

namespace plat {
namespace {

// The record of a hidden window. A procedure may destroy its own window while it
// runs (or dispatch messages that do), so the record is freed only when no call of
// it is running any more.
//
// The timers of hidden windows are the pump's own, not the system's: the time
// counters stop and start theirs around every wait, and under Wine each SetTimer,
// KillTimer and WM_TIMER is a round trip to the wineserver. ProcessMessages
// dispatches the due ones after the queued messages (where the system puts
// WM_TIMER too), WaitForWork sleeps no longer than the next one is due.
struct HiddenTimer {
  std::uintptr_t id;
  std::uint32_t ms;
  std::uint64_t due;  // TickCount64 of the next tick
};

struct WindowRecord {
  WindowProc proc;
  int running = 0;
  bool dead = false;
  std::vector<HiddenTimer> timers;  // armed by SetTimer, not yet removed by KillTimer
};

// The hidden windows of this thread that are alive, with their records (a window
// belongs to the thread that made it, and only that thread gets its messages). Kept
// here rather than in the window's GWLP_USERDATA: under Wine every SetWindowLongPtr
// is a round trip to the wineserver, and each data connection makes and destroys
// five hidden windows; the records also hold the windows' timers (above).
// Made with the thread's first window and freed with its last: a thread-local
// object with a destructor is destroyed at a thread's end by the mingw-w64 runtime
// after its storage was freed (heap corruption in the threads of a Parallel job);
// a plain pointer has none.
thread_local std::unordered_map<HWND, WindowRecord*>* t_hidden = nullptr;

// Windows that RecycleHWnd kept for the next AllocateHWnd of this thread: no
// record, no timer, nothing queued. A plain array, for the reason above; a thread's
// windows go with the thread.
constexpr std::size_t kSpareWindows = 8;
thread_local HWND t_spare[kSpareWindows];
thread_local std::size_t t_spare_count = 0;
// Kept windows whose queued messages may still wait: they become spare once a pass
// of ProcessMessages has emptied the thread's queue (whatever was queued for them
// went to the default procedure there, as they have no record), which costs
// nothing beyond the pass itself. Dropping their messages by hand at once was a
// round trip to the wineserver per window, five per data connection.
thread_local HWND t_cooling[kSpareWindows];
thread_local std::size_t t_cooling_count = 0;

// Called when a pass found the queue empty: the cooling windows are clean.
void CoolingWindowsAreSpare() {
  while (t_cooling_count > 0 && t_spare_count < kSpareWindows)
    t_spare[t_spare_count++] = t_cooling[--t_cooling_count];
  while (t_cooling_count > 0) DestroyWindow(t_cooling[--t_cooling_count]);
}

void ReleaseRecord(HWND hwnd, WindowRecord* rec) {
  if (t_hidden) {
    t_hidden->erase(hwnd);
    if (t_hidden->empty()) {
      delete t_hidden;
      t_hidden = nullptr;
    }
  }
  rec->dead = true;
  if (rec->running == 0) delete rec;
}

WindowRecord* HiddenRecord(HWND hwnd) {
  if (!t_hidden) return nullptr;
  auto it = t_hidden->find(hwnd);
  return it == t_hidden->end() ? nullptr : it->second;
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

LRESULT CALLBACK HiddenWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = HiddenRecord(hwnd);
  if (msg == WM_NCDESTROY && rec) {
    // Destroyed by other means than DeallocateHWnd (e.g. DefWindowProc of WM_CLOSE).
    ReleaseRecord(hwnd, rec);
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  if (!rec || rec->dead || !rec->proc) return DefWindowProcA(hwnd, msg, wp, lp);
  ++rec->running;
  LRESULT result = 0;
  // No exception may unwind through the system's frames: it is carried over the
  // dispatch and raised again by ProcessMessages / SendMessage.
  try {
    result = rec->proc(reinterpret_cast<WindowHandle>(hwnd), msg, wp, lp);
  } catch (...) {
    detail::CarryCurrentException();
  }
  if (--rec->running == 0 && rec->dead) delete rec;
  return result;
}

const char kClassName[] = "QuorinFTPHiddenWindow";

// The class is registered once per load of this module and unregistered when the
// module goes, so that a later load (at another address) registers its own procedure.
struct HiddenWindowClass {
  std::once_flag once;
  bool ok = false;
  HINSTANCE instance = nullptr;

  bool Ensure() {
    std::call_once(once, [this] {
      instance = ThisModule();
      WNDCLASSA wc{};
      wc.lpfnWndProc = HiddenWindowProc;
      wc.hInstance = instance;
      wc.lpszClassName = kClassName;
      if (RegisterClassA(&wc)) {
        ok = true;
      } else if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
        // Left behind by an earlier load of the module: take the name over.
        UnregisterClassA(kClassName, instance);
        ok = RegisterClassA(&wc) != 0;
      }
    });
    return ok;
  }
  ~HiddenWindowClass() {
    if (ok) UnregisterClassA(kClassName, instance);
  }
} g_class;

}  // namespace

namespace detail {
void WriteDebugChannel(const std::string& text) { OutputDebugStringA(text.c_str()); }
}  // namespace detail

WindowHandle AllocateHWnd(WindowProc proc) {
  if (!g_class.Ensure()) return 0;
  while (t_spare_count > 0) {
    const HWND spare = t_spare[--t_spare_count];
    if (!IsWindow(spare)) continue;
    auto* rec = new WindowRecord;
    rec->proc = std::move(proc);
    if (!t_hidden) t_hidden = new std::unordered_map<HWND, WindowRecord*>;
    (*t_hidden)[spare] = rec;
    return reinterpret_cast<WindowHandle>(spare);
  }
  // A message-only window: never shown, never found by FindWindow or broadcasts.
  // Made a child that tells its parent nothing: every data connection makes and
  // destroys several, and under Wine a top-level (style 0) window costs about three
  // times as much to make, and its destruction searches every top-level window for
  // windows it owns and notifies the message windows' owner in the desktop process.
  HWND hwnd = CreateWindowExA(WS_EX_NOPARENTNOTIFY, kClassName, "", WS_CHILD, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, g_class.instance, nullptr);
  if (!hwnd) return 0;
  auto* rec = new WindowRecord;
  rec->proc = std::move(proc);
  if (!t_hidden) t_hidden = new std::unordered_map<HWND, WindowRecord*>;
  (*t_hidden)[hwnd] = rec;
  return reinterpret_cast<WindowHandle>(hwnd);
}

void DeallocateHWnd(WindowHandle wnd) {
  if (wnd == 0) return;
  HWND hwnd = reinterpret_cast<HWND>(wnd);
  if (!IsWindow(hwnd)) return;
  // The record goes first: the messages of the destruction find none and go to the
  // default procedure.
  if (WindowRecord* rec = HiddenRecord(hwnd)) ReleaseRecord(hwnd, rec);
  // Destroying the window also discards its queued messages and its timers.
  DestroyWindow(hwnd);
}

void RecycleHWnd(WindowHandle wnd) {
  if (wnd == 0) return;
  HWND hwnd = reinterpret_cast<HWND>(wnd);
  WindowRecord* rec = HiddenRecord(hwnd);
  if (!rec || t_cooling_count >= kSpareWindows || !IsWindow(hwnd)) {
    DeallocateHWnd(wnd);
    return;
  }
  // What destroying the window would do to its timers (they go with the record)
  // and to its queue (dropped by the next pass that empties it): the next owner
  // gets a window with neither.
  ReleaseRecord(hwnd, rec);
  t_cooling[t_cooling_count++] = hwnd;
}

void ReleaseSpareWindows() {
  while (t_spare_count > 0) {
    const HWND hwnd = t_spare[--t_spare_count];
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  while (t_cooling_count > 0) {
    const HWND hwnd = t_cooling[--t_cooling_count];
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
}

LResult DefWindowProc(WindowHandle wnd, std::uint32_t msg, WParam wp, LParam lp) {
  return DefWindowProcA(reinterpret_cast<HWND>(wnd), msg, wp, lp);
}

bool PostMessage(WindowHandle wnd, std::uint32_t msg, WParam wp, LParam lp) {
  return PostMessageA(reinterpret_cast<HWND>(wnd), msg, wp, lp) != 0;
}

LResult SendMessage(WindowHandle wnd, std::uint32_t msg, WParam wp, LParam lp) {
  // An error carried from before this call stays for its own dispatcher.
  std::exception_ptr earlier = detail::TakeCarriedException();
  LResult r = SendMessageA(reinterpret_cast<HWND>(wnd), msg, wp, lp);
  std::exception_ptr raised = detail::TakeCarriedException();
  if (earlier) CarryException(earlier);
  if (raised) std::rethrow_exception(raised);
  return r;
}

std::uint32_t RegisterWindowMessage(const std::string& name) {
  return RegisterWindowMessageA(name.c_str());
}

namespace {

// The window's hidden timer of that id, or its timers' end.
std::vector<HiddenTimer>::iterator FindTimer(WindowRecord& rec, std::uintptr_t id) {
  return std::find_if(rec.timers.begin(), rec.timers.end(),
                      [id](const HiddenTimer& t) { return t.id == id; });
}

}  // namespace

bool SetTimer(WindowHandle wnd, std::uintptr_t id, std::uint32_t ms) {
  if (detail::g_refuse_timers) return false;
  const HWND hwnd = reinterpret_cast<HWND>(wnd);
  if (WindowRecord* rec = HiddenRecord(hwnd)) {
    if (ms < USER_TIMER_MINIMUM) ms = USER_TIMER_MINIMUM;  // as the system's timers
    const std::uint64_t due = TickCount64() + ms;
    auto it = FindTimer(*rec, id);
    if (it != rec->timers.end()) {
      *it = HiddenTimer{id, ms, due};
    } else {
      rec->timers.push_back(HiddenTimer{id, ms, due});
    }
  } else if (::SetTimer(hwnd, id, ms, nullptr) == 0) {
    return false;
  }
  ++detail::g_timers_armed;
  return true;
}

bool KillTimer(WindowHandle wnd, std::uintptr_t id) {
  const HWND hwnd = reinterpret_cast<HWND>(wnd);
  if (WindowRecord* rec = HiddenRecord(hwnd)) {
    auto it = FindTimer(*rec, id);
    if (it == rec->timers.end()) return false;  // none armed: what the system would answer
    rec->timers.erase(it);
    return true;
  }
  return ::KillTimer(hwnd, id) != 0;
}

namespace {

// Milliseconds until the first hidden timer of this thread is due (0: one is due
// now), or -1 when none is armed.
int MsToNextTimer() {
  if (!t_hidden) return -1;
  const std::uint64_t now = TickCount64();
  std::uint64_t next = UINT64_MAX;
  for (const auto& entry : *t_hidden) {
    for (const HiddenTimer& t : entry.second->timers) next = std::min(next, t.due);
  }
  if (next == UINT64_MAX) return -1;
  if (next <= now) return 0;
  const std::uint64_t left = next - now;
  return left > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(left);
}

// One WM_TIMER for each hidden timer that is due, its next tick a period from now
// (ticks missed while nobody dispatched do not pile up). The procedures may kill
// timers, arm others and make or destroy windows: each due timer is looked up again
// before its tick.
void DispatchDueTimers() {
  if (!t_hidden) return;
  const std::uint64_t now = TickCount64();
  std::vector<std::pair<HWND, std::uintptr_t>> due;
  for (const auto& entry : *t_hidden) {
    for (const HiddenTimer& t : entry.second->timers) {
      if (t.due <= now) due.emplace_back(entry.first, t.id);
    }
  }
  for (const auto& [hwnd, id] : due) {
    WindowRecord* rec = HiddenRecord(hwnd);
    if (!rec) continue;
    auto it = FindTimer(*rec, id);
    if (it == rec->timers.end() || it->due > now) continue;
    it->due = now + it->ms;
    HiddenWindowProc(hwnd, WM_TIMER, id, 0);
    detail::RaiseCarriedException();
  }
}

}  // namespace

// The tick of this thread's last look at its message queue (ProcessMessages).
thread_local std::uint64_t t_last_queue_tick = 0;

void ProcessMessages() {
  t_last_queue_tick = TickCount64();
  MSG m;
  bool quit = false;
  int quit_code = 0;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The host's own loop must still see its quit request; it is put back after
      // the pass, and the rest of the queue (timers included) is dispatched now.
      quit = true;
      quit_code = static_cast<int>(m.wParam);
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
    if (std::exception_ptr e = detail::TakeCarriedException()) {
      if (quit) PostQuitMessage(quit_code);
      std::rethrow_exception(e);
    }
  }
  // The queue was found empty: nothing is left for the windows kept meanwhile.
  CoolingWindowsAreSpare();
  if (quit) PostQuitMessage(quit_code);
  detail::RaiseCarriedException();
  DispatchDueTimers();
}

// Under Wine every look at the queue is a round trip to the wineserver, even when
// nothing waits, and a busy transfer passes here for every block (and a job of small
// files for every command and reply): the queue is looked at every kQueueLookMs at
// most, far below what a person at the window could notice; the pump's own timers
// on every call. Waits (WaitForWork, then ProcessMessages) always look.
constexpr std::uint64_t kQueueLookMs = 5;

void ProcessMessagesAfterProgress() {
  if (TickCount64() - t_last_queue_tick >= kQueueLookMs) {
    ProcessMessages();
    return;
  }
  DispatchDueTimers();
}

void WaitForWork(int max_ms) {
  const int timer = MsToNextTimer();
  if (timer >= 0 && (max_ms < 0 || timer < max_ms)) max_ms = timer;
  if (max_ms == 0) return;  // a timer is due: nothing to sleep for
  const DWORD timeout = max_ms < 0 ? INFINITE : static_cast<DWORD>(max_ms);
  // MWMO_INPUTAVAILABLE: also return for input that is queued already.
  const DWORD woke =
      MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  // Woken by queued input: the pass after the wait looks at the queue, whenever
  // it last did (or every later wait would return at once until it does).
  if (woke == WAIT_OBJECT_0) t_last_queue_tick = 0;
}

void Sleep(std::uint32_t ms) { ::Sleep(ms); }

}  // namespace plat
