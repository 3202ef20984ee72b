// The status window of a job: its components with their stored settings, the two
// handlers, the connection steps DialUp and TryLogin, and what the window shows a
// person beside the log lines (causes, the file's progress, the summary).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "job/ZELTCause.h"
#include "job/ZELTFileSteps.h"
#include "job/ZELTSessionFactory.h"
#include "job/ZELTunit.h"
#include "net/Mssocket.h"
#include "net/msRemoteSession.h"
#include "platform/gauge.h"
#include "platform/message_pump.h"
#include "platform/name_encoding.h"
#include "platform/status_window.h"
#include "ras/msRasCmp.h"

const char* const kStatusCaption = "QuorinFTP Library v.3.60";

TMainForm* MainForm = nullptr;

void TMemo::Add(const std::string& line) {
  if (window_) {
    window_->AddLine(line);
  } else {
    lines_.push_back(line);
  }
}

std::vector<std::string> TMemo::Lines() const { return window_ ? window_->Lines() : lines_; }

TMainForm::TMainForm(TComponent* owner) : TComponent(owner) {
  Name = "MainForm";
  StartMs_ = plat::TickCount64();
  window_ = plat::StatusWindow::Create(kStatusCaption);
  if (window_) window_->OnCloseQuery = [this](bool& can_close) { FormCloseQuery(this, can_close); };
  Memo1 = std::make_unique<TMemo>(window_.get());
  msRas1 = new TmsRas(this);
  msRas1->Name = "msRas1";
  Gauge1 = new TGauge(this);
  Gauge1->Name = "Gauge1";
  Gauge1->OnChange = [this](int percent) {
    if (window_) window_->ShowGauge(percent);
  };
}

TMainForm::~TMainForm() {
  // A control connection that a refused "QUIT" (or a failed login) left open would
  // outlive the job: the client's own destruction does not close it, so the form
  // closes it before its components go (component owner).
  EndParallel();
  try {
    if (Job_) Job_->Drop();
  } catch (...) {
  }
  // UTF-8 file names (key Utf8) held for this job only.
  plat::SetUtf8FileNames(false);
}

void TMainForm::Show() {
  if (window_) window_->Show();
}

bool TMainForm::Visible() const { return window_ && window_->Visible(); }

void TMainForm::Release() {
  if (window_) {
    window_->OnCloseQuery = nullptr;
    plat::ReleaseLater(std::move(window_));
  }
  Memo1 = std::make_unique<TMemo>(nullptr);
}

void TMainForm::ShowProgress(std::int64_t ByteCount) {
  // One file's bytes are no measure of the whole while several move.
  if (ParallelView_) return;
  Gauge1->SetProgress(ByteCount);
  // A listing moves the gauge too; only a file's own bytes are its progress.
  if (FileMoving_ && window_) window_->ShowTransfer(ByteCount);
}

void TMainForm::BeginFileView(std::int64_t size) {
  FileMoving_ = true;
  if (window_) window_->StartTransfer(size);
}

void TMainForm::EndFileView() {
  if (!FileMoving_) return;
  FileMoving_ = false;
  if (window_) window_->EndTransfer();
}

void TMainForm::DataConnectionEnded(const std::string& Address, std::uint16_t Port, bool Passive,
                                    std::int64_t ByteCount) {
  EndFileView();
  if (Trace.Active()) Trace.DataConnection(Address, Port, Passive, ByteCount);
}

void TMainForm::NoteCause() {
  // The step has failed: its file (if one was moving) moves no more.
  EndFileView();
  // A server may echo the password in its reply: the person sees it masked, as
  // the trace has it.
  Cause_ = BlotOutSecret(FailureCause(std::current_exception()), Config.Pwd);
  // The name that could not be resolved, as Server gives it: the one to correct.
  if (Cause_ == "no such host") Cause_ += ": " + SplitServerText(Config.Server.substr(0, 255)).Host;
}

void TMainForm::ShowCause() {
  if (Cause_.empty()) return;
  if (window_) window_->AddNote("   " + Cause_);
  Cause_.clear();
}

void TMainForm::Notice(const std::string& Text) {
  TraceNote(Text);
  TellPerson("   " + Text, Text);
}

