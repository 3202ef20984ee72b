// The message pump: posted and sent messages, registered names, carried exceptions,
// destroyed windows, re-entrant procedures, timers and the wait that does not spin.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "support/expect_raised.h"

namespace {

using plat::LParam;
using plat::WindowHandle;
using plat::WParam;

struct Seen {
  std::uint32_t msg;
  WParam wp;
  LParam lp;
};

// A hidden window that records what reaches it and can run an action per message.
class Recorder {
 public:
  Recorder() {
    wnd = plat::AllocateHWnd([this](WindowHandle w, std::uint32_t msg, WParam wp, LParam lp) -> plat::LResult {
      seen.push_back({msg, wp, lp});
      if (on_message) return on_message(w, msg, wp, lp);
      return plat::DefWindowProc(w, msg, wp, lp);
    });
  }
  ~Recorder() { plat::DeallocateHWnd(wnd); }
  std::size_t Count(std::uint32_t msg) const {
    std::size_t n = 0;
    for (const Seen& s : seen) n += s.msg == msg;
    return n;
  }
  WindowHandle wnd = 0;
  std::vector<Seen> seen;
  plat::WindowProc on_message;
};

// Drain what is queued now (a few passes: nested posts land in the next pass).
void Pump(int passes = 3) {
  for (int i = 0; i < passes; ++i) plat::ProcessMessages();
}

constexpr std::uint32_t kMsgA = plat::WM_USER + 1;
constexpr std::uint32_t kMsgB = plat::WM_USER + 2;

TEST(MessagePump, PostedMessagesArriveInOrderOnlyWhenDispatching) {
  Recorder r;
  ASSERT_NE(r.wnd, 0u);
  ASSERT_TRUE(plat::PostMessage(r.wnd, kMsgA, 1, -1));
  ASSERT_TRUE(plat::PostMessage(r.wnd, kMsgB, 2, 0x7FFF0000));
  EXPECT_TRUE(r.seen.empty());  // nothing runs before the thread dispatches
  Pump();
  ASSERT_EQ(r.seen.size(), 2u);
  EXPECT_EQ(r.seen[0].msg, kMsgA);
  EXPECT_EQ(r.seen[0].wp, 1u);
  EXPECT_EQ(r.seen[0].lp, -1);
  EXPECT_EQ(r.seen[1].msg, kMsgB);
  EXPECT_EQ(r.seen[1].lp, 0x7FFF0000);
}

TEST(MessagePump, SendMessageCallsAtOnceAndReturnsTheResult) {
  Recorder r;
  r.on_message = [](WindowHandle, std::uint32_t msg, WParam wp, LParam) -> plat::LResult {
    return msg == kMsgA ? static_cast<plat::LResult>(wp * 2) : 0;
  };
  EXPECT_EQ(plat::SendMessage(r.wnd, kMsgA, 21, 0), 42);
  EXPECT_EQ(r.seen.size(), 1u);
}

TEST(MessagePump, RegisteredMessagesShareNumbersByName) {
  const std::uint32_t a = plat::RegisterWindowMessage("QuorinTest.EventOne");
  const std::uint32_t b = plat::RegisterWindowMessage("QuorinTest.EventOne");
  const std::uint32_t c = plat::RegisterWindowMessage("QuorinTest.EventTwo");
  const std::uint32_t d = plat::RegisterWindowMessage("quorintest.eventone");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, d);  // names compare without regard to case
  EXPECT_NE(a, c);
  Recorder r;
  ASSERT_TRUE(plat::PostMessage(r.wnd, c, 5, 6));
  Pump();
  EXPECT_EQ(r.Count(c), 1u);
}

