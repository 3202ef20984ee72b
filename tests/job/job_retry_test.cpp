// The job's retries driven through the window's methods against the scripted FTP
// peer: the window's close request during the pause before a retry ends the step
// at once, without another login.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ftp/msFTP.h"
#include "job/ZELTunit.h"
#include "job_test_util.h"
#include "net/WinsockStartup.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "support/scripted_ftp_peer.h"

namespace fs = std::filesystem;

namespace {

class JobRetry : public ::testing::Test {
 protected:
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
    Config.Retries = 3;
    form_ = std::make_unique<TMainForm>(nullptr);
  }
  void TearDown() override {
    form_.reset();
    plat::SetCurrentDir(start_dir_);
    Config = TZELTConfig();
  }

  qftest::ScriptedFtpPeer peer_;
  jobtest::TempDir root_{"jobretry"};
  fs::path local_;
  std::string start_dir_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(JobRetry, CloseRequestDuringThePauseEndsTheStepWithoutAnotherLogin) {
  peer_.files["a.bin"] = std::string(1000, 'a');
  peer_.listing = "-rw-r--r--   1 ftp      ftp      1000 Jan 01 12:00 a.bin\r\n";
  peer_.Script("RETR", {"426 Connection closed; transfer aborted."});
  ASSERT_TRUE(form_->TryLogin());
  ASSERT_TRUE(form_->PrepareDirs());
  // The user closes the window as soon as the retry is announced, that is while
  // the job pauses before it.
  bool closed = false;
  const plat::WindowHandle wnd = plat::AllocateHWnd(
      [&](plat::WindowHandle w, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        if (msg != plat::WM_TIMER) return plat::DefWindowProc(w, msg, wp, lp);
        const std::vector<std::string> lines = form_->Memo1->Lines();
        const bool announced =
            std::find(lines.begin(), lines.end(), "Nuovo tentativo 1 di 3 - a.bin") != lines.end();
        if (announced && !closed) {
          closed = true;
          bool can_close = false;
          form_->FormCloseQuery(form_.get(), can_close);
        }
        return plat::LResult(0);
      });
  ASSERT_NE(wnd, 0u);
  ASSERT_TRUE(plat::SetTimer(wnd, 1, 50));
  EXPECT_FALSE(form_->DownloadFiles());
  plat::DeallocateHWnd(wnd);
  form_->RestoreDir();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(form_->CloseRequested());
  EXPECT_EQ(peer_.Connections(), 1);
  const std::vector<std::string> lines = form_->Memo1->Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Nuovo tentativo", 0) == 0; }),
            1);
  EXPECT_FALSE(jobtest::Exists(local_ / "a.bin"));
  // The next step of the job does not try again either.
  EXPECT_FALSE(form_->UploadFiles());
  EXPECT_EQ(peer_.Connections(), 1);
}

}  // namespace
