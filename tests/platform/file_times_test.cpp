// A file's last-write time in whole UTC seconds: read, set, and kept apart from the
// local time zone.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>

#include "plat_test_util.h"
#include "platform/file_times.h"
#include "platform/files.h"
#include "platform/name_encoding.h"

namespace {

using plattest::TempDir;
using plattest::WriteFile;

TEST(FileTimes, SetTimesReadBackToTheSecond) {
  TempDir dir;
  const std::string f = dir.File("a.dat");
  WriteFile(f, "bytes");
  for (std::int64_t t : {1700000000LL, 0LL, 946684799LL, 4102444800LL /* 2100 */}) {
    ASSERT_TRUE(plat::SetFileTimeUtc(f, t)) << t;
    std::int64_t back = -7;
    ASSERT_TRUE(plat::GetFileTimeUtc(f, back));
    EXPECT_EQ(back, t);
  }
  // The bytes stay, and a file just written has about the clock's time.
  WriteFile(f, "other bytes");
  std::int64_t now = 0;
  ASSERT_TRUE(plat::GetFileTimeUtc(f, now));
  const std::int64_t clock = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(now, clock + 1);
  EXPECT_GE(now, clock - 300);
}

TEST(FileTimes, OnlyPlainFilesThatExist) {
  TempDir dir;
  std::int64_t t = 0;
  EXPECT_FALSE(plat::GetFileTimeUtc(dir.File("missing"), t));
  EXPECT_FALSE(plat::SetFileTimeUtc(dir.File("missing"), 1700000000));
  EXPECT_FALSE(plat::GetFileTimeUtc(dir.File(""), t));
  EXPECT_FALSE(plat::SetFileTimeUtc(dir.File(""), 1700000000));
  EXPECT_FALSE(plat::GetFileTimeUtc("", t));
  // A hidden file (the job's temporary files) takes a time like any other.
  const std::string hidden = dir.File(".hidden.tmp");
  WriteFile(hidden, "x");
  ASSERT_TRUE(plat::MarkHidden(hidden));
  EXPECT_TRUE(plat::SetFileTimeUtc(hidden, 1600000000));
  EXPECT_TRUE(plat::GetFileTimeUtc(hidden, t));
  EXPECT_EQ(t, 1600000000);
}

// With UTF-8 file names a name beyond the ANSI code page takes its time too.
TEST(FileTimes, Utf8NamesBeyondTheCodePage) {
  TempDir dir;
  const std::string greek = "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.txt";
  std::filesystem::path p = dir.Path() / std::filesystem::u8path(greek);
  { std::ofstream(p, std::ios::binary) << "x"; }
  plat::SetUtf8FileNames(true);
  const std::string name = dir.Path().u8string() + plat::PathDelimiter() + greek;
  std::int64_t t = 0;
  const bool set = plat::SetFileTimeUtc(name, 1500000000);
  const bool got = plat::GetFileTimeUtc(name, t);
  plat::SetUtf8FileNames(false);
  EXPECT_TRUE(set);
  EXPECT_TRUE(got);
  EXPECT_EQ(t, 1500000000);
}

}  // namespace