TEST(MessagePump, ExceptionOfAProcedureIsRaisedByProcessMessagesAfterItsMessage) {
  Recorder r;
  r.on_message = [](WindowHandle w, std::uint32_t msg, WParam wp, LParam lp) -> plat::LResult {
    if (msg == kMsgA) throw EConvertError("bad value");
    return plat::DefWindowProc(w, msg, wp, lp);
  };
  plat::PostMessage(r.wnd, kMsgA, 0, 0);
  plat::PostMessage(r.wnd, kMsgB, 0, 0);
  qftest::ExpectRaised<EConvertError>(
      [&] { plat::ProcessMessages(); },
      [&](const EConvertError& e) {
        EXPECT_EQ(e.Message, "bad value");
      }, "the carried error was not raised");
  EXPECT_EQ(r.Count(kMsgA), 1u);
  // The message behind it is not lost: the next pass delivers it.
  Pump();
  EXPECT_EQ(r.Count(kMsgB), 1u);
  EXPECT_NO_THROW(Pump());  // the error was raised once only
}

TEST(MessagePump, ExceptionOfASentMessageReachesTheSender) {
  Recorder r;
  r.on_message = [](WindowHandle, std::uint32_t, WParam, LParam) -> plat::LResult {
    throw EInvalidOperation("refused");
  };
  EXPECT_THROW(plat::SendMessage(r.wnd, kMsgA, 0, 0), EInvalidOperation);
  EXPECT_NO_THROW(Pump());
}

TEST(MessagePump, MessagesForADestroyedWindowAreDropped) {
  auto* r = new Recorder;
  const WindowHandle wnd = r->wnd;
  plat::PostMessage(wnd, kMsgA, 0, 0);
  delete r;  // the recorder (and its procedure's captures) are gone
  EXPECT_NO_THROW(Pump());
  EXPECT_FALSE(plat::PostMessage(wnd, kMsgA, 0, 0));
  EXPECT_EQ(plat::SendMessage(wnd, kMsgA, 0, 0), 0);
  plat::DeallocateHWnd(0);  // ignored
}

// A recycled window may come back as the next window of the thread (Win32); its
// next owner never sees what was queued for the old one, nor its timers' ticks,
// whether it comes at once or after a pass that dispatched the old one's messages.
TEST(MessagePump, ARecycledWindowBringsNothingOfItsFormerOwner) {
  for (const bool pass_between : {false, true}) {
    SCOPED_TRACE(pass_between ? "a pass before the next window" : "the next window at once");
    std::vector<std::uint32_t> old_seen;
    WindowHandle old =
        plat::AllocateHWnd([&](WindowHandle w, std::uint32_t msg, WParam wp, LParam lp) {
          old_seen.push_back(msg);
          return plat::DefWindowProc(w, msg, wp, lp);
        });
    ASSERT_NE(old, 0u);
    ASSERT_TRUE(plat::SetTimer(old, 3, 10));
    ASSERT_TRUE(plat::PostMessage(old, kMsgA, 1, 2));
    plat::Sleep(50);  // the timer is due
    plat::RecycleHWnd(old);
    if (pass_between) plat::ProcessMessages();
    Recorder next;  // on Win32 this may take the kept window
    ASSERT_TRUE(plat::PostMessage(next.wnd, kMsgB, 3, 4));
    plat::Sleep(50);
    Pump();
    EXPECT_TRUE(old_seen.empty());
    EXPECT_EQ(next.Count(kMsgA), 0u);
    EXPECT_EQ(next.Count(plat::WM_TIMER), 0u);
    ASSERT_EQ(next.Count(kMsgB), 1u);
    EXPECT_FALSE(plat::KillTimer(next.wnd, 3));  // the old timer is not the new owner's
    // Its own timers work as on any window.
    ASSERT_TRUE(plat::SetTimer(next.wnd, 5, 10));
    plat::Sleep(50);
    Pump();
    EXPECT_EQ(next.Count(plat::WM_TIMER), 1u);
    EXPECT_TRUE(plat::KillTimer(next.wnd, 5));
  }
}

// Kept windows go at the end of a job: afterwards nothing can be posted to them.
TEST(MessagePump, SpareWindowsAreDestroyedWhenReleased) {
  WindowHandle wnd =
      plat::AllocateHWnd([](WindowHandle w, std::uint32_t msg, WParam wp, LParam lp) {
        return plat::DefWindowProc(w, msg, wp, lp);
      });
  ASSERT_NE(wnd, 0u);
  plat::RecycleHWnd(wnd);
  plat::ReleaseSpareWindows();
  EXPECT_FALSE(plat::PostMessage(wnd, kMsgA, 0, 0));
  Pump();
}

