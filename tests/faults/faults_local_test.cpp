// Local faults during a whole job: the disk fills while a file is received, and a
// local file cannot be read when its turn to be sent comes.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fault_job.h"
#include "fault_os.h"
#include "platform/files.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;

namespace faults {
namespace {

// Native: the process may write files of at most 256 KiB while the job runs, so
// the 1 MiB file cannot be written in full. A file of the same name that lay there
// before stays as it was, the server keeps its file (DeleteS is on), and no
// partial or temporary file is left behind. The small file before it arrives.
TEST_F(FaultJob, FullDiskWhileReceivingKeepsBothSidesWhole) {
#if defined(_WIN32)
  GTEST_SKIP() << "no file-size limit on Windows";
#endif
  peer_.files["a_small.bin"] = Content(1000, 1);
  peer_.files["b_large.bin"] = Content(1 << 20, 2);
  peer_.listing = FileLine("a_small.bin", 1000) + FileLine("b_large.bin", 1 << 20);
  WriteFile(local_ / "b_large.bin", "an older copy");
  fs::remove(inbox_);  // received files stay in the local folder

  int code;
  {
    FileSizeLimit limit(256 * 1024);
    ASSERT_TRUE(limit.Active());
    code = Run(Ini("DL", true));
  }
  EXPECT_EQ(code, 6);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(6));
  EXPECT_EQ(ReadFile(local_ / "b_large.bin"), "an older copy");
  EXPECT_EQ(ReadFile(local_ / "a_small.bin"), Content(1000, 1));
  EXPECT_EQ(peer_.files.count("b_large.bin"), 1u);
  std::vector<std::string> dele;
  for (const auto& c : peer_.Commands())
    if (c.rfind("DELE ", 0) == 0) dele.push_back(c);
  EXPECT_EQ(dele, std::vector<std::string>{"DELE a_small.bin"});
  CheckNothingLost();
  CheckNothingOutside();
  EXPECT_FALSE(Exists(root_.path() / "ZELT3END.LOG"));
}

// How a local file is spoilt once the upload has begun (after the listing of the
// local folder, before its own turn).
enum class Spoil { kRemoved, kUnreadable, kBecameFolder };

struct SpoilRow {
  Spoil spoil;
  const char* name;
};

class SpoiltUpload : public FaultJob, public ::testing::WithParamInterface<SpoilRow> {};

// Three files; while the first is being sent another one is spoilt. The spoilt
// file is never reported as sent: the upload fails (5) at it, what was sent before
// is whole on the server, and no local file is deleted without a whole copy there.
TEST_P(SpoiltUpload, FailsAtTheSpoiltFileAndDeletesOnlyWhatWasSent) {
  const Spoil spoil = GetParam().spoil;
#if defined(_WIN32)
  if (spoil == Spoil::kBecameFolder) GTEST_SKIP() << "Windows cannot open a folder as a file";
#endif
  SeedLocal(3, 50000);
  peer_.listing = FileLine("elsewhere.txt", 5);
  // The first file's final reply comes late, so the spoiling is done before the
  // job moves on to the next file.
  qftest::Reply slow("150 Opening data connection.");
  slow.final_delay_ms = 700;
  peer_.Script("STOR", {slow});

  std::unique_ptr<UnreadableFile> lock;
  std::string victim;
  std::atomic<bool> skipped{false};
  std::thread spoiler([&] {
    if (!peer_.WaitForCommands(1, 10000)) return;
    for (int i = 0; i < 1000; ++i) {
      for (const auto& c : peer_.Commands()) {
        if (c.rfind("STOR ", 0) != 0) continue;
        const std::string first = c.substr(5);
        victim = first == "up1.bin" ? "up2.bin" : "up1.bin";
        const fs::path p = local_ / victim;
        if (spoil == Spoil::kRemoved) {
          fs::remove(p);
        } else if (spoil == Spoil::kBecameFolder) {
          fs::remove(p);
          fs::create_directory(p);
        } else {
          lock.reset(new UnreadableFile(p.string()));
          if (!lock->Held()) skipped = true;
        }
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const int code = Run(Ini("UL", true));
  spoiler.join();
  if (skipped) GTEST_SKIP() << "permissions do not stop this user from reading (root)";
  ASSERT_FALSE(victim.empty()) << "no STOR seen";

  EXPECT_EQ(code, 5);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(5));
  const std::string sent_victim = peer_.Received(victim);
  EXPECT_TRUE(sent_victim.empty()) << "bytes of the spoilt file reached the server";
  // The spoilt file was made so by the test: it is no loss of the job's.
  const std::string victim_bytes = local_orig_[victim];
  local_orig_.erase(victim);
  lock.reset();
  if (spoil == Spoil::kBecameFolder) fs::remove(local_ / victim);
  if (spoil == Spoil::kUnreadable) {
    EXPECT_EQ(ReadFile(local_ / victim), victim_bytes) << "the unreadable file was deleted";
    local_orig_[victim] = victim_bytes;
  }
  peer_.files.erase(victim);  // an empty file that a server made for the refused STOR
  CheckNothingLost();
  CheckNothingOutside();
  EXPECT_FALSE(Exists(root_.path() / "ZELT3END.LOG"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiltUpload,
    ::testing::Values(SpoilRow{Spoil::kRemoved, "Removed"}, SpoilRow{Spoil::kUnreadable, "Unreadable"},
                      SpoilRow{Spoil::kBecameFolder, "BecameFolder"}),
    [](const ::testing::TestParamInfo<SpoilRow>& i) { return std::string(i.param.name); });

#if !defined(_WIN32)
// Native, as root, whom permissions do not stop: the job runs in the host program
// as the user "nobody", for whom one of the three local files (root's, mode 0600)
// cannot be read. That file is never sent nor deleted, the upload fails (5), and
// every file deleted after sending is whole on the server. (Other users meet the
// same case in SpoiltUpload/Unreadable.)
TEST_F(FaultJob, FileTheJobMayNotReadIsNeverSentNorDeleted) {
  if (!RunsAsRoot()) GTEST_SKIP() << "not root: SpoiltUpload/Unreadable covers it";
  jobtest::TempDir bin("faults-host");
  const fs::path here = plat::ExtractFilePath(plat::HostExePath());
  fs::copy_file(here / "quorinftp", bin.path() / "quorinftp");
  fs::copy_file(here / QUORINFTP_LIBRARY_FILE, bin.path() / QUORINFTP_LIBRARY_FILE);
  SeedLocal(3, 30000);
  peer_.listing = FileLine("elsewhere.txt", 5);
  for (const fs::path& p : {bin.path(), root_.path(), local_, inbox_, local_ / "up1.bin",
                            local_ / "up3.bin"})
    ASSERT_TRUE(GiveToNobody(p.string())) << p.string();
  fs::permissions(local_ / "up2.bin", fs::perms::owner_read | fs::perms::owner_write);

  const std::string ini = PrepareRun(Ini("UL", true));
  const int code = RunAsNobody((bin.path() / "quorinftp").string(), ini);

  EXPECT_EQ(code, 5);
  EXPECT_EQ(ReadFile(local_ / "up2.bin"), Content(30000, 2));
  for (const auto& c : peer_.Commands()) EXPECT_NE(c, "STOR up2.bin");
  EXPECT_EQ(peer_.files.count("up2.bin"), 0u);
  const std::string err = ReadFile(bin.path() / "quorinftp.ERR");
  EXPECT_NE(err.find("Errore di trasmissione dati!"), std::string::npos) << err;
  CheckNothingLost();
  CheckNothingOutside();
}
#endif

}  // namespace
}  // namespace faults
