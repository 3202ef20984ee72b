// The job unit: the status window class TMainForm, whose methods are the steps of
// one unattended FTP job, the job configuration Config and the saved working
// directory SavedDir.
//
// Which file holds what: the code map in README.md ("Code map").
//
// Every step talks to the server through Session() (TmsRemoteSession), which the
// session factory (ZELTSessionFactory.h) made for the job's protocol; what is a
// protocol's own (its settings, the trace's line hooks) stays behind it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "job/ZELTReport.h"
#include "job/ZELTSessionFactory.h"
#include "job/ZELTSummary.h"
#include "job/ZELTTrace.h"
#include "platform/component.h"
#include "platform/files.h"

class TmsRemoteSession;
struct TmsExpectedSize;
struct TZELTFileTask;
struct TZELTLanes;
struct TZELTPartialRemoval;
struct TZELTLanesEnd {
  void operator()(TZELTLanes* lanes) const;
};
class TStream;
class TmsRas;
class TGauge;
namespace plat {
class StatusWindow;
}

// The job description read from section "ZELT" of the INI file, plus the two log
// file names. Field order as the host's tools know it.
struct TZELTConfig {
  std::string ErrFile;
  std::string LogFile;
  std::string Local;
  std::string DirLog = "..\\";
  bool LocalInbox = false;
  std::string Remote;
  std::string Operation;  // at most two characters
  std::string Server;
  std::string User;
  std::string Pwd;
  bool Passive = false;
  bool Overwrite = false;
  bool Disconnect = false;
  bool Connect = false;
  bool DeleteS = false;
  bool DeleteC = false;
  std::int32_t Service = 0;
  std::string Mask = "*.*";
  // Optional: the job trace file (empty: no trace). Relative to the host
  // executable's folder unless absolute.
  std::string Trace;
  // FTP over TLS, opt-in: the text of key Secure as written (empty or "0" plain,
  // "1" explicit, "2" implicit; anything else fails every login attempt) and key
  // Certificate (a pinned SHA-256 fingerprint, or empty).
  std::string Secure;
  std::string Certificate;
  // Optional: the folder of the activity log and the error file (relative to the
  // host executable's folder unless absolute); empty: beside the host executable.
  // Read before the job's first line (ReadLogDirKey), as the log starts first.
  std::string LogDir;
  // Opt-in keys for unreliable lines; each off by default, so that a file without
  // them runs (and talks to the server) exactly as before.
  std::int32_t Retries = 0;  // tries again per job after a lost line or a 4xx
  bool Resume = false;       // a cut download goes on with "REST" next time
  bool Atomic = false;       // uploads go to a hidden name, then "RNFR"/"RNTO"
  // Opt-in listing and name keys, off by default: "MLSD" listings when the
  // server's features offer them, and UTF-8 names on the wire and (Windows) on
  // the local disk.
  bool Mlsd = false;
  bool Utf8 = false;
  // Opt-in keys for keeping folders in step, off by default: received files take
  // the sender's last-modified time ("MDTM" down, "MFMT" up), and with Overwrite
  // off a file that exists on the receiving side is sent again when its size
  // differs or the source is newer.
  bool KeepTime = false;
  bool Newer = false;
  // Opt-in: passive mode asks for "EPSV" over IPv4 too ("PASV" after a refusal).
  // Over IPv6, "EPSV" and "EPRT" are used whatever this says.
  bool Epsv = false;
  // A dry run: the plan file (empty: a normal job). The job then connects, logs in,
  // changes folders and lists, but moves, deletes and creates nothing and writes
  // what it would do to this file instead.
  std::string DryRun;
  // Opt-in: the protocol (key Protocol as written: empty or "FTP" FTP, "SFTP"
  // SFTP over SSH, in any letter case; anything else fails every login attempt).
  // For SFTP: the trusted host keys ("SHA256:" fingerprints as OpenSSH prints
  // them, ";" between them), an OpenSSH known_hosts file, and a private key file
  // for the login (Pwd is then its passphrase). The two files are relative to the
  // host executable's folder unless absolute.
  std::string Protocol;
  std::string HostKey;
  std::string KnownHosts;
  std::string KeyFile;
  // Opt-in: the job report file (empty: none), a JSON document of what the job
  // did, written whole at the end of every job that read its file (not in a dry
  // run). Relative to the host executable's folder unless absolute.
  std::string Report;
  // Opt-in: how many sessions move files at the same time (1 to 16); 1 is the one
  // session of every job before (ZELTParallel*.cpp).
  std::int32_t Parallel = 1;
  // The file names Parallel (any number, 1 included): the transfers go through the
  // Parallel lanes and leave out the round trips that are not needed; a file
  // without the key sends the command lines it always sent.
  bool ParallelKey = false;
  // Opt-in: after each transfer the local bytes are held against the server's
  // digest of its copy, where the server offers one (FTP "HASH" or "XSHA256",
  // "XSHA1", "XMD5", "XCRC"; SFTP "check-file"). A difference fails the transfer.
  bool Verify = false;
  // Seconds that every wait of the connection may last (FTP control and data,
  // TLS, SFTP): 5 to 3600, 30 as the clients always had.
  std::int32_t TimeOut = 30;
  // Opt-in: an exclusive lock beside the INI file for the whole job; a second run
  // of the same file while it is held ends at once with result 1 (ZELTJobLock.cpp).
  bool Lock = false;
};

