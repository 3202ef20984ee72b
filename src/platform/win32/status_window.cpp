// The status window on Win32: a real always-on-top window built with the plain
// Windows API (no class library). Image1 and Gauge1 are painted by the window
// itself; Memo1 is a read-only multi-line EDIT child.
//
// Appending to the EDIT costs about the same whether one line goes in or fifty: under
// Wine each EM_REPLACESEL of the wrapping pane took 7-12 ms of the thread's CPU, most
// of the time a job of many small files spent per file. So lines that come faster than
// anyone could read them are gathered and appended together (see AddLine), and the
// pane is brought up to date before it handles any message of its own: whoever looks
// at it (its painting, a WM_GETTEXT from this or another process, a line count)
// finds every line that AddLine was given.
//
// The pane keeps the last kPaneKeepLines lines only (the log file keeps every one):
// the EDIT's appends grow dearer with its text, and a job of thousands of files made
// each of them slower than the one before. The gauge is redrawn at most every
// kGaugeRefreshMs: under Wine each painting reaches the X server's resources several
// times, and a small file took two of them for a change no one could see.
#include "platform/status_window.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <vector>

#include "platform/message_pump.h"
#include "platform/readable_units.h"
#include "status_window_gauge_paint.h"
#include "status_window_layout.h"
#include "status_window_plain.h"
#include "status_window_res.h"

namespace plat {
namespace {

namespace L = win32::layout;

constexpr char kClassName[] = "TMainForm";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
constexpr int kMemoId = 1;
// A line waits at most this long for the pane, and the pane is appended to at most
// this often while lines keep coming; a line after a quieter spell goes in at once.
constexpr DWORD kPaneRefreshMs = 200;
constexpr UINT_PTR kPaneTimerId = 1;
// Lines the pane keeps; once kPaneTrimLines more have come, the oldest go in one cut.
constexpr std::size_t kPaneKeepLines = 1000;
constexpr std::size_t kPaneTrimLines = 250;
// The gauge (percentage and rate) is redrawn at most this often; the last value of a
// quicker run of changes is drawn when the time is up.
constexpr DWORD kGaugeRefreshMs = 100;
constexpr UINT_PTR kGaugeTimerId = 2;
const COLORREF kNavy = RGB(0, 0, 128);

// Resources live in this library's own module, not in the host executable.
HMODULE OwnModule() {
  HMODULE mod = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnModule), &mod);
  return mod;
}

class Win32StatusWindow;
LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK PaneProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The EDIT class's own procedure, which PaneProc hands every message on to. The same
// for every pane of this module: each is created from the same class by the same
// (ANSI) call.
WNDPROC g_edit_proc = nullptr;

// Registers the window class once per module. A class left behind by an earlier
// load of this library at the same address (classes outlive a library's unload)
// would point at a stale window procedure, so it is replaced.
bool EnsureClass(HINSTANCE inst) {
  WNDCLASSEXA have{};
  have.cbSize = sizeof have;
  if (GetClassInfoExA(inst, kClassName, &have)) {
    if (have.lpfnWndProc == FormProc) return true;
    UnregisterClassA(kClassName, inst);
  }
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  wc.hIcon = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(QF_IDI_MAIN), IMAGE_ICON, 32, 32, 0));
  wc.hIconSm = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(QF_IDI_MAIN), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  if (!wc.hIcon) wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  return RegisterClassExA(&wc) != 0;
}

// Every window of this module that is alive. A window that nobody released (the
// one a job without configuration leaves on screen) must not outlive this library:
// its window procedure would be gone. At unload the windows are destroyed and the
// class removed.
class LiveWindows {
 public:
  static LiveWindows& Get() {
    static LiveWindows live;
    return live;
  }
  void Add(Win32StatusWindow* w) { windows_.push_back(w); }
  void Remove(Win32StatusWindow* w) { windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end()); }
  ~LiveWindows();

 private:
  std::vector<Win32StatusWindow*> windows_;
};