void TMainForm::TellPerson(const std::string& PaneText, const std::string& Text) {
  // The status window shows it under the job's lines; the terminal view writes its
  // notes where it writes everything (standard error without a terminal), a real
  // window only to a redirected standard error; otherwise it goes there as well.
  if (window_) window_->AddNote(PaneText);
  if (window_ && window_->NotesReachConsole()) return;
  std::fprintf(stderr, "QuorinFTP: %s\n", Text.c_str());
  std::fflush(stderr);
}

void TMainForm::ShowSummary(std::int32_t ResultCode) {
  // A job whose window was closed (Ctrl-C natively) says so first: its counts
  // and result are those of a run cut short.
  const std::string line = SummaryLine(Tally, plat::TickCount64() - StartMs_, ResultCode);
  if (window_) window_->AddNote(CloseRequested_ ? "cancelled; " + line : line);
}

void TMainForm::FormCloseQuery(void* Sender, bool& CanClose) {
  CloseRequested_ = true;
  if (Session_) Session_->CancelOperation();
  if (CancelParallel_) CancelParallel_();
  CanClose = true;
}

bool TMainForm::DialUp() {
  // A dry run dials nothing new; it goes on over the connection the system has.
  if (DryRun()) {
    Plan("dial-up", "entry " + std::to_string(Config.Service), "not dialed in a dry run");
    return true;
  }
  try {
    const TStringList& services = msRas1->EnumServices();
    if (Config.Service < 0 || static_cast<std::size_t>(Config.Service) >= services.size()) {
      TraceNote("DialUp: no dial-up entry at position " + std::to_string(Config.Service) +
                " (" + std::to_string(services.size()) + " entries)");
      return false;
    }
    msRas1->SetService(services[static_cast<std::size_t>(Config.Service)]);
    msRas1->Connect();
    return true;
  } catch (...) {
    NoteCause();
    TraceFailure("DialUp");
    return false;
  }
}

void TMainForm::LogSecureCause(const std::string& line) {
  // One line for the whole job: five attempts fail for the same reason.
  if (SecureCauseLogged_) return;
  SecureCauseLogged_ = true;
  SecureCauseLine_ = line;
  LogInfo(line);
}

void TMainForm::ReadKeysOnce() {
  if (KeysRead_) return;
  Keys_ = ReadSessionKeys(Config);
  KeysRead_ = true;
}

void TMainForm::MakeSession() {
  TZELTSessionHooks hooks;
  hooks.progress = [this](std::int64_t ByteCount) { ShowProgress(ByteCount); };
  hooks.data_connection_ended = [this](const std::string& Address, std::uint16_t Port, bool Passive,
                                       std::int64_t ByteCount) {
    DataConnectionEnded(Address, Port, Passive, ByteCount);
  };
  // The components report through their events; only the job writes the trace.
  // Without the key none of these handlers exists, so the client does no extra work.
  if (Trace.Active()) {
    hooks.line_sent = [this](const std::string& Line) { Trace.Sent(Line); };
    hooks.line_received = [this](const std::string& Line) { Trace.Received(Line); };
    hooks.note = [this](const std::string& Text) { TraceNote(Text); };
  }
  Job_ = MakeJobSession(Keys_, this, hooks);
  Session_ = &Job_->Session();
}

bool TMainForm::TryLogin() {
  // A bad setting stays bad however often the job tries.
  LoginMayPass_ = false;
  ReadKeysOnce();
  if (!Keys_.problem.empty()) {
    LogSecureCause(Keys_.problem);
    return false;
  }
  try {
    // One session for every attempt of the job.
    if (!Job_) MakeSession();
    Job_->SetUp(Config, plat::HostExePath());
    for (const std::string& note : Job_->ConnectNotes()) TraceNote(note);
    Session_->OpenSession();
    for (const std::string& note : Job_->LoginNotes(Config)) TraceNote(note);
    Cause_.clear();  // an earlier attempt's cause is no longer one
    return true;
  } catch (...) {
    NoteCause();
    // A failure of the connection's security has one line of its own in the log
    // and stays as it is however often the job tries.
    const std::string secure_line = Job_ ? Job_->SecureFailureLine(std::current_exception()) : "";
    if (!secure_line.empty()) {
      TraceFailure("TryLogin");
      LogSecureCause(secure_line);
      return false;
    }
    std::string cause;
    if (Job_ && Job_->JudgeLoginFailure(std::current_exception(), Config, LoginMayPass_, cause)) {
      if (!cause.empty()) Cause_ = cause;
    } else if (Job_) {
      NoteLoginFailure();
    }
    TraceFailure("TryLogin");
    return false;
  }
}
