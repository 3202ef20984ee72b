// The terminal status view, driven under a real pseudo-terminal: caption, pane lines
// and the gauge as the user sees them; nothing without a terminal; Ctrl-C as the
// close request and a second Ctrl-C ending the process.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/message_pump.h"
#include "platform/posix/status_window_text.h"
#include "platform/status_window.h"

namespace {

const char kCaption[] = "QuorinFTP Library v.3.60";

struct Child {
  pid_t pid = -1;
  int master = -1;
  std::string out;
  int status = 0;
};

// Reads from the pty master until the child has closed it or `until` appears.
void ReadUntil(Child& c, const std::string& until, int max_ms = 10000) {
  const std::uint64_t end = plat::TickCount64() + max_ms;
  while (plat::TickCount64() < end) {
    if (!until.empty() && c.out.find(until) != std::string::npos) return;
    pollfd p{c.master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0) return;  // EIO: the child's side is gone
    c.out.append(buf, static_cast<std::size_t>(n));
  }
}

void Finish(Child& c) {
  ReadUntil(c, "");
  waitpid(c.pid, &c.status, 0);
  close(c.master);
}

// Runs `body` in a child whose controlling terminal is a new pseudo-terminal; the
// child's exit code is body's result.
Child RunInPty(const std::function<int()>& body) {
  Child c;
  winsize ws{24, 80, 0, 0};
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    const int rc = body();
    std::fflush(nullptr);
    _exit(rc);
  }
  return c;
}

TEST(StatusWindowTerminal, ShowsCaptionLinesAndTheFileProgressInPlace) {
  Child c = RunInPty([] {
    auto w = plat::StatusWindow::Create(kCaption);
    w->Show();
    w->AddLine("");
    w->AddLine("Inizializazione...");
    w->ShowGauge(50);  // a listing moves the gauge: no file, nothing drawn
    w->StartTransfer(4 << 20);
    w->AddLine("Ricezione - big.bin  4096KB");
    for (int i = 1; i <= 8; ++i) {
      plat::Sleep(100);
      w->ShowTransfer(i * (256 << 10));
    }
    w->ShowTransfer(4 << 20);
    w->EndTransfer();
    w->AddNote("   530 Login incorrect.");
    return w->Lines().size() == 3 ? 0 : 1;
  });
  ASSERT_GT(c.pid, 0);
  Finish(c);
  ASSERT_TRUE(WIFEXITED(c.status));
  EXPECT_EQ(WEXITSTATUS(c.status), 0);
  const std::string& o = c.out;
  const auto cap = o.find(kCaption), init = o.find("Inizializazione..."),
             start = o.find("\r\033[K" + plat::posix::TerminalGaugeLine(0) + "  0 B / 4.0 MB"),
             recv = o.find("Ricezione - big.bin  4096KB"),
             moving = o.find("B/s  "), left = o.find(" left"),
             full = o.find(plat::posix::TerminalGaugeLine(100) + "  4.0 MB / 4.0 MB  "),
             note = o.find("\r\033[K   530 Login incorrect.\r\n");
  ASSERT_NE(cap, std::string::npos) << o;
  ASSERT_NE(init, std::string::npos) << o;
  ASSERT_NE(start, std::string::npos) << o;
  ASSERT_NE(recv, std::string::npos) << o;
  ASSERT_NE(moving, std::string::npos) << o;
  ASSERT_NE(left, std::string::npos) << o;
  ASSERT_NE(full, std::string::npos) << o;
  ASSERT_NE(note, std::string::npos) << o;
  EXPECT_LT(cap, init);
  EXPECT_LT(init, start);
  EXPECT_LT(start, recv);
  EXPECT_LT(recv, moving);
  EXPECT_LT(moving, full);
  EXPECT_LT(full, note);
  // Before the file's own transfer no percentage stood: the listing's 50 % was
  // never drawn.
  EXPECT_EQ(o.find("50%"), std::string::npos) << o;
  // A few redraws a second, not one per report (8 reports in 0.8 s, plus the
  // start, the line above it and the end).
  std::size_t redraws = 0;
  for (std::size_t at = o.find("] "); at != std::string::npos; at = o.find("] ", at + 1)) ++redraws;
  EXPECT_LE(redraws, 8u) << o;
  // The progress line is redrawn in place: a line added later first clears it.
  EXPECT_NE(o.find("\r\033[KRicezione"), std::string::npos);
}

TEST(StatusWindowTerminal, RedirectedOutputLeavesTheViewOnStandardError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Child c = RunInPty([&] {
    dup2(fds[1], STDOUT_FILENO);  // the host's output goes to a file or pipe
    close(fds[0]);
    auto w = plat::StatusWindow::Create(kCaption);
    w->AddLine("Inizializazione...");
    return 0;
  });
  ASSERT_GT(c.pid, 0);
  close(fds[1]);
  Finish(c);
  std::string piped;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) piped.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  EXPECT_EQ(piped, "") << "nothing of the view in the redirected output";
  EXPECT_NE(c.out.find(kCaption), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("Inizializazione..."), std::string::npos) << c.out;
}