// Whether the job asked for Parallel (the key given, any number): the transfers go
// through the lanes and leave out the round trips that are not needed.
inline bool ParallelAsked(const TZELTConfig& Config) {
  return Config.Parallel > 1 || Config.ParallelKey;
}

// What one side knows of its copy of a file for Newer: the size in bytes (-1:
// unknown) and the last-modified time in whole seconds since 1970 UTC.
struct TCopyFacts {
  std::int64_t size = -1;
  bool timeKnown = false;
  std::int64_t time = 0;
};
// Newer's verdict on a file that exists on both sides.
enum class TNewerVerdict {
  kSizesDiffer,  // both sizes known and different, the times equal or unknown: transfer
  kSourceNewer,  // the source's time is later by at least a second: transfer
  kNotNewer,     // both times known and equal, the sizes too: skip
  kTimeUnknown,  // a side's time is unknown and the sizes do not differ: skip
  kTargetNewer,  // both times known, the target's later: skip, whatever the sizes
};
TNewerVerdict JudgeNewer(const TCopyFacts& source, const TCopyFacts& target);
bool NewerTransfers(TNewerVerdict verdict);
// The operation moves files up: "UL" or "SY".
bool JobUploads();
// Whether the file begins with a UTF-8 byte order mark (its text is UTF-8).
bool StartsWithUtf8Bom(const std::string& path);

// Key Secure's text as a mode: true with 0, 1 or 2 for "", "0", "1", "2"; false
// for anything else, which must never be taken for plain FTP.
bool ParseSecureMode(const std::string& text, int& mode);
// Key Protocol's text: true with `sftp` false for "" and "FTP", true for "SFTP"
// (letter case aside); false for anything else, which must never be taken for
// either protocol.
bool ParseProtocol(const std::string& text, bool& sftp);
// Key Operation: "UL", "DL" or "SY" in any letter case; anything else moves nothing.
enum class TZELTOperation { kNone, kUpload, kDownload, kSync };
TZELTOperation ParseOperation(const std::string& text);
inline bool OperationUploads(TZELTOperation op) {
  return op == TZELTOperation::kUpload || op == TZELTOperation::kSync;
}
inline bool OperationDownloads(TZELTOperation op) {
  return op == TZELTOperation::kDownload || op == TZELTOperation::kSync;
}

