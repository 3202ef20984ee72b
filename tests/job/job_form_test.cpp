// The job's window methods driven directly against the scripted FTP peer: the
// gauge during a transfer, a close request in the middle of a download, the
// existence test of the upload and the kinds of listing entries that count.
#include <gtest/gtest.h>

#include <string>

#include "ftp/msFTP.h"
#include "job/ZELTunit.h"
#include "job_test_util.h"
#include "net/WinsockStartup.h"
#include "platform/files.h"
#include "platform/gauge.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "support/scripted_ftp_peer.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::TempDir;
using jobtest::WriteFile;
namespace fs = std::filesystem;

namespace {

// Builds one Unix-style listing line. The kind is only the leading type character, so Line("d",
// "c.txt", 0) starts with "drw-r--r--" and marks a folder, while "-" marks a plain file.
std::string Line(const char* kind, const std::string& name, std::size_t size) {
  return std::string(kind) + "rw-r--r--   1 ftp      ftp      " + std::to_string(size) +
         " Jan 01 12:00 " + name + "\r\n";
}

class JobForm : public ::testing::Test {
 protected:
  // Runs before any fixture object exists. SetUp would be too late, because peer_ is a member and
  // is constructed before SetUp is called.
  static void SetUpTestSuite() { StartWinsock(); }

  void SetUp() override {
    start_dir_ = plat::GetCurrentDir();
    local_ = root_.path() / "local";
    fs::create_directory(local_);
    Config = TZELTConfig();
    Config.Server = "127.0.0.1:" + std::to_string(peer_.Port());
    Config.User = "joe";
    Config.Pwd = "pw";
    Config.Passive = true;
    Config.Remote = "/in";
    Config.Local = local_.string();
    Config.DirLog = root_.slash();
    form_ = std::make_unique<TMainForm>(nullptr);
  }
  void TearDown() override {
    form_.reset();
    plat::SetCurrentDir(start_dir_);
    Config = TZELTConfig();
  }
  void Connect() {
    ASSERT_TRUE(form_->TryLogin());
    ASSERT_TRUE(form_->PrepareDirs());
  }

