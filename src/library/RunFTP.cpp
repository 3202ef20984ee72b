// The library's only export: runs one unattended FTP job described by an INI file
// and returns its result code (0 to 6). No error leaves this function.
#include <exception>
#include <memory>
#include <string>

#include "QuorinFTP.h"
#include "job/ZELTJobLock.h"
#include "job/ZELTunit.h"
#include "library/HostString.h"
#include "platform/ascii_case.h"
#include "platform/message_pump.h"
#include "platform/status_window.h"

namespace {

// The window left on screen by a job that found no configuration file is handed
// over for destruction when the next job starts.
void ReleasePreviousWindow() {
  if (MainForm == nullptr) return;
  TMainForm* old = MainForm;
  MainForm = nullptr;
  old->Release();
  delete old;
}

// `ResultCode` lives with the caller, so a code already set survives even an
// error that no step caught.
void RunJob(const std::string& config_file, std::int32_t& ResultCode) {
  ResultCode = 0;

  ReleasePreviousWindow();
  MainForm = new TMainForm(nullptr);
  TMainForm& F = *MainForm;
  F.Show();
  try {
    plat::ProcessMessages();
  } catch (const std::exception& e) {
    // Something of the host's that ran in the dispatch failed: report it the
    // application's way and go on with the job.
    plat::HandleException(e, nullptr);
  } catch (...) {
  }

  // The log's folder (key LogDir) is needed before the configuration is read, as
  // the job's first lines come before it.
  Config.LogDir = ReadLogDirKey(config_file);
  F.PeekDryRun(config_file);
  // Lock=1: held until this job has ended; a second run of the same file ends
  // here, before its first line, so nothing of the running one is touched.
  std::unique_ptr<plat::FileLock> lock;
  std::string lock_cause;
  if (!TakeJobLock(config_file, F.DryRun(), lock, lock_cause)) {
    if (F.Window()) F.Window()->AddNote(lock_cause);
    ResultCode = 1;
    MainForm = nullptr;
    F.Release();
    delete &F;
    return;
  }
  F.PrepareLogFiles();
  F.LogInfo("");
  F.LogInfo("Inizializazione...");

  if (!F.LoadConfig(config_file)) {
    F.LogError("Impossibile trovare il file di configurazione!");
    // The window stays up, showing the error, until the user closes it.
    ResultCode = 1;
    F.ShowSummary(ResultCode);
    return;
  }

  F.LogInfo("Avvio connessione internet ...");
  if (Config.Connect && !F.DialUp()) {
    F.LogError("Impossibile avviare la connessione internet!");
    ResultCode = 2;
  }

  F.LogInfo("Ricerca Server in corso ...");
  const bool logged_in = F.LogIn();
  F.ReportLogin(logged_in);

  if (!logged_in) {
    F.LogError("Connessione al server non riuscita!");
    F.LogError("Verificare la connessione ad internet.");
    ResultCode = 3;
  } else {
    if (!F.PrepareDirs()) {
      F.LogError("Percorso specificato non valido!");
      ResultCode = 4;
    } else {
      const TZELTOperation op = ParseOperation(Config.Operation);
      auto upload = [&] {
        if (!F.UploadFiles()) {
          F.LogError("Errore di trasmissione dati!");
          ResultCode = 5;
        }
      };
      auto download = [&] {
        if (!F.DownloadFiles()) {
          F.LogError("Errore di ricezione dati!");
          ResultCode = 6;
        }
      };
      if (op == TZELTOperation::kUpload) {
        upload();
      } else if (op == TZELTOperation::kDownload) {
        download();
      } else if (op == TZELTOperation::kSync) {
        upload();
        download();
      }
      F.RestoreDir();
    }
    F.LogInfo("Disconnessione in corso ...");
    F.Logout();
  }

  if (Config.Disconnect) F.HangUp();
  F.LogInfo("");
  F.TraceEnd(ResultCode);
  F.WriteReport(ResultCode);
  F.ShowDryRunNote();
  F.ShowSummary(ResultCode);

  MainForm = nullptr;
  F.Release();
  delete &F;
}

}  // namespace

extern "C" QUORINFTP_API int QUORINFTP_CALL RunFTP(QuorinHostString ConfigFile) {
  std::int32_t result = 0;
  try {
    const qf::HostStringHold hold(ConfigFile.chars);
    try {
      RunJob(hold.Text(), result);
    } catch (...) {
      // Every step catches its own errors; this is the last guard before the
      // host's frames. The working directory still goes back.
      if (!SavedDir.empty()) plat::SetCurrentDir(SavedDir);
    }
    // The hidden windows kept for reuse during the job go with it.
    plat::ReleaseSpareWindows();
  } catch (...) {
  }
  return result;
}