// The one job configuration of the process; overwritten by each job. Both live
// until the process ends (never destroyed), so the library's unload step can still
// empty them whatever order the system runs its clean-up in.
extern TZELTConfig& Config;
// The working directory before the job changed it; the job always returns to it.
extern std::string& SavedDir;

// Frees the configuration strings (library unload).
void ReleaseJobConfig();

// The INI file that a host's argument names: empty or ending in a separator gives
// the host executable's name with ".INI"; a bare name lies beside the host
// executable; anything else is used as given (relative to the working directory).
std::string ResolveConfigPath(const std::string& ConfigFile);
std::string ResolveConfigPath(const std::string& ConfigFile, const std::string& HostExe);
// The lock file of Lock=1 beside the (resolved) job file.
std::string JobLockFileOf(const std::string& JobFile);

// The file that a `Trace` value names: empty for an empty value; an absolute path
// as given; anything else in the folder of the host executable.
std::string ResolveTracePath(const std::string& TraceKey, const std::string& HostExe);
// The same rule for every file key beside the host (Trace, KeyFile, KnownHosts).
std::string ResolveBesideHost(const std::string& Value, const std::string& HostExe);
// The file that a `Report` value names, beside this process's host: for the job's
// report, its plan and --check alike.
std::string ResolveReportPath(const std::string& ReportKey);
// Whether a plain file exists there and can be opened for reading (KeyFile,
// KnownHosts: told before a session would fail on them).
bool CanReadFile(const std::string& path);

// The folder, with its trailing separator, that holds the activity log and the
// error file: the host executable's folder for an empty `LogDir` value, the value
// itself when absolute, else the value under the host executable's folder.
std::string ResolveLogFolder(const std::string& LogDirKey, const std::string& HostExe);
// Key LogDir of the INI file that the host's argument names (empty when the file
// or the key is missing), for the log files set up before the configuration.
std::string ReadLogDirKey(const std::string& ConfigFile);

// Size in bytes shown in KB: divided by 1024, rounded to nearest, a half to even.
std::string SizeInKB(std::int64_t bytes);

// The activity log's stamp for a message: short date, blank, long time, blank.
std::string StampedLine(const std::string& message);

// Names a server may list that must never become a local file name: with "/" or
// "\" (on Windows also ":" and the device names such as "NUL" or "COM1.txt"),
// "." or "..", empty, or holding a control character.
bool IsSafeDownloadName(const std::string& name);
// The hidden temporary names under which uploads of Atomic jobs arrive on the
// server (".qfu-" + 12 letters or digits + ".tmp"); never download candidates of
// such a job.
bool IsRemoteTempName(const std::string& name);
// A name quoted for a person: valid UTF-8 as it is, every other byte as \xHH.
std::string ShownName(const std::string& name);

// Told about each name that a selection passes over although its masks take it,
// and why (the dry run's plan); empty: nobody is told.
using TSkipReport = std::function<void(const std::string& name, const std::string& why)>;
// The plain files of `dir` that an upload takes: those with names that the
// protocol of `Keys` can take (UploadNameRefusal: FTP and SFTP take the same names,
// only the reason told differs) and that match the mask list (`Masks` as for
// MatchesAnyMask).
std::vector<plat::FileEntry> LocalCandidatesIn(const std::string& dir, const std::string& Masks,
                                               const TSkipReport& skipped = nullptr,
                                               const TZELTSessionKeys& Keys = TZELTSessionKeys());

// Window caption of the status window.
extern const char* const kStatusCaption;

// The pane of the window: every line the job logs, without stamps.
class TMemo {
 public:
  explicit TMemo(plat::StatusWindow* window) : window_(window) {}
  void Add(const std::string& line);
  std::vector<std::string> Lines() const;

 private:
  plat::StatusWindow* window_;
  std::vector<std::string> lines_;  // kept when the platform gives no window
};

// The banner picture: drawn by the platform's window; nothing to hold here.
struct TImage {};

