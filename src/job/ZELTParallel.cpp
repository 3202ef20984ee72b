// Parallel=N: the worker lanes (a thread and a session each) and the main
// thread's loop that hands files out and writes what they did. The design is
// told in ZELTParallel.h.
#include "job/ZELTParallel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "job/ZELTCause.h"
#include "job/ZELTFileSteps.h"
#include "job/ZELTRetryClock.h"
#include "job/ZELTSessionFactory.h"
#include "job/ZELTunit.h"
#include "net/msRemoteSession.h"
#include "platform/component.h"
#include "platform/gauge.h"
#include "platform/message_pump.h"
#include "platform/pumping_wait.h"
#include "platform/status_window.h"

namespace {

// What the main thread and the workers share: the files to run, the results, the
// workers' states. Everything under `lock`.
struct TShared {
  std::mutex lock;
  std::condition_variable work;
  std::deque<TZELTFileResult> results;  // in the order the files ended
  std::vector<std::string> notes;       // the workers' own (logins)
  bool failed = false;                  // a file failed: no more are handed out
  bool stop = false;
  plat::WindowHandle wake = 0;  // the main thread's: a result, a state
  std::uint32_t wake_msg = 0;
  std::uint32_t cancel_msg = 0;
  std::atomic<bool> canceled{false};
  std::string host_exe;
  TZELTSessionKeys keys;  // the job's, as its own session was made
};

enum class TLaneState { kStarting, kIdle, kBusy, kGone };

// One extra session on a thread of its own. Every member below `shared_` is the
// worker thread's alone, apart from those under the shared lock.
class TWorkerLane : public TZELTLane {
 public:
  TWorkerLane(TShared& shared, int number) : shared_(shared), number_(number) {}

  // Under the shared lock.
  TLaneState state = TLaneState::kStarting;
  std::unique_ptr<TZELTFileResult> task;  // handed out, not yet taken
  plat::WindowHandle cancel_wnd = 0;

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  TmsRemoteSession& LaneSession() override { return *session_; }

  // The removal through this lane's session: notes and notices go with the file's
  // result; a login again keeps the session for the lane's next files.
  TZELTPartialRemoval PartialRemoval(TZELTFileResult& r) {
    TZELTPartialRemoval how;
    how.session = [this]() -> TmsRemoteSession& { return *session_; };
    how.note = [&r](const std::string& text) { r.notes.push_back(text); };
    how.notice = [&r](const std::string& text) { r.notices.push_back(text); };
    how.refused = [&r] {
      r.notes.push_back("DropPartialUpload: " + FailureCause(std::current_exception()));
    };
    how.log_in_again = [this] {
      std::string cause;
      Leave(false);
      lost_ = !Login(cause);
      return !lost_;
    };
    return how;
  }

  bool LaneDropPartial(const std::string& name, TZELTFileResult& r) override {
    return DropPartialOn(name, PartialRemoval(r));
  }

  void LaneDropPartialAtEnd(const std::string& name, TZELTFileResult& r) override {
    DropPartialAtEndOn(name, PartialRemoval(r));
  }
  bool LaneCanceled() const override { return shared_.canceled; }

  bool LaneReconnect(bool connection_lost, std::int32_t retry) override {
    Leave(!connection_lost);
    // The pause ends early only for the close request.
    if (!RetryClock().Pause(RetryPauseSeconds(retry), [this] { return LaneCanceled(); }))
      return false;
    std::string cause;
    lost_ = !Login(cause);
    return !lost_;
  }

 private:
  TShared& shared_;
  const int number_;
  std::thread thread_;
  // The session is made once and logged in again on the same object: a file's
  // steps hold it across their retries.
  std::unique_ptr<TComponent> owner_;
  std::unique_ptr<TZELTJobSession> job_;
  TmsRemoteSession* session_ = nullptr;
  bool lost_ = false;  // a new login after a lost line failed

  void Wake() {
    if (shared_.wake) plat::PostMessage(shared_.wake, shared_.wake_msg, 0, 0);
  }