// Without a terminal (cron, a pipe): no caption, no progress, no escapes; the lines
// and notes go to standard error, one plain line each (control characters shown
// as "?"), so that whoever reads the output learns what happened.
TEST(StatusWindowTerminal, WithoutATerminalLinesAndNotesGoToStandardErrorAsPlainLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal either
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    auto w = plat::StatusWindow::Create(kCaption);
    w->AddLine("Inizializazione...");
    w->ShowGauge(30);
    w->StartTransfer(100);
    w->ShowTransfer(50);
    w->EndTransfer();
    w->AddNote("   no such host\x1b[2J");
    const bool ok = w->Lines().size() == 1 && w->Lines()[0] == "Inizializazione..." && w->Visible();
    w.reset();
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "Inizializazione...\n   no such host?[2J\n");
}

// Standard error piped into a program that has ended (`quorinftp job.ini 2>&1 |
// head -1`): the lines are lost, the process is not ended by SIGPIPE.
TEST(StatusWindowTerminal, AReaderThatHasGoneDoesNotEndTheProcess) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    auto w = plat::StatusWindow::Create(kCaption);
    for (int i = 0; i < 3; ++i) w->AddLine("Tentativo di connessione N1 ...");
    w.reset();
    _exit(7);
  }
  close(fds[0]);
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(StatusWindowTerminal, CtrlCIsTheCloseRequestAndASecondOneEndsTheProcess) {
  Child c = RunInPty([] {
    auto w = plat::StatusWindow::Create(kCaption);
    int asked = 0;
    w->OnCloseQuery = [&](bool& can_close) {
      ++asked;
      can_close = true;
    };
    std::printf("READY\n");
    std::fflush(stdout);
    const std::uint64_t end = plat::TickCount64() + 10000;
    while (asked == 0 && plat::TickCount64() < end) {
      plat::ProcessMessages();
      if (asked == 0) plat::WaitForWork(200);
    }
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    std::printf("ASKED %d VISIBLE %d DEFAULT %d\n", asked, w->Visible() ? 1 : 0,
                now.sa_handler == SIG_DFL ? 1 : 0);
    std::fflush(stdout);
    // The first Ctrl-C gave the signal back to its default: the next one ends us.
    for (int i = 0; i < 100; ++i) plat::Sleep(100);
    return 0;
  });
  ASSERT_GT(c.pid, 0);
  ReadUntil(c, "READY");
  ASSERT_NE(c.out.find("READY"), std::string::npos) << c.out;
  ASSERT_EQ(write(c.master, "\x03", 1), 1);
  ReadUntil(c, "DEFAULT");
  ReadUntil(c, "\n", 500);
  EXPECT_NE(c.out.find("ASKED 1 VISIBLE 0 DEFAULT 1"), std::string::npos) << c.out;
  ASSERT_EQ(write(c.master, "\x03", 1), 1);
  Finish(c);
  ASSERT_TRUE(WIFSIGNALED(c.status)) << c.out;
  EXPECT_EQ(WTERMSIG(c.status), SIGINT);
}

volatile sig_atomic_t g_host_handler_ran = 0;
extern "C" void HostHandler(int) { g_host_handler_ran = 1; }

TEST(StatusWindowTerminal, RefusedCloseKeepsTheViewAndTheHostHandlerComesBack) {
  Child c = RunInPty([] {
    struct sigaction host {};
    host.sa_handler = HostHandler;
    sigemptyset(&host.sa_mask);
    sigaction(SIGINT, &host, nullptr);
    auto w = plat::StatusWindow::Create(kCaption);
    int asked = 0;
    w->OnCloseQuery = [&](bool& can_close) {
      ++asked;
      can_close = false;
    };
    std::printf("READY\n");
    std::fflush(stdout);
    const std::uint64_t end = plat::TickCount64() + 10000;
    while (asked == 0 && plat::TickCount64() < end) {
      plat::ProcessMessages();
      if (asked == 0) plat::WaitForWork(200);
    }
    const bool visible = w->Visible();
    w.reset();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    std::printf("ASKED %d VISIBLE %d HOST %d RAN %d\n", asked, visible ? 1 : 0,
                now.sa_handler == HostHandler ? 1 : 0, static_cast<int>(g_host_handler_ran));
    return 0;
  });
  ASSERT_GT(c.pid, 0);
  ReadUntil(c, "READY");
  ASSERT_EQ(write(c.master, "\x03", 1), 1);
  Finish(c);
  EXPECT_NE(c.out.find("ASKED 1 VISIBLE 1 HOST 1 RAN 0"), std::string::npos) << c.out;
}