// Ends a session: politely unless the line is lost, then closed; errors ignored.
void LeaveSessionOf(TmsRemoteSession& session, bool connection_lost);

class TMainForm : public TComponent {
 public:
  explicit TMainForm(TComponent* owner);
  ~TMainForm() override;

  // --- components, in declaration order ---
  std::unique_ptr<TMemo> Memo1;
  TmsRas* msRas1 = nullptr;  // owned (component owner)
  TImage Image1;
  TGauge* Gauge1 = nullptr;               // owned (component owner)

  // The server's session through which every step of the job talks to it, made
  // by the session factory at the first login attempt (null before).
  TmsRemoteSession* Session() const { return Session_; }

  // --- the window ---
  void Show();
  bool Visible() const;
  // Hands the window to the platform for destruction at the next dispatch.
  void Release();
  plat::StatusWindow* Window() const { return window_.get(); }

  // --- handlers ---
  void FormCloseQuery(void* Sender, bool& CanClose);

  // --- log (ZELTLog.cpp) ---
  void PrepareLogFiles();
  void LogInfo(const std::string& Msg);
  void LogError(const std::string& Msg);

  // --- configuration (ZELTConfig.cpp) ---
  bool LoadConfig(const std::string& ConfigFile);
  // Key Utf8: file names become UTF-8 for the rest of the job (until the form
  // goes), and the paths taken so far, `ConfigPath` among them, are converted;
  // the INI's values too when they are in the system's code page (a file without
  // a UTF-8 byte order mark).
  void UseUtf8Names(std::string& ConfigPath, bool ValuesInCodePage);

  // --- connection (ZELTMainForm.cpp) ---
  bool DialUp();
  bool TryLogin();
  // Up to five TryLogin attempts; with Retries, when all five failed for a reason
  // that may pass (time-out, refused or reset connection, 421), again after the
  // retry pause, each round spending one retry of the job (ZELTLogin.cpp).
  bool LogIn();

  // --- what a person reads beside the log (ZELTMainForm.cpp) ---
  // For catch handlers only: keeps the cause of the error being handled, shown
  // under the next error line of the job.
  void NoteCause();
  // A line for the person beside the log: the trace, the window and stderr.
  void Notice(const std::string& Text);
  // What a person must read beside the log: `PaneText` in the window, `Text` on
  // standard error where the window's notes do not reach it already.
  void TellPerson(const std::string& PaneText, const std::string& Text);
  // The job's summary line (counts, time, result) under its last line.
  void ShowSummary(std::int32_t ResultCode);
  // What the job moved, skipped and deleted so far.
  TJobTally Tally;

  // --- the job report, key Report (ZELTReportJob.cpp) ---
  // What the job did to each file, its login and its errors, for the report.
  TZELTReport Report;
  // Writes the report of the job that ends with `ResultCode` (whole, or nothing
  // when it cannot be written: the window says so); nothing in a dry run.
  void WriteReport(std::int32_t ResultCode);
  // The login's outcome, with the cause of its last failure.
  void ReportLogin(bool LoggedIn);
  // A dry run says at its end that it only planned.
  void ShowDryRunNote();

  // --- closing steps, errors ignored (ZELTClosing.cpp) ---
  // Leaves the server politely (FTP: "QUIT"); the connection is closed.
  void Logout();
  // Parallel: the extra sessions leave and their threads end (before Logout).
  void EndParallel();
  // Hangs the dial-up connection up.
  void HangUp();

  // --- file selection (ZELTSelection.cpp) ---
  static TStringList SplitMasks(const std::string& Masks);
  static bool MatchesAnyMask(const std::string& FileName, const std::string& Masks);
  TStringList RemoteCandidates(const std::string& Masks);
  // The same choice as positions in the fresh listing (the session's), in listing
  // order: no copy of a name.
  std::vector<int> RemoteCandidateIndexes(const std::string& Masks);
  TStringList LocalCandidates(const std::string& Masks);
  TStringList LocalSizes(const std::string& Masks);
  bool RemoteFileExists(const std::string& FileName);
  // Names and 64-bit sizes from one folder search, paired by position.
  std::vector<plat::FileEntry> LocalCandidateFiles(const std::string& Masks);