TEST(MessagePump, AProcedureMayDestroyItsOwnWindowAndMakeNewOnes) {
  std::vector<WindowHandle> made;
  int later = 0;
  WindowHandle self = 0;
  std::string captured(64, 'x');  // a capture that would be freed with the procedure
  self = plat::AllocateHWnd([&, captured](WindowHandle w, std::uint32_t msg, WParam, LParam) -> plat::LResult {
    if (msg != kMsgA) return 0;
    plat::DeallocateHWnd(w);
    const WindowHandle fresh =
        plat::AllocateHWnd([&](WindowHandle, std::uint32_t m, WParam, LParam) -> plat::LResult {
          later += m == kMsgB;
          return 0;
        });
    made.push_back(fresh);
    plat::PostMessage(fresh, kMsgB, 0, 0);
    EXPECT_EQ(captured.size(), 64u);  // still intact while this call runs
    return 1;
  });
  plat::PostMessage(self, kMsgA, 0, 0);
  plat::PostMessage(self, kMsgA, 0, 0);  // must be dropped: the window is gone by then
  Pump();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(later, 1);
  for (WindowHandle w : made) plat::DeallocateHWnd(w);
}

TEST(MessagePump, NestedProcessMessagesInsideAProcedure) {
  Recorder inner;
  Recorder outer;
  outer.on_message = [&](WindowHandle, std::uint32_t msg, WParam, LParam) -> plat::LResult {
    if (msg == kMsgA) {
      plat::PostMessage(inner.wnd, kMsgB, 0, 0);
      // A handler that waits re-enters the pump, as a component's wait loop does.
      for (int i = 0; i < 5 && inner.Count(kMsgB) == 0; ++i) plat::ProcessMessages();
      EXPECT_EQ(inner.Count(kMsgB), 1u);
    }
    return 0;
  };
  plat::PostMessage(outer.wnd, kMsgA, 0, 0);
  plat::PostMessage(outer.wnd, kMsgB, 0, 0);
  Pump();
  EXPECT_EQ(outer.Count(kMsgA), 1u);
  EXPECT_EQ(outer.Count(kMsgB), 1u);
  EXPECT_EQ(inner.Count(kMsgB), 1u);
}

TEST(MessagePump, ErrorOfANestedPassTravelsOutThroughTheOuterDispatch) {
  Recorder thrower;
  thrower.on_message = [](WindowHandle, std::uint32_t msg, WParam, LParam) -> plat::LResult {
    if (msg == kMsgB) throw EListError("inner failure");
    return 0;
  };
  Recorder outer;
  bool reached_after_inner = false;
  outer.on_message = [&](WindowHandle, std::uint32_t msg, WParam, LParam) -> plat::LResult {
    if (msg == kMsgA) {
      plat::PostMessage(thrower.wnd, kMsgB, 0, 0);
      plat::ProcessMessages();  // raises the inner error here, in the handler
      reached_after_inner = true;
    }
    return 0;
  };
  plat::PostMessage(outer.wnd, kMsgA, 0, 0);
  EXPECT_THROW(Pump(), EListError);
  EXPECT_FALSE(reached_after_inner);
}

TEST(MessagePump, PostsFromAnotherThreadWakeTheWait) {
  Recorder r;
  std::thread poster([&] {
    plat::Sleep(200);
    plat::PostMessage(r.wnd, kMsgA, 9, 0);
  });
  // Without the post this would wait the whole 20 s.
  const std::uint64_t start = plat::TickCount64();
  while (r.Count(kMsgA) == 0 && plat::TickCount64() - start < 20000) {
    plat::ProcessMessages();
    if (r.Count(kMsgA) == 0) plat::WaitForWork(20000);
  }
  poster.join();
  EXPECT_EQ(r.Count(kMsgA), 1u);
}

