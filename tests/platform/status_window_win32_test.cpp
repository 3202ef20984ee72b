// The real status window on Win32 (run under Wine and Xvfb): stored layout, styles,
// the log pane, the close request, the gauge drawing and the resources.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/message_pump.h"
#include "platform/status_window.h"
// After the platform headers: <windows.h> defines the WM_* names as macros.
#include <windows.h>

#include "platform/win32/status_window_gauge_paint.h"
#include "platform/win32/status_window_res.h"
#include "support/win32_own_window.h"

namespace {

const char kCaption[] = "QuorinFTP Library v.3.60";

HWND H(const plat::StatusWindow& w) { return reinterpret_cast<HWND>(w.Handle()); }

HWND FindOurs(const char* caption) { return qftest::FindOwnWindow(caption); }

HWND Memo(HWND form) { return FindWindowExA(form, nullptr, "EDIT", nullptr); }

RECT ChildRect(HWND form, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string Text(HWND w) {
  std::string s(static_cast<std::size_t>(GetWindowTextLengthA(w)) + 1, '\0');
  s.resize(static_cast<std::size_t>(GetWindowTextA(w, &s[0], static_cast<int>(s.size()))));
  return s;
}

TEST(StatusWindowWin32, StoredLayoutAndStyles) {
  auto w = plat::StatusWindow::Create(kCaption);
  HWND h = H(*w);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FindOurs(kCaption), h) << "found by its caption";
  EXPECT_EQ(Text(h), kCaption);
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  EXPECT_STREQ(cls, "TMainForm");
  EXPECT_TRUE(IsWindowVisible(h)) << "visible from its creation on";
  EXPECT_TRUE(w->Visible());

  RECT client;
  GetClientRect(h, &client);
  EXPECT_EQ(client.right - client.left, 322);
  EXPECT_EQ(client.bottom - client.top, 236);
  RECT outer;
  GetWindowRect(h, &outer);
  EXPECT_EQ(outer.left, 192);
  EXPECT_EQ(outer.top, 132);

  const LONG style = GetWindowLongA(h, GWL_STYLE), ex = GetWindowLongA(h, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_DLGMODALFRAME);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the border must not size";
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);