  qftest::ScriptedFtpPeer peer_;
  TempDir root_{"jobform"};
  fs::path local_;
  std::string start_dir_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(JobForm, TransferProgressReachesTheGauge) {
  peer_.files["a.bin"] = std::string(70000, 'a');
  peer_.listing = Line("-", "a.bin", 70000);
  Connect();
  EXPECT_TRUE(form_->DownloadFiles());
  form_->RestoreDir();
  EXPECT_EQ(plat::GetCurrentDir(), start_dir_);
  EXPECT_EQ(form_->Gauge1->MaxValue(), 70000);
  EXPECT_EQ(form_->Gauge1->Progress(), 70000);
  EXPECT_EQ(form_->Gauge1->PercentDone(), 100);
  EXPECT_EQ(ReadFile(local_ / "a.bin"), peer_.files["a.bin"]);
}

TEST_F(JobForm, CloseRequestDuringADownloadFailsIt) {
  peer_.files["slow.bin"] = std::string(1000, 's');
  peer_.listing = Line("-", "slow.bin", 1000);
  qftest::Reply slow("150 Opening");
  // The data is held back for 3000 ms and the timer below fires after 500 ms, so the close request
  // arrives while the download is still waiting.
  slow.data.delay_ms = 3000;
  peer_.Script("RETR", {slow});
  Connect();
  // The user closes the window while the job waits for the data.
  const plat::WindowHandle wnd =
      plat::AllocateHWnd([this](plat::WindowHandle w, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        if (msg == plat::WM_TIMER) {
          // A timer repeats until killed; stopping it first makes the close request happen once.
          plat::KillTimer(w, 1);
          bool can_close = false;
          form_->FormCloseQuery(form_.get(), can_close);
          EXPECT_TRUE(can_close);
          return plat::LResult(0);
        }
        return plat::DefWindowProc(w, msg, wp, lp);
      });
  ASSERT_NE(wnd, 0u);
  ASSERT_TRUE(plat::SetTimer(wnd, 1, 500));
  // The timer message is handled only if the download dispatches window messages while it waits,
  // so this call also depends on that.
  EXPECT_FALSE(form_->DownloadFiles());
  plat::DeallocateHWnd(wnd);
  form_->RestoreDir();
  EXPECT_FALSE(Exists(root_.path() / "ZELT3END.LOG"));
  EXPECT_FALSE(Exists(root_.path() / "ZELT3OK.LOG"));
  // The control connection is gone: the next command of the job fails too.
  EXPECT_FALSE(form_->UploadFiles());
}

TEST_F(JobForm, UploadSkipsOnlyNamesListedExactly) {
  WriteFile(local_ / "a.txt", "a");
  WriteFile(local_ / "b.txt", "b");
  WriteFile(local_ / "c.txt", "c");
  // "B.TXT" differs in case, "c.txt" is a folder there: both are sent.
  peer_.listing = Line("-", "a.txt", 1) + Line("-", "B.TXT", 1) + Line("d", "c.txt", 0);
  Connect();
  EXPECT_FALSE(form_->RemoteFileExists("a.txt"));  // no listing taken yet
  EXPECT_TRUE(form_->UploadFiles());
  // Answered from the listing the upload took, which is why the count below stays at one.
  EXPECT_TRUE(form_->RemoteFileExists("a.txt"));
  EXPECT_FALSE(form_->RemoteFileExists("A.txt"));
  EXPECT_FALSE(form_->RemoteFileExists("c.txt"));
  // The local a.txt holds "a", so an empty result shows that nothing was sent for it.
  EXPECT_EQ(peer_.Received("a.txt"), "");
  EXPECT_EQ(peer_.Received("b.txt"), "b");
  EXPECT_EQ(peer_.Received("c.txt"), "c");
  int lists = 0;
  for (const std::string& v : peer_.Verbs()) lists += v == "LIST";
  EXPECT_EQ(lists, 1);  // one listing serves the whole loop
}

TEST_F(JobForm, OnlyPlainFilesOfTheListingAreRemoteCandidates) {
  peer_.listing = Line("-", "f.txt", 3) + Line("d", "dir.txt", 0) +
                  "lrwxrwxrwx   1 ftp      ftp      5 Jan 01 12:00 l.txt -> f.txt\r\n" +
                  "this line is no listing line\r\n";
  Connect();
  EXPECT_EQ(form_->RemoteCandidates("*"), TStringList{"f.txt"});
  // A mask that matches nothing gives an empty list, whereas a malformed one throws.
  EXPECT_EQ(form_->RemoteCandidates("x*"), TStringList{});
  EXPECT_THROW(form_->RemoteCandidates("[bad"), EMaskException);
}

TEST_F(JobForm, FailedPreparationLeavesTheWorkingFolderAndTheMarkers) {
  // A marker left by an earlier run, which may disappear only once preparation succeeds.
  WriteFile(root_.path() / "ZELT3OK.LOG", "earlier");
  ASSERT_TRUE(form_->TryLogin());
  Config.Local = (root_.path() / "missing").string();
  EXPECT_FALSE(form_->PrepareDirs());
  EXPECT_EQ(plat::GetCurrentDir(), start_dir_);
  EXPECT_TRUE(Exists(root_.path() / "ZELT3OK.LOG"));
  Config.Local = local_.string();
  // One refusal is scripted: it fails the next PrepareDirs, and the call after that succeeds.
  peer_.Script("CWD", {"550 No"});
  EXPECT_FALSE(form_->PrepareDirs());
  EXPECT_EQ(plat::GetCurrentDir(), start_dir_);
  EXPECT_TRUE(form_->PrepareDirs());
  EXPECT_FALSE(Exists(root_.path() / "ZELT3OK.LOG"));
  // Compares the folders themselves rather than their spelling, so a symbolic link in the
  // temporary path does not matter.
  EXPECT_TRUE(fs::equivalent(fs::path(plat::GetCurrentDir()), local_));
  form_->RestoreDir();
  EXPECT_EQ(plat::GetCurrentDir(), start_dir_);
}

}  // namespace