  // A new session, logged in the way the job's first one was, in the remote folder.
  bool Login(std::string& cause) {
    try {
      if (!owner_) {
        owner_ = std::make_unique<TComponent>(nullptr);
        // The job's own factory, without the window's and the trace's hooks.
        job_ = MakeJobSession(shared_.keys, owner_.get(), TZELTSessionHooks());
        session_ = &job_->Session();
      }
      job_->SetUp(Config, shared_.host_exe);
      session_->OpenSession();
      session_->ChangeDir(Config.Remote);
      return true;
    } catch (...) {
      cause = BlotOutSecret(FailureCause(std::current_exception()), Config.Pwd);
      Leave(false);
      return false;
    }
  }

  // Leaves politely when `politely`; the connection is closed (the session
  // object stays for a new login).
  void Leave(bool politely) {
    if (session_) LeaveSessionOf(*session_, !politely);
  }

  // The session goes, on the thread that made it.
  void Free() {
    Leave(!shared_.canceled);
    session_ = nullptr;
    job_.reset();
    owner_.reset();
  }

  void Run() {
    // The close request reaches this thread's session through a window of this
    // thread: Cancel runs where the session's waits run.
    const plat::WindowHandle wnd = plat::AllocateHWnd(
        [this](plat::WindowHandle w, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
          if (msg == shared_.cancel_msg) {
            if (session_) session_->CancelOperation();
            return plat::LResult(0);
          }
          return plat::DefWindowProc(w, msg, wp, lp);
        });
    {
      std::lock_guard<std::mutex> hold(shared_.lock);
      cancel_wnd = wnd;
    }
    std::string cause;
    const bool opened = !shared_.canceled && Login(cause);
    {
      std::lock_guard<std::mutex> hold(shared_.lock);
      if (opened) {
        state = TLaneState::kIdle;
        shared_.notes.push_back("Parallel: session " + std::to_string(number_ + 1) + " opened");
      } else {
        state = TLaneState::kGone;
        shared_.notes.push_back("Parallel: session " + std::to_string(number_ + 1) +
                                " not opened, the job goes on without it" +
                                (cause.empty() ? std::string() : ": " + cause));
      }
    }
    Wake();
    while (opened) {
      std::unique_ptr<TZELTFileResult> mine;
      {
        std::unique_lock<std::mutex> hold(shared_.lock);
        shared_.work.wait(hold, [this] { return shared_.stop || task != nullptr; });
        if (!task) break;
        mine = std::move(task);
      }
      RunFileTask(*this, *mine);
      // A lane whose session could not be had again is done: it takes no more.
      const bool usable = !lost_;
      {
        std::lock_guard<std::mutex> hold(shared_.lock);
        if (mine->failure) shared_.failed = true;
        shared_.results.push_back(std::move(*mine));
        state = usable ? TLaneState::kIdle : TLaneState::kGone;
      }
      Wake();
      if (!usable) break;
    }
    {
      // No cancel reaches a session that goes.
      std::lock_guard<std::mutex> hold(shared_.lock);
      cancel_wnd = 0;
    }
    plat::DeallocateHWnd(wnd);
    Free();
    {
      std::lock_guard<std::mutex> hold(shared_.lock);
      state = TLaneState::kGone;
    }
    Wake();
  }
};

}  // namespace

// The job's own session as lane 0, on the main thread.
class TZELTMainLane : public TZELTLane {
 public:
  explicit TZELTMainLane(TMainForm& form) : form_(form) {}
  TmsRemoteSession& LaneSession() override { return *form_.Session_; }
  bool LaneCanceled() const override { return form_.CloseRequested_; }
  bool LaneReconnect(bool connection_lost, std::int32_t retry) override {
    return form_.Reconnect(connection_lost, retry);
  }
  std::int32_t& LaneRetriesUsed() override { return form_.RetriesUsed_; }
  // The job's own session: as without Parallel (ZELTPartialUpload.cpp).
  bool LaneDropPartial(const std::string& name, TZELTFileResult&) override {
    return form_.DropPartialUpload(name);
  }
  void LaneDropPartialAtEnd(const std::string& name, TZELTFileResult&) override {
    form_.DropPartialAtEnd(name);
  }

 private:
  TMainForm& form_;
};

