// The one harness of whole-job tests: writes the job's INI, runs the job, and
// reads what it left -- the result code, the activity log and the error file that
// lie beside the test program (as beside any host), the job's folders and the
// scripted FTP peer's files and commands.
//
// The job runs through RunFTP of the built library loaded beside the program, as a
// host runs it; a test program that links the job itself (and compiles the
// export in) runs it in this process instead with UseJobEntry(&RunFTP), and may
// then reach the job's test hooks (a retry clock of its own).
//
// After a run the no-loss checks tell whether data was lost: every file that
// existed on either side before the job still exists in full somewhere (local
// folder, inbox or server), the local folder and the inbox hold no incomplete or
// left-over file, and nothing changed outside the job's folders.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../job/job_test_util.h"
#include "QuorinFTP.h"
#include "scripted_ftp_peer.h"

namespace qftest {

namespace fs = std::filesystem;

// Unix listing line of a plain file.
std::string FileLine(const std::string& name, std::size_t size);
// `n` bytes that differ from file to file (`seed`) and from position to position.
std::string Content(std::size_t n, int seed);
// The error line a result code comes with ("<none>" for 0).
std::string ErrorLineOf(int code);
// The arguments of every command `verb` the peer received, in order.
std::vector<std::string> ArgumentsOf(ScriptedFtpPeer& peer, const std::string& verb);

class WholeJob : public ::testing::Test {
 public:
  // The entry point the jobs of this program run through, instead of the library's
  // RunFTP beside the program (a program that compiles the export in).
  static void UseJobEntry(QuorinRunFTPProc entry);

 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // An INI of section ZELT with these keys, the local folder and the log folder
  // of this test, and `extra` key lines.
  std::string IniFor(const std::string& server, const std::string& user, const std::string& pwd,
                     bool passive, const std::string& remote, const std::string& op,
                     const std::string& extra) const;
  // The INI of a job against the peer, every file (Mask=*); `extra` holds more key
  // lines. DeleteS, DeleteC, LocalInbox and Overwrite are on unless `extra` sets them.
  std::string Ini(const std::string& op, bool passive, const std::string& extra = "") const;
  // The INI of a job against the peer (passive) with only `extra` beside the
  // server's keys: no mask, no deletes, no inbox.
  std::string PlainIni(const std::string& op, const std::string& extra = "") const;

  // Writes the INI as job.ini, notes what both sides and the folders outside hold
  // (for the checks after the run) and runs the job; the wall time is kept in
  // `seconds_`.
  int Run(const std::string& ini_body);
  // Runs the job of an INI file that is already there (or not).
  int RunPath(const std::string& path);
  // Writes the INI as job.ini and notes what both sides and the folders outside
  // hold (Run does it itself); returns the INI's path.
  std::string PrepareRun(const std::string& ini_body);

  // Local files (up*.bin) and remote files (dn*.bin, listed) for a job.
  void SeedLocal(int count, std::size_t size);
  void SeedRemote(int count, std::size_t size);

  // The no-loss checks described above.
  void CheckNothingLost();
  // Every original file moved across in full: sources deleted (DeleteS/DeleteC),
  // received files in the inbox, sent files on the server.
  void CheckAllMoved(bool uploads, bool downloads);
  // Nothing outside the local folder, the inbox and the marker files changed.
  void CheckNothingOutside();

  // The messages of the activity log, stamps cut off; a line without its CR LF
  // fails the test. Unstamped lines are kept as they are.
  std::vector<std::string> Messages();
  // The same, and every line must carry its stamp.
  std::vector<std::string> StampedMessages();
  // The message of the error file's one line ("<none>" without the file).
  std::string ErrorFileMessage();
  // The lines of a trace file, each ended by CR LF: a job's "==== " line as it
  // is, any other after its time of day with its kind mark kept ("> USER joe",
  // "< 230 Ok", "! Step: Class: message"); a line of no known form fails the test.
  static std::vector<std::string> TraceLines(const std::string& path);
  // Whether the marker file `name` lies under DirLog.
  bool Marker(const char* name) const;
  // The names of every entry in a folder (hidden ones too).
  static std::vector<std::string> Names(const fs::path& dir);

  static QuorinRunFTPProc run_;
  ScriptedFtpPeer peer_;
  jobtest::TempDir root_{"job"};
  fs::path local_, inbox_, sibling_;
  std::string log_path_, err_path_, start_dir_;
  std::map<std::string, std::string> local_orig_, remote_orig_;
  std::map<std::string, std::string> outside_before_;
  double seconds_ = 0;

 private:
  std::vector<std::string> LogMessages(bool stamps_required);
};

}  // namespace qftest
