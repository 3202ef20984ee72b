// POSIX only: how descriptor clients join the pump. Readiness found by a pass or by
// WaitForWork reaches the client, which posts its notification into the queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/message_pump.h"
#include "platform/posix/poll_hub.h"

namespace {

constexpr std::uint32_t kReady = plat::WM_USER + 7;

// Watches the read end of a pipe and posts kReady to its window when it is readable.
class PipeClient : public plat::posix::PollClient {
 public:
  explicit PipeClient(plat::WindowHandle wnd) : wnd_(wnd) {
    EXPECT_EQ(pipe(fds_), 0);
  }
  ~PipeClient() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void CollectFds(std::vector<pollfd>& fds) override {
    ++collected;
    if (watching) fds.push_back({fds_[0], POLLIN, 0});
  }
  void OnPollResult(const pollfd* fds, std::size_t count) override {
    ++results;
    if (count == 1 && (fds[0].revents & POLLIN)) {
      char c;
      if (read(fds_[0], &c, 1) == 1) plat::PostMessage(wnd_, kReady, static_cast<unsigned char>(c), 0);
      if (on_result) on_result();
    }
  }
  void Feed(char c) { EXPECT_EQ(write(fds_[1], &c, 1), 1); }

  bool watching = true;
  int collected = 0;
  int results = 0;
  std::function<void()> on_result;

 private:
  plat::WindowHandle wnd_;
  int fds_[2] = {-1, -1};
};

struct Window {
  Window() {
    wnd = plat::AllocateHWnd([this](plat::WindowHandle, std::uint32_t msg, plat::WParam wp, plat::LParam) {
      if (msg == kReady) got.push_back(static_cast<char>(wp));
      return plat::LResult{0};
    });
  }
  ~Window() { plat::DeallocateHWnd(wnd); }
  plat::WindowHandle wnd;
  std::string got;
};

TEST(PollHub, EachPassPollsAndTheNotificationIsDispatched) {
  Window w;
  PipeClient client(w.wnd);
  plat::posix::AddPollClient(&client);
  client.Feed('a');
  plat::ProcessMessages();  // polls (finds 'a', posts) and dispatches the post
  plat::ProcessMessages();
  EXPECT_EQ(w.got, "a");
  EXPECT_GE(client.collected, 2);
  plat::posix::RemovePollClient(&client);
  const int before = client.collected;
  plat::ProcessMessages();
  EXPECT_EQ(client.collected, before);  // a removed client is not asked any more
}

TEST(PollHub, WaitForWorkWakesForADescriptorAndDoesNotSpin) {
  Window w;
  PipeClient client(w.wnd);
  plat::posix::AddPollClient(&client);
  std::thread feeder([&] {
    plat::Sleep(300);
    client.Feed('b');
  });
  int passes = 0;
  const std::uint64_t start = plat::TickCount64();
  while (w.got.empty() && plat::TickCount64() - start < 20000) {
    ++passes;
    plat::ProcessMessages();
    if (w.got.empty()) plat::WaitForWork(20000);
  }
  feeder.join();
  plat::posix::RemovePollClient(&client);
  EXPECT_EQ(w.got, "b");
  EXPECT_LT(passes, 10);
}

TEST(PollHub, AClientMayRemoveAnotherDuringTheResults) {
  Window w;
  PipeClient first(w.wnd), second(w.wnd);
  plat::posix::AddPollClient(&first);
  plat::posix::AddPollClient(&second);
  first.on_result = [&] { plat::posix::RemovePollClient(&second); };
  first.Feed('x');
  second.Feed('y');
  plat::ProcessMessages();
  plat::ProcessMessages();
  plat::posix::RemovePollClient(&first);
  EXPECT_EQ(w.got, "x");     // the removed client got no results of that poll
  EXPECT_EQ(second.results, 0);
}

// The pass of a loop that is moving data asks the system at most once per tick, yet
// dispatches posted messages and due timers every time; a socket event found late is
// found at the next tick, and the full pass always asks.
TEST(PollHub, APassAfterProgressPollsAtMostOncePerTick) {
  Window w;
  PipeClient client(w.wnd);
  plat::posix::AddPollClient(&client);
  plat::ProcessMessages();  // a poll now: the passes below start in its tick
  int posted = 0;
  const int before = client.collected;
  const std::uint64_t first_tick = plat::TickCount64();
  for (int i = 0; i < 20000; ++i) {
    plat::PostMessage(w.wnd, kReady, 'p', 0);
    ++posted;
    plat::ProcessMessagesAfterProgress();
  }
  const std::uint64_t ticks = plat::TickCount64() - first_tick + 1;
  EXPECT_EQ(w.got, std::string(static_cast<std::size_t>(posted), 'p'));  // none left queued
  EXPECT_LE(static_cast<std::uint64_t>(client.collected - before), ticks);
  EXPECT_LT(client.collected - before, 20000);

  // An event waits no longer than the tick: passes after progress find it once the
  // clock has moved on.
  w.got.clear();
  client.Feed('e');
  const std::uint64_t fed = plat::TickCount64();
  while (w.got.empty() && plat::TickCount64() < fed + 1000) plat::ProcessMessagesAfterProgress();
  EXPECT_EQ(w.got, "e");

  // The full pass asks every time.
  const int full_before = client.collected;
  for (int i = 0; i < 50; ++i) plat::ProcessMessages();
  EXPECT_EQ(client.collected - full_before, 50);

  // A timer that falls due between the polls is dispatched all the same.
  int fired = 0;
  plat::WindowHandle timer_wnd = plat::AllocateHWnd([&](plat::WindowHandle, std::uint32_t msg, plat::WParam, plat::LParam) {
    if (msg == plat::WM_TIMER) ++fired;
    return plat::LResult{0};
  });
  ASSERT_TRUE(plat::SetTimer(timer_wnd, 1, 10));
  const std::uint64_t armed = plat::TickCount64();
  while (fired == 0 && plat::TickCount64() < armed + 2000) plat::ProcessMessagesAfterProgress();
  EXPECT_GE(fired, 1);
  plat::KillTimer(timer_wnd, 1);
  plat::DeallocateHWnd(timer_wnd);
  plat::posix::RemovePollClient(&client);
}

}  // namespace