TEST(MessagePump, TimersTickOnlyWhileDispatchingAndNeverPileUp) {
  Recorder r;
  ASSERT_TRUE(plat::SetTimer(r.wnd, 7, 50));
  plat::Sleep(400);  // several periods pass without dispatching
  EXPECT_EQ(r.Count(plat::WM_TIMER), 0u);
  plat::ProcessMessages();
  EXPECT_EQ(r.Count(plat::WM_TIMER), 1u);  // one waiting tick, not eight
  EXPECT_EQ(r.seen.back().wp, 7u);
  ASSERT_TRUE(plat::KillTimer(r.wnd, 7));
  plat::Sleep(150);
  Pump();
  EXPECT_EQ(r.Count(plat::WM_TIMER), 1u);  // none after KillTimer
  EXPECT_FALSE(plat::KillTimer(r.wnd, 7));
}

// A timer set again under its id is the same timer; two ids are two timers, each
// removed by its own KillTimer.
TEST(MessagePump, TimerSetAgainIsReplacedAndEachIdIsKilledByItself) {
  Recorder r;
  ASSERT_TRUE(plat::SetTimer(r.wnd, 3, 40));
  ASSERT_TRUE(plat::SetTimer(r.wnd, 3, 40));
  ASSERT_TRUE(plat::SetTimer(r.wnd, 4, 40));
  EXPECT_FALSE(plat::KillTimer(r.wnd, 5)) << "never armed";
  ASSERT_TRUE(plat::KillTimer(r.wnd, 3));
  EXPECT_FALSE(plat::KillTimer(r.wnd, 3)) << "one timer under id 3, already gone";
  plat::Sleep(150);
  Pump();
  const std::size_t ticks = r.Count(plat::WM_TIMER);
  EXPECT_GE(ticks, 1u) << "id 4 still runs";
  for (const auto& m : r.seen) {
    if (m.msg == plat::WM_TIMER) {
      EXPECT_EQ(m.wp, 4u);
    }
  }
  ASSERT_TRUE(plat::KillTimer(r.wnd, 4));
  plat::Sleep(150);
  Pump();
  EXPECT_EQ(r.Count(plat::WM_TIMER), ticks) << "none after both are killed";
}

TEST(MessagePump, WaitForWorkSleepsUntilTheTimerInsteadOfSpinning) {
  Recorder r;
  ASSERT_TRUE(plat::SetTimer(r.wnd, 1, 100));
  int passes = 0;
  const std::uint64_t start = plat::TickCount64();
  while (r.Count(plat::WM_TIMER) < 10 && plat::TickCount64() - start < 20000) {
    ++passes;
    plat::ProcessMessages();
    plat::WaitForWork(5000);
  }
  plat::KillTimer(r.wnd, 1);
  EXPECT_EQ(r.Count(plat::WM_TIMER), 10u);
  // A wait that spun would make thousands of passes for ten ticks.
  EXPECT_LT(passes, 50);
}

TEST(MessagePump, WaitForWorkReturnsAtOnceForQueuedMessagesAndHonoursMaxMs) {
  Recorder r;
  plat::PostMessage(r.wnd, kMsgA, 0, 0);
  plat::WaitForWork(-1);  // would block for ever if it ignored the queue
  Pump();
  EXPECT_EQ(r.Count(kMsgA), 1u);
  int passes = 0;
  const std::uint64_t start = plat::TickCount64();
  while (plat::TickCount64() - start < 1000) {  // nothing to do: a quiet second
    ++passes;
    plat::ProcessMessages();
    plat::WaitForWork(250);
  }
  EXPECT_LT(passes, 50);
}

TEST(MessagePump, HandleExceptionReportsToTheObserver) {
  std::vector<std::string> reports;
  plat::SetExceptionObserver([&](const std::string& text) { reports.push_back(text); });
  plat::HandleException(EWriteError("disk full"), nullptr);
  plat::HandleException(std::runtime_error("plain"), nullptr);
  plat::SetExceptionObserver(nullptr);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "disk full");
  EXPECT_EQ(reports[1], "plain");
}

}  // namespace
