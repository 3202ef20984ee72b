/* win32_window_probe: a small Windows helper for the end-to-end tests under Wine. It
 * watches a job's status window from outside, as a user (or another program) would.
 *
 *   win32_window_probe close CAPTION TEXT DELAY_MS TIMEOUT_MS
 *     waits for a top-level window CAPTION whose log pane shows TEXT, reports its
 *     client size, top-most style and class, waits DELAY_MS more and posts
 *     WM_CLOSE; then reports whether the window went hidden.
 *   win32_window_probe wait CAPTION TEXT TIMEOUT_MS
 *     only waits until such a window shows TEXT (to time a screenshot).
 *   win32_window_probe resources DLL
 *     reads the DLL as data and reports its banner bitmap, icon and version info.
 *
 * Every finding is one line on standard output ("KEY value"); exit code 0 when the
 * steps could be taken, 2 when the window or the text did not appear in time. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HWND WaitWindow(const char* caption, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND h = FindWindowA(NULL, caption);
    if (h) return h;
    if (GetTickCount() - start > timeout_ms) return NULL;
    Sleep(50);
  }
}

/* The pane's text through WM_GETTEXT, which the system carries across processes. */
static int PaneShows(HWND form, const char* text) {
  static char buf[1 << 20];
  HWND memo = FindWindowExA(form, NULL, "EDIT", NULL);
  DWORD_PTR got = 0;
  if (!memo) return 0;
  if (!SendMessageTimeoutA(memo, WM_GETTEXT, sizeof buf, (LPARAM)buf, SMTO_ABORTIFHUNG, 2000, &got)) return 0;
  buf[got < sizeof buf ? got : sizeof buf - 1] = 0;
  return strstr(buf, text) != NULL;
}

/* Other jobs' windows may bear the same caption (tests run side by side): the one
 * whose pane shows TEXT is ours, so TEXT should name something of this job alone. */
static HWND WaitText(const char* caption, const char* text, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND h = NULL;
    while ((h = FindWindowExA(NULL, h, NULL, caption)) != NULL)
      if (PaneShows(h, text)) return h;
    if (GetTickCount() - start > timeout_ms) return NULL;
    Sleep(50);
  }
}

static void ReportWindow(HWND h) {
  RECT rc;
  char cls[64] = "";
  GetClientRect(h, &rc);
  printf("CLIENT %ldx%ld\n", (long)(rc.right - rc.left), (long)(rc.bottom - rc.top));
  printf("TOPMOST %d\n", (GetWindowLongA(h, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
  printf("VISIBLE %d\n", IsWindowVisible(h) ? 1 : 0);
  GetClassNameA(h, cls, sizeof cls);
  printf("CLASS %s\n", cls);
  fflush(stdout);
}

static int Close(int argc, char** argv) {
  HWND h;
  DWORD start;
  if (argc < 6) return 1;
  h = WaitWindow(argv[2], (DWORD)atoi(argv[5]));
  if (!h) {
    printf("WINDOW none\n");
    return 2;
  }
  printf("WINDOW found\n");
  h = WaitText(argv[2], argv[3], (DWORD)atoi(argv[5]));
  if (!h) {
    printf("TEXT none\n");
    return 2;
  }
  printf("TEXT seen\n");
  /* Only now: FindWindow may see the window while it is still being built. */
  ReportWindow(h);
  Sleep((DWORD)atoi(argv[4]));
  PostMessageA(h, WM_CLOSE, 0, 0);
  printf("CLOSE sent\n");
  /* Hidden, not destroyed, until the job releases it; a released window counts as
   * gone from the screen too. */
  start = GetTickCount();
  while (IsWindow(h) && IsWindowVisible(h) && GetTickCount() - start < 10000) Sleep(20);
  printf("HIDDEN %d\n", (!IsWindow(h) || !IsWindowVisible(h)) ? 1 : 0);
  fflush(stdout);
  return 0;
}

static int Wait(int argc, char** argv) {
  HWND h;
  if (argc < 5) return 1;
  h = WaitText(argv[2], argv[3], (DWORD)atoi(argv[4]));
  if (!h) {
    printf("TEXT none\n");
    return 2;
  }
  printf("TEXT seen\n");
  return 0;
}

static int Resources(int argc, char** argv) {
  HMODULE m;
  HBITMAP b;
  BITMAP bm;
  HRSRC r;
  if (argc < 3) return 1;
  m = LoadLibraryExA(argv[2], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) {
    printf("DLL none\n");
    return 2;
  }
  b = (HBITMAP)LoadImageA(m, MAKEINTRESOURCEA(100), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
  if (b && GetObjectA(b, sizeof bm, &bm))
    printf("BANNER %ldx%ld %d\n", (long)bm.bmWidth, (long)bm.bmHeight, (int)bm.bmBitsPixel);
  else
    printf("BANNER none\n");
  r = FindResourceA(m, MAKEINTRESOURCEA(1), RT_GROUP_ICON);
  if (r) {
    const BYTE* d = (const BYTE*)LockResource(LoadResource(m, r));
    printf("ICON %dx%d %d\n", d[6] ? d[6] : 256, d[7] ? d[7] : 256, d[8]);
  } else {
    printf("ICON none\n");
  }
  printf("VERSION %d\n", FindResourceA(m, MAKEINTRESOURCEA(1), RT_VERSION) ? 1 : 0);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "close") == 0) return Close(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "wait") == 0) return Wait(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "resources") == 0) return Resources(argc, argv);
  fprintf(stderr, "usage: win32_window_probe close|wait|resources ...\n");
  return 1;
}