TEST(StatusWindowTerminal, AnIgnoredInterruptStaysIgnored) {
  Child c = RunInPty([] {
    signal(SIGINT, SIG_IGN);  // e.g. a host started in the background
    auto w = plat::StatusWindow::Create(kCaption);
    int asked = 0;
    w->OnCloseQuery = [&](bool& can_close) { ++asked; };
    std::printf("READY\n");
    std::fflush(stdout);
    const std::uint64_t end = plat::TickCount64() + 1500;
    while (plat::TickCount64() < end) {
      plat::ProcessMessages();
      plat::WaitForWork(100);
    }
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    std::printf("ASKED %d IGNORED %d\n", asked, now.sa_handler == SIG_IGN ? 1 : 0);
    return 0;
  });
  ASSERT_GT(c.pid, 0);
  ReadUntil(c, "READY");
  ASSERT_EQ(write(c.master, "\x03", 1), 1);
  Finish(c);
  ASSERT_TRUE(WIFEXITED(c.status)) << c.out;
  EXPECT_NE(c.out.find("ASKED 0 IGNORED 1"), std::string::npos) << c.out;
}

struct SafeCase {
  std::string in, out;
};

TEST(StatusWindowTerminal, LinesCannotSteerTheTerminal) {
  const SafeCase cases[] = {
      {"Ricezione file dati.txt", "Ricezione file dati.txt"},
      {"\x1b]0;pwned\x07title", "?]0;pwned?title"},      // OSC retitle
      {"a\x1b[2Jb", "a?[2Jb"},                            // clear screen
      {"cr\rlf\nbs\btab\tdel\x7f", "cr?lf?bs?tab?del?"},  // C0 and DEL
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 passes
      {"c1 \xc2\x9b" "31m", "c1 ?31m"},                  // C1 CSI as UTF-8
      {"latin1 \xe8 x", "latin1 ? x"},                    // not UTF-8
      {"raw \x9b" "31m", "raw ?31m"},                     // raw C1 byte
      {"cut \xe2\x82", "cut ??"},                         // truncated sequence
      {"long \xc0\xaf", "long ??"},                       // overlong form
  };
  for (const SafeCase& c : cases) EXPECT_EQ(plat::posix::TerminalSafe(c.in), c.out) << c.in;
}

TEST(StatusWindowTerminal, GaugeLineIsFixedWidthAndHeldWithinRange) {
  EXPECT_EQ(plat::posix::TerminalGaugeLine(0), "[--------------------]   0%");
  EXPECT_EQ(plat::posix::TerminalGaugeLine(50), "[##########----------]  50%");
  EXPECT_EQ(plat::posix::TerminalGaugeLine(100), "[####################] 100%");
  EXPECT_EQ(plat::posix::TerminalGaugeLine(250), plat::posix::TerminalGaugeLine(100));
  EXPECT_EQ(plat::posix::TerminalGaugeLine(-3), plat::posix::TerminalGaugeLine(0));
}

// Bytes of the total, then the rate and the time left once they can be told; the
// whole line fits 80 columns even at its widest.
TEST(StatusWindowTerminal, ProgressLineShowsBytesRateAndTimeLeft) {
  using plat::posix::TerminalProgressLine;
  const std::string bar0 = plat::posix::TerminalGaugeLine(0), bar10 = plat::posix::TerminalGaugeLine(10);
  EXPECT_EQ(TerminalProgressLine(0, 4 << 20, 0), bar0 + "  0 B / 4.0 MB");
  EXPECT_EQ(TerminalProgressLine(409600, 4096000, 200), bar10 + "  400.0 KB / 3.9 MB");  // too soon for a rate
  EXPECT_EQ(TerminalProgressLine(409600, 4096000, 5000), bar10 + "  400.0 KB / 3.9 MB  80.0 KB/s  45 s left");
  EXPECT_EQ(TerminalProgressLine(409600, 409600000, 5000),
            plat::posix::TerminalGaugeLine(0) + "  400.0 KB / 390.6 MB  80.0 KB/s  1:23:15 left");
  EXPECT_EQ(TerminalProgressLine(100, 100, 1000), plat::posix::TerminalGaugeLine(100) + "  100 B / 100 B  100 B/s");
  EXPECT_EQ(TerminalProgressLine(0, 0, 1000), bar0 + "  0 B / 0 B");  // an empty file
  EXPECT_LE(TerminalProgressLine(1023LL << 30, 1023LL << 30, 999999999).size(), 79u);
  EXPECT_LE(TerminalProgressLine(1048575LL << 20, (1048575LL << 20) + 1, 999).size(), 79u);
  // A crawl: a byte in a day, of the largest file; the time left stays a number.
  EXPECT_NE(TerminalProgressLine(1, INT64_MAX, 86400000).find(" left"), std::string::npos);
}

}  // namespace