class Win32StatusWindow final : public StatusWindow {
 public:
  explicit Win32StatusWindow(const std::string& caption) {
    HINSTANCE inst = OwnModule();
    form_font_ = CreateFontA(L::kFormFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    memo_font_ = CreateFontA(L::kMemoFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, "Arial");
    banner_ = static_cast<HBITMAP>(LoadImageA(inst, MAKEINTRESOURCEA(QF_IDB_BANNER), IMAGE_BITMAP, 0, 0, 0));
    memo_brush_ = GetSysColorBrush(COLOR_WINDOW);
    LiveWindows::Get().Add(this);
    if (!EnsureClass(inst)) return;

    // The outer size that gives the stored client area with this border and caption.
    RECT r{0, 0, L::kClientWidth, L::kClientHeight};
    AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
    hwnd_ = CreateWindowExA(kExStyle, kClassName, caption.c_str(), kStyle | WS_VISIBLE, L::kLeft, L::kTop,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, inst, this);
    if (!hwnd_) return;
    // The icon of this library's own resources also as the window's own (the class
    // falls back to the system's icon when the resource is missing).
    icon_ = static_cast<HICON>(LoadImageA(inst, MAKEINTRESOURCEA(QF_IDI_MAIN), IMAGE_ICON, 32, 32, 0));
    if (icon_) SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    // Only the close box: no minimize, maximize or size entries in the system menu.
    if (HMENU sys = GetSystemMenu(hwnd_, FALSE)) {
      DeleteMenu(sys, SC_MINIMIZE, MF_BYCOMMAND);
      DeleteMenu(sys, SC_MAXIMIZE, MF_BYCOMMAND);
      DeleteMenu(sys, SC_SIZE, MF_BYCOMMAND);
      DeleteMenu(sys, SC_RESTORE, MF_BYCOMMAND);
    }
    // No ES_AUTOHSCROLL and no horizontal bar: long lines wrap.
    memo_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                ES_AUTOVSCROLL | ES_LEFT,
                            L::kMemoLeft, L::kMemoTop, L::kMemoWidth, L::kMemoHeight, hwnd_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMemoId)), inst, nullptr);
    if (memo_) {
      SendMessageA(memo_, WM_SETFONT, reinterpret_cast<WPARAM>(memo_font_), FALSE);
      SendMessageA(memo_, EM_SETLIMITTEXT, 0, 0);  // no 32 KB cap on a long job's log
      SetWindowLongPtrA(memo_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      auto base = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(memo_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaneProc)));
      if (!g_edit_proc) g_edit_proc = base;
    }
    // The first line goes into the pane at once.
    last_pane_update_ = GetTickCount() - kPaneRefreshMs;
    last_gauge_redraw_ = GetTickCount() - kGaugeRefreshMs;
  }

  ~Win32StatusWindow() override {
    LiveWindows::Get().Remove(this);
    DestroyNow();
    if (icon_) DestroyIcon(icon_);  // after the window that showed it
    if (banner_) DeleteObject(banner_);
    if (form_font_) DeleteObject(form_font_);
    if (memo_font_) DeleteObject(memo_font_);
  }

  // Destroys the system window; the object stays usable (it then draws nothing).
  void DestroyNow() {
    if (!hwnd_) return;
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    if (memo_) SetWindowLongPtrA(memo_, GWLP_USERDATA, 0);
    pending_.clear();
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    memo_ = nullptr;
  }

  void Show() override {
    if (!hwnd_) return;
    ShowWindow(hwnd_, SW_SHOW);
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    BringWindowToTop(hwnd_);
  }
  void Hide() override {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
  }
  bool Visible() const override { return hwnd_ && IsWindowVisible(hwnd_); }

  // The line goes into the pane at once when the pane was last appended to
  // kPaneRefreshMs or more ago; otherwise it waits, with any others that come, for
  // the refresh timer or for the next message the pane handles, whichever is first.
  void AddLine(const std::string& line) override {
    const bool first = lines_.empty() && notes_ == 0;
    lines_.push_back(line);
    plain_.Put(line);
    if (!memo_) return;
    QueueForPane(line, first);
    const DWORD since = GetTickCount() - last_pane_update_;
    if (since >= kPaneRefreshMs) {
      UpdatePane();
      return;
    }
    if (!pane_timer_) pane_timer_ = ::SetTimer(hwnd_, kPaneTimerId, kPaneRefreshMs - since, nullptr) != 0;
    if (!pane_timer_) UpdatePane();  // no timer to be had: the line goes in now
  }

  // Notes reach a redirected standard error as plain lines (PlainLines): no one
  // else need write them there again.
  bool NotesReachConsole() const override { return plain_.Writes(); }

  // A note stands in the pane below the job's lines, as a line of its own, but is no
  // line of the job's (Lines() keeps only those).
  void AddNote(const std::string& line) override {
    plain_.Put(line);
    if (!memo_) return;
    const bool first = lines_.empty() && pending_.empty() && notes_ == 0;
    ++notes_;
    QueueForPane(line, first);
    UpdatePane();
  }

  // The rate of the file in transfer, in the gauge's text beside the percentage;
  // worked out again at most twice a second.
  void StartTransfer(std::int64_t) override {
    transfer_start_ = GetTickCount();
    rate_shown_at_ = transfer_start_;
    SetRate(std::string());
  }
  void ShowTransfer(std::int64_t done) override {
    const DWORD now = GetTickCount();
    if (now - rate_shown_at_ < 500 || done <= 0) return;
    rate_shown_at_ = now;
    const double rate = static_cast<double>(done) * 1000.0 / static_cast<double>(now - transfer_start_);
    SetRate(ReadableBytes(static_cast<std::int64_t>(rate)) + "/s");
  }
  void EndTransfer() override { SetRate(std::string()); }

  void SetRate(const std::string& rate) {
    if (rate == rate_) return;
    rate_ = rate;
    RedrawGauge();
  }

  // The gauge's rectangle is invalidated now when the last redraw is kGaugeRefreshMs
  // old, else when that time is up (the timer's tick); the painting shows the values
  // of that moment.
  void RedrawGauge() {
    if (!hwnd_ || gauge_timer_) return;
    const DWORD since = GetTickCount() - last_gauge_redraw_;
    if (since >= kGaugeRefreshMs) {
      InvalidateGauge();
      return;
    }
    gauge_timer_ = ::SetTimer(hwnd_, kGaugeTimerId, kGaugeRefreshMs - since, nullptr) != 0;
    if (!gauge_timer_) InvalidateGauge();  // no timer to be had: drawn now
  }

  void InvalidateGauge() {
    if (gauge_timer_) {
      ::KillTimer(hwnd_, kGaugeTimerId);
      gauge_timer_ = false;
    }
    if (!hwnd_) return;
    RECT g = GaugeRect();
    InvalidateRect(hwnd_, &g, FALSE);
    last_gauge_redraw_ = GetTickCount();
  }

  // The line joins those that wait for the pane; its length (with the line break in
  // front of it) is kept for the trimming of the oldest lines.
  void QueueForPane(const std::string& line, bool first) {
    if (!first) pending_ += "\r\n";
    pending_ += line;
    pane_lines_.push_back(line.size() + (first ? 0 : 2));
  }

  // Appends the lines that wait to the pane, in one piece.
  void UpdatePane() {
    if (pane_timer_) {
      ::KillTimer(hwnd_, kPaneTimerId);
      pane_timer_ = false;
    }
    if (pending_.empty() || !memo_) return;
    // Taken out first: the messages below pass through PaneProc, which must find
    // nothing left to append.
    std::string text;
    text.swap(pending_);
    // Appending at the end keeps adding lines cheap however long the pane gets.
    const LRESULT len = SendMessageA(memo_, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(memo_, EM_SETSEL, static_cast<WPARAM>(len), static_cast<LPARAM>(len));
    SendMessageA(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    TrimPane();
    SendMessageA(memo_, EM_SCROLLCARET, 0, 0);
    last_pane_update_ = GetTickCount();
  }

  // Cuts the oldest lines once the pane holds kPaneTrimLines more than it keeps:
  // the text up to the line break in front of the first line kept.
  void TrimPane() {
    if (pane_lines_.size() < kPaneKeepLines + kPaneTrimLines) return;
    const std::size_t cut_lines = pane_lines_.size() - kPaneKeepLines;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < cut_lines; ++i) cut += pane_lines_[i];
    pane_lines_.erase(pane_lines_.begin(),
                      pane_lines_.begin() + static_cast<std::ptrdiff_t>(cut_lines));
    cut += 2;  // the line break that now leads the pane
    pane_lines_.front() -= 2;
    SendMessageA(memo_, EM_SETSEL, 0, static_cast<LPARAM>(cut));
    SendMessageA(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    const LRESULT len = SendMessageA(memo_, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(memo_, EM_SETSEL, static_cast<WPARAM>(len), static_cast<LPARAM>(len));
  }
  const std::vector<std::string>& Lines() const override { return lines_; }

  void ShowGauge(int percent) override {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent == percent_) return;
    percent_ = percent;
    RedrawGauge();
  }

  WindowHandle Handle() const override { return reinterpret_cast<WindowHandle>(hwnd_); }

  LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_GETFONT:  // the form's font, as its controls and tools ask for it
        return reinterpret_cast<LRESULT>(form_font_);
      case WM_CLOSE:
        CloseRequest();
        return 0;  // never destroyed here: the job releases the window
      case WM_TIMER:
        if (wp == kPaneTimerId) {
          UpdatePane();
          return 0;
        }
        if (wp == kGaugeTimerId) {
          InvalidateGauge();
          return 0;
        }
        break;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // The gauge's redraws leave the banner alone.
        RECT banner{L::kImageLeft, L::kImageTop, L::kImageLeft + L::kImageWidth,
                    L::kImageTop + L::kImageHeight};
        RECT both;
        if (IntersectRect(&both, &ps.rcPaint, &banner)) PaintBanner(dc);
        win32::PaintGauge(dc, GaugeRect(), percent_, form_font_, rate_);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_CTLCOLORSTATIC:  // a read-only EDIT asks with this one
      case WM_CTLCOLOREDIT:
        if (reinterpret_cast<HWND>(lp) == memo_) {
          HDC dc = reinterpret_cast<HDC>(wp);
          SetTextColor(dc, kNavy);
          SetBkColor(dc, GetSysColor(COLOR_WINDOW));
          return reinterpret_cast<LRESULT>(memo_brush_);
        }
        break;
      default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
  }

 private:
  static RECT GaugeRect() {
    return RECT{L::kGaugeLeft, L::kGaugeTop, L::kGaugeLeft + L::kGaugeWidth, L::kGaugeTop + L::kGaugeHeight};
  }

  void PaintBanner(HDC dc) {
    RECT rc{L::kImageLeft, L::kImageTop, L::kImageLeft + L::kImageWidth, L::kImageTop + L::kImageHeight};
    if (!banner_) {
      FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
      return;
    }
    BITMAP bm{};
    GetObjectA(banner_, sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    HGDIOBJ old = SelectObject(mem, banner_);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, rc.left, rc.top, L::kImageWidth, L::kImageHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight,
               SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  }

  // Close box, system menu, Alt+F4 or a WM_CLOSE from outside: ask the handler;
  // when it agrees the window hides (it is not destroyed).
  void CloseRequest() {
    bool can_close = true;
    try {
      if (OnCloseQuery) OnCloseQuery(can_close);
    } catch (...) {
      // Never through the system's frames: the dispatching code raises it again.
      CarryException(std::current_exception());
      return;
    }
    if (can_close) Hide();
  }

  win32::PlainLines plain_;
  HWND hwnd_ = nullptr;
  HWND memo_ = nullptr;
  HFONT form_font_ = nullptr;
  HFONT memo_font_ = nullptr;
  HBITMAP banner_ = nullptr;
  HICON icon_ = nullptr;
  HBRUSH memo_brush_ = nullptr;
  int percent_ = 0;
  std::string rate_;            // shown beside the percentage while a file moves
  DWORD transfer_start_ = 0, rate_shown_at_ = 0;
  int notes_ = 0;               // notes in the pane among the lines
  std::vector<std::string> lines_;
  std::string pending_;         // lines not yet in the pane, joined as they will stand
  DWORD last_pane_update_ = 0;  // GetTickCount of the last append to the pane
  bool pane_timer_ = false;     // the refresh timer is armed
  std::deque<std::size_t>
      pane_lines_;  // length of each line in (or for) the pane, its line break in front included
  DWORD last_gauge_redraw_ = 0;  // GetTickCount of the gauge's last invalidation
  bool gauge_timer_ = false;     // the gauge's redraw timer is armed

  friend LRESULT CALLBACK FormProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK PaneProc(HWND, UINT, WPARAM, LPARAM);
};

LiveWindows::~LiveWindows() {
  for (Win32StatusWindow* w : windows_) w->DestroyNow();
  windows_.clear();
  UnregisterClassA(kClassName, OwnModule());
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32StatusWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
  return self->Proc(hwnd, msg, wp, lp);
}

// Every message of the pane: the lines that wait go in before the EDIT handles it.
LRESULT CALLBACK PaneProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Win32StatusWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self && !self->pending_.empty() && msg != WM_NCDESTROY && msg != WM_DESTROY) self->UpdatePane();
  return CallWindowProcA(g_edit_proc, hwnd, msg, wp, lp);
}

}  // namespace

std::unique_ptr<StatusWindow> StatusWindow::Create(const std::string& caption) {
  return std::make_unique<Win32StatusWindow>(caption);
}

}  // namespace plat
