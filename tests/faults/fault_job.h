// Whole jobs under faults: the built library is loaded beside the test program and
// its RunFTP runs against the scripted FTP peer on loopback. After every run the
// fixture checks that no data was lost: every file that existed on either side
// before the job still exists in full somewhere (local folder, inbox or server),
// the local folder and the inbox hold no incomplete or left-over file, and nothing
// changed outside the job's folders.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "QuorinFTP.h"
#include "job_test_util.h"
#include "support/scripted_ftp_peer.h"

namespace faults {

namespace fs = std::filesystem;

// Unix listing line of a plain file.
std::string FileLine(const std::string& name, std::size_t size);
// `n` bytes that differ from file to file (`seed`) and from position to position.
std::string Content(std::size_t n, int seed);

// The error line a result code comes with ("<none>" for 0).
std::string ErrorLineOf(int code);

class FaultJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The INI of a job against the peer; `extra` holds more key lines. DeleteS,
  // DeleteC, LocalInbox and Overwrite are on unless `extra` sets them.
  std::string Ini(const std::string& op, bool passive, const std::string& extra = "");
  // Runs the job; the wall time is kept in `seconds_`.
  int Run(const std::string& ini_body);
  // Writes the INI as job.ini and notes what both sides and the folders outside
  // hold, for the checks after a run (Run does it itself).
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

  std::vector<std::string> Messages();
  std::string ErrorFileMessage();
  // The names of every entry in a folder (hidden ones too).
  static std::vector<std::string> Names(const fs::path& dir);

  static QuorinRunFTPProc run_;
  qftest::ScriptedFtpPeer peer_;
  jobtest::TempDir root_{"faults"};
  fs::path local_, inbox_, sibling_;
  std::string log_path_, err_path_, start_dir_;
  std::map<std::string, std::string> local_orig_, remote_orig_;
  std::map<std::string, std::string> outside_before_;
  double seconds_ = 0;
};

// The arguments of every command `verb` the peer received, in order.
std::vector<std::string> ArgumentsOf(qftest::ScriptedFtpPeer& peer, const std::string& verb);

}  // namespace faults