  // --- retries (ZELTRetry.cpp) ---
  // Runs `step` (one file's transfer or a listing); when it fails from a lost line
  // or a transient reply and the job still has retries left, logs the retry,
  // leaves the server, pauses, logs in again once, returns to both folders and runs
  // `step` again. The last failure is raised on.
  void WithRetries(const std::string& what, const std::function<void()>& step);
  // Whether the user asked the window to close (the job then tries nothing again).
  bool CloseRequested() const { return CloseRequested_; }

  // --- transfers (ZELTTransfers.cpp) ---
  bool PrepareDirs();
  void RestoreDir();
  bool DownloadFiles();
  bool UploadFiles();
  // Resume: a download into a hidden partial file that a later try continues with
  // "REST" while the server's size and time stay the same (ZELTResume.cpp). A
  // file without a size from "SIZE" or without a server time ("MDTM") is fetched
  // whole: no part of it could be judged.
  void RetrieveResumable(const std::string& name, const TmsExpectedSize& expected);
  // Resume: removes kept partial files whose remote file is gone (or whose record
  // is garbled), by the listing just taken.
  void DropStaleResumeFiles();
  // One file's upload with its retries: under its own name, or (Atomic) under one
  // temporary name for all its tries, renamed once whole (ZELTAtomic.cpp).
  void StoreFile(const plat::FileEntry& f);
  // Without Atomic: the upload under the file's own name; after a failed try that
  // may have left a part there, that part is removed unless the name was listed
  // before the upload (ZELTPartialUpload.cpp).
  void StoreUnderOwnName(const plat::FileEntry& f);
  // Whether the upload loop's listing may hold the name (any kind, any letter
  // case; a name with a leading dot always, as listings may hide it).
  bool NameStoodBefore(const std::string& name) const;
  // Removes what a failed upload left under `name`; false when that failed.
  bool DropPartialUpload(const std::string& name);
  // One login and the remote folder again after a lost session, only to remove a
  // partial upload; the upload's cause stays the one shown.
  bool LogInToDropPartial();
  // After the upload of `name` was given up: its partial file removed (through
  // LogInToDropPartial when the session was lost), else the person told.
  void DropPartialAtEnd(const std::string& name);
  // The removal through the job's own session: notes to the trace, notices to the
  // person (DropPartialOn, DropPartialAtEndOn).
  TZELTPartialRemoval PartialRemoval();

  // --- digests (key Verify, ZELTVerify.cpp) ---
  // A whole download under its name: with Verify into a hidden temporary file that
  // takes the name only once its bytes match the server's digest (or the server
  // offers none); without Verify the session's own download into a file.
  void RetrieveWhole(const std::string& name, const TmsExpectedSize& expected);
  // The dry run's line on the digest the server offers.
  void PlanDigest();

  // --- times and Newer (ZELTTimes.cpp, ZELTNewer.cpp) ---
  // A remote file's last-modified time, asked once per file ("MDTM").
  struct TRemoteTime {
    bool asked = false;
    bool known = false;
    std::int64_t seconds = 0;
  };
  // The server's time of `name` unless `time` has it already: the listing's exact
  // UTC time of entry `at` (an MLSD "modify" fact) when it has one, else "MDTM".
  void AskRemoteTime(int at, const std::string& name, TRemoteTime& time);
  // KeepTime after a download judged whole: the local file `path` takes the
  // server's time (a time the server did not give, or a refusal of the local file
  // system, is traced and leaves the file as it is).
  void KeepRemoteTime(const std::string& path, const TRemoteTime& time);
  // KeepTime after an upload judged whole: "MFMT" with the local file's time when
  // the server's features list it; otherwise nothing (traced once per job).
  void KeepLocalTime(const std::string& name);
  // Newer, for a file that exists on both sides: whether it goes again; when not,
  // `why` says why for the plan and the report. The server's time, when asked, is
  // left in `time` for KeepTime.
  bool DownloadAgain(int at, const std::string& name, TRemoteTime& time, std::string& why);
  bool UploadAgain(const plat::FileEntry& f, std::string& why);
  // The listing's size of entry `at` where it is a byte count (for FTP: Unix, DOS
  // and MLSD listings), else -1.
  std::int64_t ListedBytes(int at) const;