void TMainForm::ShowParallelView(std::size_t under_way, std::size_t done, std::size_t total,
                                 std::int64_t done_bytes) {
  Gauge1->SetProgress(done_bytes);
  if (!window_) return;
  window_->ShowTransfer(done_bytes);
  window_->AddNote("   file in corso: " + std::to_string(under_way) + ", conclusi " +
                   std::to_string(done) + " di " + std::to_string(total));
}

// The worker lanes of a job: started by its first parallel transfer, kept for the
// next (SY's download half goes on with the sessions of its upload half), ended
// before the job's own session leaves.
struct TZELTLanes {
  TShared shared;
  std::vector<std::unique_ptr<TWorkerLane>> workers;
  // The running transfer's hand-out, for the wake window; empty between them.
  std::function<void()> on_wake;

  void Cancel() {
    shared.canceled = true;
    std::lock_guard<std::mutex> hold(shared.lock);
    for (auto& w : workers)
      if (w->cancel_wnd) plat::PostMessage(w->cancel_wnd, shared.cancel_msg, 0, 0);
    shared.work.notify_all();
  }

  // Stops the workers and waits for each (a login still under way included).
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.stop = true;
      shared.work.notify_all();
    }
    for (auto& w : workers) w->Join();
  }

  ~TZELTLanes() {
    Stop();
    plat::DeallocateHWnd(shared.wake);
  }
};

void TZELTLanesEnd::operator()(TZELTLanes* lanes) const { delete lanes; }

void TMainForm::EndParallel() {
  if (!Lanes_) return;
  // A close request also ends the logins still under way.
  if (CloseRequested_) Lanes_->Cancel();
  CancelParallel_ = nullptr;
  Lanes_->Stop();
  // What a lane said after the last file was taken (a login refused only once
  // the files had all ended) still goes to the trace.
  for (const std::string& n : Lanes_->shared.notes) TraceNote(n);
  Lanes_.reset();
}

void TMainForm::StartLanes() {
  if (Lanes_) return;
  Lanes_.reset(new TZELTLanes);
  TZELTLanes* const l = Lanes_.get();
  TShared& sh = l->shared;
  sh.keys = Keys_;
  sh.host_exe = plat::HostExePath();
  sh.wake_msg = plat::RegisterWindowMessage("QuorinFTP.ParallelWake");
  sh.cancel_msg = plat::RegisterWindowMessage("QuorinFTP.ParallelCancel");
  sh.wake = plat::AllocateHWnd(
      [l](plat::WindowHandle w, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        if (msg == l->shared.wake_msg) {
          if (l->on_wake) l->on_wake();
          return plat::LResult(0);
        }
        return plat::DefWindowProc(w, msg, wp, lp);
      });
  const int extra = (Config.Parallel < 16 ? Config.Parallel : 16) - 1;
  for (int i = 0; i < extra && sh.wake; ++i) {
    l->workers.push_back(std::make_unique<TWorkerLane>(sh, i + 1));
    l->workers.back()->Start();
  }
  CancelParallel_ = [l] { l->Cancel(); };
}

