// UTF-8 file names (name_encoding.h): with the setting on, every file service takes
// and gives UTF-8 names, so names beyond the ANSI code page (Greek, CJK) are made,
// found, renamed and removed under their exact names; on Windows bytes that are no
// UTF-8 name no file, and names are told apart by the system's upper case of the
// whole character. Natively names are bytes either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "plat_test_util.h"
#include "platform/files.h"
#include "platform/job_lock.h"
#include "platform/local_names.h"
#include "platform/name_encoding.h"
#include "platform/streams.h"
#include "platform/temp_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kGreek = "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xCE\xB1.txt";
const std::string kCjk = "\xE6\xBC\xA2\xE5\xAD\x97 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.dat";

class Utf8Names : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder's own name is beyond the ANSI code page too.
    folder_ = tmp_.Path() / fs::u8path("\xCE\xBB folder");
    fs::create_directories(folder_);
    plat::SetUtf8FileNames(true);
    dir_ = folder_.u8string();
  }
  void TearDown() override { plat::SetUtf8FileNames(false); }
  std::string In(const std::string& name) const { return dir_ + plat::PathDelimiter() + name; }
  std::vector<std::string> OnDisk() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder_)) out.push_back(e.path().filename().u8string());
    std::sort(out.begin(), out.end());
    return out;
  }
  plattest::TempDir tmp_;
  fs::path folder_;
  std::string dir_;
};

TEST_F(Utf8Names, FilesAreMadeFoundRenamedAndRemovedUnderTheirExactNames) {
  ASSERT_TRUE(plat::WriteText(In(kGreek), "alpha"));
  {
    TFileStream out(In(kCjk), fmCreate);
    out.Write("kanji", 5);
  }
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{kGreek, kCjk}));
  EXPECT_TRUE(plat::FileExists(In(kGreek)));
  std::vector<std::string> listed;
  for (const plat::FileEntry& f : plat::ListPlainFiles(dir_)) listed.push_back(f.name);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, OnDisk());
  plat::FileStamp stamp;
  ASSERT_TRUE(plat::GetFileStamp(In(kCjk), stamp));
  EXPECT_EQ(stamp.size, 5);
  // The working folder by such a name, and names relative to it.
  const std::string saved = plat::GetCurrentDir();
  ASSERT_TRUE(plat::SetCurrentDir(dir_));
  EXPECT_EQ(plat::GetCurrentDir(), plat::ResolvePathByText(dir_, "."));
  EXPECT_TRUE(plat::CanStoreFileName("", kGreek));
  EXPECT_TRUE(plat::MoveFileNoReplace(kGreek, kCjk + ".moved"));
  EXPECT_TRUE(plat::DeleteFile(kCjk));
  ASSERT_TRUE(plat::SetCurrentDir(saved));
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{kCjk + ".moved"}));
  std::string temp;
  auto stream = plat::CreateHiddenTempFile(dir_, temp);
  ASSERT_NE(stream, nullptr);
  stream.reset();
  EXPECT_TRUE(plat::DeleteFile(temp));
}

// The lock of a job file (Lock=1) beside a job whose name is beyond the ANSI code
// page: taken under its exact name, and the holder's note is in it.
TEST_F(Utf8Names, TheLockOfAJobFileIsTakenUnderItsExactName) {
  const std::string name = kGreek + ".lock";
  std::unique_ptr<plat::FileLock> lock;
  std::string text;
  ASSERT_EQ(plat::TryLockFile(In(name), lock, text), plat::FileLockResult::kTaken) << text;
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{name}));
  std::ifstream in(folder_ / fs::u8path(name), std::ios::binary);
  const std::string note((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(note.find("process"), std::string::npos) << note;
  lock.reset();
}

TEST_F(Utf8Names, NamesThatAreNoUtf8AndHowNamesAreToldApart) {
  const std::string bad = "bad\xFF\xFE.txt";
#if defined(_WIN32)
  EXPECT_FALSE(plat::CanStoreFileName(dir_, bad));
  EXPECT_FALSE(plat::WriteText(In(bad), "x"));
  // Letter case of the whole character, not of bytes: "é" and "É" are one name.
  EXPECT_EQ(plat::LocalNameKey("caf\xC3\xA9"), plat::LocalNameKey("CAF\xC3\x89"));
  EXPECT_NE(plat::LocalNameKey("\xCE\xB1"), plat::LocalNameKey("\xCE\xB2"));
  // 255 characters fit a name, whatever their bytes in UTF-8.
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += "\xCE\xB1";
  EXPECT_TRUE(plat::CanStoreFileName("C:\\", longest));
  EXPECT_FALSE(plat::CanStoreFileName("C:\\", longest + "\xCE\xB1"));
  EXPECT_FALSE(plat::CanStoreFileName("", "COM\xC2\xB9.txt"));
#else
  EXPECT_TRUE(plat::CanStoreFileName(dir_, bad));
  EXPECT_TRUE(plat::WriteText(In(bad), "x"));
  EXPECT_NE(plat::LocalNameKey("caf\xC3\xA9"), plat::LocalNameKey("CAF\xC3\x89"));
#endif
  EXPECT_EQ(plat::SystemToUtf8("plain.txt"), "plain.txt");
}

}  // namespace