  // --- dry run (ZELTPlan.cpp): key DryRun names the plan file ---
  // Reads key DryRun of the file the job will read, before the log files are set
  // up: a dry run leaves the activity log and the error file alone.
  void PeekDryRun(const std::string& ConfigFile);
  bool DryRun() const { return !Config.DryRun.empty(); }
  // One line of the plan: what would happen to `name`, and a detail.
  void Plan(const std::string& what, const std::string& name, const std::string& detail = "");
  // Reports skipped names to the plan in a dry run; empty otherwise.
  TSkipReport PlanSkips();
  // The plan of one file that a dry run would receive / send, with what follows it.
  void PlanReceive(const std::string& name);
  void PlanSend(const plat::FileEntry& f);
  // A marker that a dry run would delete (`what` "delete": only one that exists)
  // or write ("write").
  void PlanMarker(const char* what, const char* marker);

  // --- trace (ZELTTrace.cpp); each does nothing while the trace is off ---
  // Turns the trace on when Config.Trace names a file and writes the job's header;
  // the session made afterwards reports its lines and notes to it. `ConfigPath`
  // is the INI file that was read.
  void StartTrace(const std::string& ConfigPath);
  // For catch handlers only: writes the class and message of the error being
  // handled, and the step that caught it.
  void TraceFailure(const char* Step);
  void TraceNote(const std::string& Text);
  // The job's last line (its result code); the trace is off afterwards.
  void TraceEnd(std::int32_t ResultCode);
  TZELTTrace Trace;

 private:
  // The gauge maximum for the next file (a negative value is refused).
  void SetGaugeMax(std::int64_t size);
  // The listing's size of a plain file of that name, or -1.
  std::int64_t ListedSize(const std::string& FileName);

  // A marker's path: DirLog + its name, resolved from LocalDir_ by text.
  std::string MarkerPath(const char* marker) const;
  // Where the inbox move puts a received file.
  std::string InboxPath(const std::string& name) const;
  // The dry run's plan file, made absolute from the host's working folder.
  std::string PlanFile_;