std::size_t TMainForm::RunInParallel(std::vector<TZELTFileTask>& tasks) {
  StartLanes();
  TZELTLanes& lanes = *Lanes_;
  TShared& shared = lanes.shared;
  std::vector<std::unique_ptr<TWorkerLane>>& workers = lanes.workers;
  {
    // A failed file of the last transfer stops only that one.
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.failed = false;
  }

  std::size_t next = 0;
  std::size_t under_way = 0;
  // Hands files to the workers that wait for one (also from inside lane 0's
  // waits, through the wake window, so that no worker idles behind a long file).
  auto hand_out = [&] {
    std::lock_guard<std::mutex> hold(shared.lock);
    for (auto& w : workers) {
      if (shared.failed || shared.canceled || next >= tasks.size()) break;
      if (w->state != TLaneState::kIdle) continue;
      w->task = std::make_unique<TZELTFileResult>();
      w->task->task = tasks[next++];
      w->task->task.more_follow = next < tasks.size();
      w->state = TLaneState::kBusy;
      ++under_way;
    }
    shared.work.notify_all();
  };
  lanes.on_wake = hand_out;
  // The hand-out holds this call's locals: it goes with them, however the call ends.
  struct TWakeEnd {
    TZELTLanes& l;
    ~TWakeEnd() { l.on_wake = nullptr; }
  } wake_end{lanes};

  std::int64_t total_bytes = 0;
  for (const TZELTFileTask& t : tasks)
    total_bytes += t.upload ? t.file.size : (t.shown > 0 ? t.shown : 0);
  ParallelView_ = true;
  Gauge1->SetMaxValue(total_bytes);
  if (window_) window_->StartTransfer(total_bytes);

  TZELTMainLane lane0(*this);
  std::size_t done = 0, went_through = 0;
  std::int64_t done_bytes = 0;
  std::unique_ptr<TZELTFileResult> first_failure;

  // Writes what the ended files did, in the order they ended.
  auto take_results = [&] {
    for (;;) {
      TZELTFileResult r;
      std::vector<std::string> notes;
      {
        std::lock_guard<std::mutex> hold(shared.lock);
        notes.swap(shared.notes);
        if (shared.results.empty()) {
          for (const std::string& n : notes) TraceNote(n);
          return;
        }
        r = std::move(shared.results.front());
        shared.results.pop_front();
      }
      for (const std::string& n : notes) TraceNote(n);
      --under_way;
      ++done;
      for (const std::string& n : r.notes) TraceNote(n);
      for (const std::string& line : r.lines) LogInfo(line);
      for (const std::string& n : r.notices) Notice(n);
      for (const std::string& why : r.unverified) NoteUnverified(why);
      const TZELTFileTask& t = r.task;
      // Kept before the first failure's result moves away whole.
      const std::int64_t bytes = r.bytes;
      if (r.failure) {
        if (!first_failure) {
          first_failure = std::make_unique<TZELTFileResult>(std::move(r));
        } else {
          ReportFile(t.name, t.upload, r.bytes, "failed", r.cause);
          ReportFileEnd();
        }
      } else {
        ++went_through;
        ReportFile(t.name, t.upload, r.bytes, "failed");
        if (t.upload) {
          ++Tally.FilesSent;
          Tally.BytesSent += r.bytes;
          ReportDone("sent", r.bytes);
        } else {
          ++Tally.FilesReceived;
          Tally.BytesReceived += r.bytes;
          ReportDone("received", r.bytes);
        }
        if (r.moved) ReportMovedTo(t.inbox);
        if (r.kept) KeptInLocal(t.name, t.inbox);
        if (r.deleted) {
          ++Tally.Deleted;
          ReportDeleted(t.upload ? "local" : "server");
        }
        ReportFileEnd();
      }
      done_bytes += bytes;
      ShowParallelView(under_way, done, tasks.size(), done_bytes);
    }
  };

  auto stopped = [&] {
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.failed || CloseRequested_;
  };
  auto busy = [&] {
    std::lock_guard<std::mutex> hold(shared.lock);
    for (auto& w : workers)
      if (w->state == TLaneState::kBusy) return true;
    return !shared.results.empty();
  };

  for (;;) {
    take_results();
    if (CloseRequested_) lanes.Cancel();
    if (!stopped()) hand_out();
    bool mine = false;
    TZELTFileResult r;
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      if (!shared.failed && !CloseRequested_ && next < tasks.size()) {
        r.task = tasks[next++];
        r.task.more_follow = next < tasks.size();
        ++under_way;
        mine = true;
      }
    }
    if (mine) {
      RunFileTask(lane0, r);
      std::lock_guard<std::mutex> hold(shared.lock);
      if (r.failure) shared.failed = true;
      shared.results.push_back(std::move(r));
      continue;
    }
    if (!busy()) break;
    plat::PumpUntil(
        0,
        [&] {
          std::lock_guard<std::mutex> hold(shared.lock);
          return !shared.results.empty();
        },
        100);
  }

  if (CloseRequested_) lanes.Cancel();
  take_results();
  ParallelView_ = false;
  if (window_) window_->EndTransfer();

  if (first_failure) {
    const TZELTFileTask& t = first_failure->task;
    ReportFile(t.name, t.upload, first_failure->bytes, "failed");
    std::rethrow_exception(first_failure->failure);
  }
  return went_through;
}
