// The status window of a job: its components with their stored settings, the two
// handlers, the connection steps DialUp and TryLogin, and what the window shows a
// person beside the log lines (causes, the file's progress, the summary).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "ftp/msFTP.h"
#include "job/ZELTCause.h"
#include "job/ZELTFileSteps.h"
#include "job/ZELTSessionTrace.h"
#include "job/ZELTunit.h"
#include "net/Mssocket.h"
#include "net/msTlsErrors.h"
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

void StoredFtpSettings(TmsFTPClient& client) {
  client.SetTimeOut(30);
  client.Port = 21;
  client.PassiveMode = false;
  client.SetServerType(stAuto);
  client.TransferType = ttBinary;
  client.ProxyPort = 0;
  client.ProxyType = fpUserNoLogon;
}

TMainForm::TMainForm(TComponent* owner) : TComponent(owner) {
  Name = "MainForm";
  StartMs_ = plat::TickCount64();
  window_ = plat::StatusWindow::Create(kStatusCaption);
  if (window_) window_->OnCloseQuery = [this](bool& can_close) { FormCloseQuery(this, can_close); };
  Memo1 = std::make_unique<TMemo>(window_.get());
  msRas1 = new TmsRas(this);
  msRas1->Name = "msRas1";
  msFTPClient1 = new TmsFTPClient(this);
  msFTPClient1->Name = "msFTPClient1";
  StoredFtpSettings(*msFTPClient1);
  msFTPClient1->OnDataTransferProgress = [this](void* Sender, std::int32_t ByteCount) {
    msFTPClient1DataTransferProgress(Sender, ByteCount);
  };
  Session_ = msFTPClient1;
  msFTPClient1->OnDataConnection = [this](void*, const std::string& Address, std::uint16_t Port,
                                          std::int64_t ByteCount) {
    DataConnectionEnded(Address, Port, ByteCount);
  };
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
    if (msFTPClient1) msFTPClient1->Disconnect();
    if (Sftp_) Sftp_->DropSession();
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

void TMainForm::msFTPClient1DataTransferProgress(void* Sender, std::int64_t ByteCount) {
  // The event's count stops at 2^31-1; past it the data socket that fired the event
  // still knows the true position, so the gauge keeps moving on files of 2 GiB or more.
  if (ByteCount >= INT32_MAX && Sender)
    ByteCount = static_cast<TmsSocket*>(Sender)->StreamPosition;
  ShowProgress(ByteCount);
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

void TMainForm::DataConnectionEnded(const std::string& Address, std::uint16_t Port,
                                    std::int64_t ByteCount) {
  EndFileView();
  if (Trace.Active()) Trace.DataConnection(Address, Port, msFTPClient1->PassiveMode, ByteCount);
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
  if (window_) window_->AddNote("   " + Text);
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
  Session_->CancelOperation();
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

void SetUpFtpClient(TmsFTPClient& client, const TZELTConfig& config, int secure) {
  // Implicit TLS has its own port when Server names none.
  client.DefaultPort = secure == 2 ? 990 : 21;
  // A bare IPv6 address would reach another host through its first colon.
  const std::string bare = BareIPv6Problem(config.Server);
  if (!bare.empty()) throw EArgumentError(bare);
  // Host holds at most 255 characters.
  client.SetHost(config.Server.substr(0, 255));
  client.UserName = config.User;
  client.Password = config.Pwd;
  // Key TimeOut bounds every wait: connect, replies, data connections, TLS.
  client.SetTimeOut(config.TimeOut);
  client.PassiveMode = config.Passive;
  client.Epsv = config.Epsv;
  client.Secure = secure;
  client.Certificate = config.Certificate;
  client.Mlsd = config.Mlsd;
  client.Utf8 = config.Utf8;
  // KeepTime sets the server's times of uploads only where "FEAT" lists "MFMT";
  // Verify asks for the digests that "FEAT" lists.
  client.AskFeatures = (config.KeepTime && JobUploads()) || config.Verify;
  // Parallel: no round trip that is not needed ("TYPE" only when it changes, a
  // "SIZE" sent with the next transfer's announcement).
  client.TypeWhenChanged = config.Parallel > 1 || config.ParallelKey;
  client.PipelinePassive = client.TypeWhenChanged;
}

bool TMainForm::TryLogin() {
  // A bad setting stays bad however often the job tries.
  LoginMayPass_ = false;
  bool sftp = false;
  if (!ParseProtocol(Config.Protocol, sftp)) {
    LogSecureCause("Valore non valido per Protocol: \"" + Config.Protocol +
                   "\" (ammessi: vuoto, FTP, SFTP)");
    return false;
  }
  // Secure and Certificate are FTP's: SFTP has its own trust (HostKey, KnownHosts).
  if (sftp) return TrySftpLogin();
  int secure = 0;
  if (!ParseSecureMode(Config.Secure, secure)) {
    LogSecureCause("Valore non valido per Secure: \"" + Config.Secure +
                   "\" (ammessi: vuoto, 0, 1, 2)");
    return false;
  }
  if (!Config.Certificate.empty() && plat::NormalizeFingerprint(Config.Certificate).empty()) {
    LogSecureCause("Valore non valido per Certificate: impronta SHA-256 attesa");
    return false;
  }
  try {
    SetUpFtpClient(*msFTPClient1, Config, secure);
    Session_->OpenSession();
    Cause_.clear();  // an earlier attempt's cause is no longer one
    return true;
  } catch (const EmsTlsError& e) {
    NoteCause();
    TraceFailure("TryLogin");
    switch (e.Failure) {
      case tfUnavailable:
        LogSecureCause("Connessione sicura (TLS) non disponibile su questo sistema");
        break;
      case tfRefused:
        LogSecureCause("Il server ha rifiutato la connessione sicura (TLS)");
        break;
      case tfCertificate:
        LogSecureCause("Certificato del server non valido o diverso da quello indicato");
        break;
      default:
        LogSecureCause("Negoziazione della connessione sicura (TLS) non riuscita");
        break;
    }
    return false;
  } catch (...) {
    NoteCause();
    NoteLoginFailure();
    TraceFailure("TryLogin");
    return false;
  }
}