  std::unique_ptr<plat::StatusWindow> window_;
  // Keys Protocol, Secure and Certificate as read once (LoadConfig, or the first
  // login attempt of a form whose configuration was set without it).
  TZELTSessionKeys Keys_;
  bool KeysRead_ = false;
  void ReadKeysOnce();
  // The session of the job's protocol (its client a component of the form), made
  // at the first login attempt with the window's and the trace's hooks, and what
  // the steps talk to (Job_->Session()).
  std::unique_ptr<TZELTJobSession> Job_;
  TmsRemoteSession* Session_ = nullptr;
  void MakeSession();
  // The transfers' progress, in bytes of the file under way.
  void ShowProgress(std::int64_t ByteCount);
  // The cause of the last failure, until an error line shows it.
  std::string Cause_;
  void ShowCause();
  // A file's own transfer runs (from its gauge maximum to the end of its data
  // connection): only its progress is a file's progress.
  bool FileMoving_ = false;
  void BeginFileView(std::int64_t size);
  void EndFileView();
  void DataConnectionEnded(const std::string& Address, std::uint16_t Port, bool Passive,
                           std::int64_t ByteCount);
  // When the job began (TickCount64), for the summary.
  std::uint64_t StartMs_ = 0;
  // The last failed TryLogin met a failure that may pass.
  bool LoginMayPass_ = false;
  // For TryLogin's catch handler: whether the error being handled may pass.
  void NoteLoginFailure();
  // `Local` made absolute by its text when the folders were prepared.
  std::string LocalDir_;
  // The one log line that names why a login failed for a bad setting (Protocol,
  // Secure, Certificate) or for TLS has been written.
  bool SecureCauseLogged_ = false;
  void LogSecureCause(const std::string& line);
  // Retries spent by this job (each job has a window of its own).
  std::int32_t RetriesUsed_ = 0;
  bool CloseRequested_ = false;
  // Newer under SY: the local files this job sent (by their local name key); the
  // download never brings the server's copy back over them.
  std::set<std::string> SentThisJob_;
  // KeepTime: the trace has said that the server lists no "MFMT".
  bool NoMfmtTraced_ = false;
  // The report's record of the file under way (an index into Report.files), -1
  // between files; the loops' catch handlers give it the cause.
  int ReportPending_ = -1;
  void ReportFile(const std::string& name, bool upload, std::int64_t bytes, const char* outcome,
                  const std::string& why = std::string());
  void ReportDone(const char* outcome, std::int64_t bytes);
  void ReportMovedTo(const std::string& path);
  void ReportDeleted(const char* where);
  void ReportFileEnd() { ReportPending_ = -1; }
  void ReportFailure();
  // LocalInbox: a received file that could not be moved to `inbox` stays in Local;
  // the person is told (window, standard error, summary), the log stays as it was.
  void KeptInLocal(const std::string& name, const std::string& inbox);
  // A selection that took no file (the summary's "nothing matched").
  void NothingMatched(bool server, const std::string& folder);
  // The plan's addition to a download skipped for Overwrite=0 while DeleteS is on.
  std::string SkipStaysOnServer() const;
  // The one line of LogSecureCause, for the report's login cause.
  std::string SecureCauseLine_;
  // Verify: why files went unverified, each traced once; the person warned once.
  std::set<std::string> UnverifiedTraced_;
  bool UnverifiedWarned_ = false;
  void NoteUnverified(const std::string& why);
  // Ends the session (LeaveSessionOf).
  void LeaveSession(bool connection_lost);
  // One try of the reconnection after a failure, the `retry`-th of the job's own
  // session: leave, pause, log in, folders.
  bool Reconnect(bool connection_lost, std::int32_t retry);
  // Parallel=N (ZELTParallel.cpp): the tasks decided by a loop, moved by up to N
  // sessions; writes each file's lines, report and tallies as it ends. Returns
  // the number of files that went through; raises the first file's failure once
  // every file under way has ended.
  friend class TZELTMainLane;
  std::size_t RunInParallel(std::vector<TZELTFileTask>& tasks);
  // The further sessions start logging in (once a job; RunInParallel starts them
  // when nothing did before).
  void StartLanes();
  // While files move in parallel, the gauge and the view show the whole.
  bool ParallelView_ = false;
  // Files move through RunInParallel (key Parallel given, not in a dry run).
  bool Parallel() const { return ParallelAsked(Config) && !DryRun(); }
  // Cancels the extra sessions' waits (the window's close request).
  std::function<void()> CancelParallel_;
  // The extra sessions, kept from the job's first parallel transfer to its end.
  std::unique_ptr<TZELTLanes, TZELTLanesEnd> Lanes_;
  void ShowParallelView(std::size_t under_way, std::size_t done, std::size_t total,
                        std::int64_t done_bytes);
  // Waits `seconds` while dispatching messages; false when the window's close
  // request ended the wait.
  bool PauseBeforeRetry(std::int32_t seconds);
  // The pause before the retry RetriesUsed_ counts (1 s, doubling up to 30 s).
  bool PauseForRetry();
};

// The window of the running (or the last) job.
extern TMainForm* MainForm;