  HWND memo = Memo(h);
  ASSERT_NE(memo, nullptr);
  const RECT m = ChildRect(h, memo);
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.top, 114);
  EXPECT_EQ(m.right - m.left, 324);
  EXPECT_EQ(m.bottom - m.top, 101);
  const LONG ms = GetWindowLongA(memo, GWL_STYLE);
  EXPECT_TRUE(ms & ES_MULTILINE);
  EXPECT_TRUE(ms & ES_READONLY);
  EXPECT_TRUE(ms & WS_VSCROLL);
  EXPECT_FALSE(ms & WS_HSCROLL) << "long lines wrap";
  EXPECT_FALSE(ms & ES_AUTOHSCROLL) << "long lines wrap";
  EXPECT_EQ(Text(memo), "") << "empty at start";

  // Fonts: the form's MS Sans Serif -11, the pane's Arial -9.
  LOGFONTA lf{};
  ASSERT_TRUE(GetObjectA(reinterpret_cast<HFONT>(SendMessageA(memo, WM_GETFONT, 0, 0)), sizeof lf, &lf));
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  EXPECT_EQ(lf.lfHeight, -9);
  ASSERT_TRUE(GetObjectA(reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0)), sizeof lf, &lf));
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
  EXPECT_EQ(lf.lfHeight, -11);

  // Only the close entry is left of the size and state commands.
  HMENU sys = GetSystemMenu(h, FALSE);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(GetMenuState(sys, SC_MINIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuState(sys, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_NE(GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
}

TEST(StatusWindowWin32, PaneKeepsLinesInOrderAndNavyText) {
  auto w = plat::StatusWindow::Create(kCaption);
  w->AddLine("");
  w->AddLine("Inizializazione...");
  const std::string long_line(600, 'x');
  w->AddLine(long_line);
  ASSERT_EQ(w->Lines().size(), 3u);
  EXPECT_EQ(w->Lines()[1], "Inizializazione...");
  HWND memo = Memo(H(*w));
  EXPECT_EQ(Text(memo), "\r\nInizializazione...\r\n" + long_line);
  // The wrapped long line takes several display lines.
  EXPECT_GT(SendMessageA(memo, EM_GETLINECOUNT, 0, 0), 3);

  HDC dc = GetDC(memo);
  SendMessageA(H(*w), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(memo));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 128));
  ReleaseDC(memo, dc);
}

// A note (a failure's cause, the summary) stands in the pane after the job's line,
// but the job's lines stay its own; the layout does not change for it.
TEST(StatusWindowWin32, NotesStandInThePaneButAreNoLinesOfTheJob) {
  auto w = plat::StatusWindow::Create(kCaption);
  w->AddLine("Errore: Connessione al server non riuscita!");
  w->AddNote("   530 Login incorrect.");
  w->AddLine("Errore: Verificare la connessione ad internet.");
  EXPECT_EQ(Text(Memo(H(*w))),
            "Errore: Connessione al server non riuscita!\r\n   530 Login incorrect.\r\n"
            "Errore: Verificare la connessione ad internet.");
  EXPECT_EQ(w->Lines(), (std::vector<std::string>{"Errore: Connessione al server non riuscita!",
                                                  "Errore: Verificare la connessione ad internet."}));
  RECT client;
  GetClientRect(H(*w), &client);
  EXPECT_EQ(client.right, 322);
  EXPECT_EQ(client.bottom, 236);
  // A file's transfer: the rate goes into the gauge's text and leaves with the file.
  w->StartTransfer(1000);
  w->ShowTransfer(500);
  w->EndTransfer();
}

TEST(StatusWindowWin32, PaneHoldsMoreThanTheEditDefaultLimit) {
  auto w = plat::StatusWindow::Create(kCaption);
  const std::string line(200, 'a');
  for (int i = 0; i < 300; ++i) w->AddLine(line);  // about 60 KB
  EXPECT_EQ(GetWindowTextLengthA(Memo(H(*w))), 300 * 200 + 299 * 2);
}

// A long job's pane keeps its newest lines only (the log file keeps them all): what
// stands in it is the tail of the job's lines and notes, cut at a line's start, and
// the job's own lines all stay in Lines().
TEST(StatusWindowWin32, LongJobsPaneKeepsTheNewestWholeLines) {
  auto w = plat::StatusWindow::Create(kCaption);
  std::string all;
  const int kLines = 3000;
  for (int i = 0; i < kLines; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%s %04d", i % 7 == 0 ? "Ricezione -" : "riga", i);
    if (i > 0) all += "\r\n";
    all += line;
    w->AddLine(line);
    if (i == 1500) {
      w->AddNote("   una nota");
      all += "\r\n   una nota";
    }
    if (i % 500 == 0) plat::ProcessMessages();
  }
  EXPECT_EQ(w->Lines().size(), static_cast<std::size_t>(kLines));
  const std::string pane = Text(Memo(H(*w)));
  ASSERT_LT(pane.size(), all.size() / 2) << "the pane was never cut";
  EXPECT_GT(pane.size(), std::size_t{8000}) << "a thousand lines or so stay";
  ASSERT_EQ(all.compare(all.size() - pane.size(), pane.size(), pane), 0)
      << "not the job's last lines";
  EXPECT_EQ(all.compare(all.size() - pane.size() - 2, 2, "\r\n"), 0) << "not cut at a line's start";
}

// The EDIT's own text, asked of the class's procedure directly: the pane's
// procedure, which brings the pane up to date first, is bypassed.
std::string EditOwnText(HWND memo) {
  WNDCLASSA wc{};
  if (!GetClassInfoA(nullptr, "EDIT", &wc)) return "<no EDIT class>";
  const auto n = static_cast<std::size_t>(CallWindowProcA(wc.lpfnWndProc, memo, WM_GETTEXTLENGTH, 0, 0));
  std::string s(n + 1, '\0');
  s.resize(static_cast<std::size_t>(
      CallWindowProcA(wc.lpfnWndProc, memo, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(&s[0]))));
  return s;
}

// Lines of a burst go into the pane together. Whoever reads the pane finds them all
// at once; left alone, the pane takes them in within its refresh time by itself.
TEST(StatusWindowWin32, BurstOfLinesIsInThePaneForReadersAndOnScreenSoon) {
  for (bool read_at_once : {true, false}) {
    auto w = plat::StatusWindow::Create(kCaption);
    HWND memo = Memo(H(*w));
    w->AddLine("uno");
    w->AddLine("due");
    w->AddLine("tre");
    if (read_at_once) {
      EXPECT_EQ(Text(memo), "uno\r\ndue\r\ntre");
      continue;
    }
    // Well beyond the refresh time (a fifth of a second); a loaded machine may
    // deliver the timer late.
    for (int i = 0; i < 100 && EditOwnText(memo) != "uno\r\ndue\r\ntre"; ++i) {
      plat::ProcessMessages();
      Sleep(50);
    }
    EXPECT_EQ(EditOwnText(memo), "uno\r\ndue\r\ntre");
    EXPECT_EQ(w->Lines().size(), 3u);
  }
}

struct CloseCase {
  bool consent;
  bool visible_after;
};

TEST(StatusWindowWin32, CloseRequestAsksTheHandlerAndHidesOnConsent) {
  for (const CloseCase c : {CloseCase{true, false}, CloseCase{false, true}}) {
    auto w = plat::StatusWindow::Create(kCaption);
    int asked = 0;
    w->OnCloseQuery = [&](bool& can_close) {
      ++asked;
      EXPECT_TRUE(can_close) << "starts as true";
      can_close = c.consent;
    };
    HWND h = H(*w);
    PostMessageA(h, WM_CLOSE, 0, 0);
    plat::ProcessMessages();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w->Visible(), c.visible_after);
    EXPECT_TRUE(IsWindow(h)) << "hidden, never destroyed by a close";
    // Show brings it back; it stays top-most.
    w->Show();
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
  }
}

TEST(StatusWindowWin32, CloseWithoutHandlerHidesAndSystemCloseIsTheSameRequest) {
  auto w = plat::StatusWindow::Create(kCaption);
  HWND h = H(*w);
  PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);  // close box, system menu, Alt+F4
  plat::ProcessMessages();
  plat::ProcessMessages();
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(IsWindow(h));
}

TEST(StatusWindowWin32, ErrorOfTheHandlerIsCarriedOverTheSystemFrames) {
  auto w = plat::StatusWindow::Create(kCaption);
  w->OnCloseQuery = [](bool&) { throw std::runtime_error("handler failed"); };
  PostMessageA(H(*w), WM_CLOSE, 0, 0);
  EXPECT_THROW(plat::ProcessMessages(), std::runtime_error);
  EXPECT_TRUE(w->Visible()) << "a failed close request does not hide";
}

TEST(StatusWindowWin32, ReleasedWindowIsDestroyedAtTheNextDispatch) {
  auto w = plat::StatusWindow::Create(kCaption);
  HWND h = H(*w);
  plat::ReleaseLater(std::move(w));
  EXPECT_TRUE(IsWindow(h)) << "not during the call";
  plat::ProcessMessages();
  EXPECT_FALSE(IsWindow(h));
}

COLORREF At(HDC dc, int x, int y) { return GetPixel(dc, x, y); }

TEST(StatusWindowWin32, GaugeDrawsBorderBarAndWhiteRest) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 316, -18, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  const COLORREF bar = GetSysColor(COLOR_ACTIVECAPTION), white = RGB(255, 255, 255);
  const RECT rc{0, 0, 316, 18};
  struct Case {
    int percent;
    int bar_end;  // first inner column not in the bar
  };
  for (const Case c : {Case{0, 1}, Case{25, 1 + 314 * 25 / 100}, Case{100, 315}, Case{140, 315}}) {
    plat::win32::PaintGauge(dc, rc, c.percent, nullptr);
    EXPECT_EQ(At(dc, 0, 9), RGB(0, 0, 0)) << "left border";
    EXPECT_EQ(At(dc, 315, 9), RGB(0, 0, 0)) << "right border";
    EXPECT_EQ(At(dc, 150, 0), RGB(0, 0, 0)) << "top border";
    // Row 2 lies above the text, so it shows the bar and the white rest only.
    if (c.bar_end > 1) {
      EXPECT_EQ(At(dc, 1, 2), bar) << c.percent;
      EXPECT_EQ(At(dc, c.bar_end - 1, 2), bar) << c.percent;
    }
    if (c.bar_end < 315) {
      EXPECT_EQ(At(dc, c.bar_end, 2), white) << c.percent;
      EXPECT_EQ(At(dc, 314, 2), white) << c.percent;
    }
  }
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

TEST(StatusWindowWin32, ResourcesAreTheStoredSizes) {
  HMODULE self = GetModuleHandleA(nullptr);
  HBITMAP banner = static_cast<HBITMAP>(
      LoadImageA(self, MAKEINTRESOURCEA(QF_IDB_BANNER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(banner, nullptr);
  DIBSECTION ds{};
  ASSERT_TRUE(GetObjectA(banner, sizeof ds, &ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 304);
  EXPECT_EQ(ds.dsBm.bmHeight, 113);
  EXPECT_EQ(ds.dsBmih.biBitCount, 8) << "256 colours";
  DeleteObject(banner);

  HRSRC icon_group = FindResourceA(self, MAKEINTRESOURCEA(QF_IDI_MAIN), RT_GROUP_ICON);
  ASSERT_NE(icon_group, nullptr);
  // The one image of the group: 32 x 32, 16 colours, 4 bits.
  const BYTE* dir = static_cast<const BYTE*>(LockResource(LoadResource(self, icon_group)));
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(*reinterpret_cast<const WORD*>(dir + 4), 1);
  EXPECT_EQ(dir[6], 32);
  EXPECT_EQ(dir[7], 32);
  EXPECT_EQ(dir[8], 16);
  EXPECT_EQ(*reinterpret_cast<const WORD*>(dir + 12), 4);

  HICON icon = static_cast<HICON>(LoadImageA(self, MAKEINTRESOURCEA(QF_IDI_MAIN), IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(icon, nullptr) << GetLastError();
  if (icon) DestroyIcon(icon);

  auto w = plat::StatusWindow::Create(kCaption);
  EXPECT_NE(GetClassLongPtrA(H(*w), GCLP_HICON), 0) << "the class carries an icon";
  EXPECT_NE(SendMessageA(H(*w), WM_GETICON, ICON_BIG, 0), 0) << "the window carries the library's icon";
}

}  // namespace
