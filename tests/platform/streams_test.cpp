// File and memory streams: 64-bit positions, open and create errors, short reads,
// and the whole-buffer helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat_test_util.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "support/expect_raised.h"

namespace {

using plattest::TempDir;

TEST(FileStream, OpenAndCreateErrorsNameTheFile) {
  TempDir dir;
  const std::string missing = dir.File("missing.bin");
  qftest::ExpectRaised<EFOpenError>(
      [&] { TFileStream s(missing, fmOpenRead | fmShareDenyWrite); },
      [&](const EFOpenError& e) {
        EXPECT_EQ(e.Message, "Cannot open file " + missing);
      }, "opened a missing file");
  const std::string bad = dir.File("no-folder/new.bin");
  qftest::ExpectRaised<EFCreateError>(
      [&] { TFileStream s(bad, fmCreate); },
      [&](const EFCreateError& e) {
        EXPECT_EQ(e.Message, "Cannot create file " + bad);
      }, "created a file in a missing folder");
  EXPECT_THROW(TFileStream(dir.Path().string(), fmOpenRead), EFOpenError);  // a folder
}

TEST(FileStream, WriteReadSeekAndClose) {
  TempDir dir;
  const std::string name = dir.File("data.bin");
  {
    TFileStream s(name, fmCreate);
    s.WriteBuffer("hello world", 11);
    EXPECT_EQ(s.Position(), 11);
    EXPECT_EQ(s.Size(), 11);
    EXPECT_EQ(s.Seek(-5, TSeekOrigin::soEnd), 6);
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 16), 5);  // a short count at the end
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(s.Read(buf, 16), 0);
    EXPECT_TRUE(s.Close());
    EXPECT_TRUE(s.Close());  // closing twice is harmless
  }
  {
    TFileStream s(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(s.Size(), 11);
    char buf[11];
    s.ReadBuffer(buf, 11);
    EXPECT_EQ(std::string(buf, 11), "hello world");
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
    EXPECT_EQ(s.Write("x", 1), 0);  // opened for reading only
    EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  }
  {
    TFileStream s(name, fmCreate);  // an existing file is emptied
    EXPECT_EQ(s.Size(), 0);
  }
}

TEST(FileStream, PositionsBeyondFourGigabytes) {
  TempDir dir;
  const std::string name = dir.File("big.bin");
  const std::int64_t far = (std::int64_t{5} << 30) + 123;  // 5 GiB + 123
  {
    TFileStream s(name, fmCreate);
    EXPECT_EQ(s.Seek(far, TSeekOrigin::soBeginning), far);
    s.WriteBuffer("Z", 1);
    EXPECT_EQ(s.Size(), far + 1);
    ASSERT_TRUE(s.Close());
  }
  TFileStream s(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(s.Size(), far + 1);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), far);
  char c = 0;
  s.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'Z');
  EXPECT_EQ(s.Position(), far + 1);
  EXPECT_EQ(s.Seek(-far, TSeekOrigin::soCurrent), 1);
}

// Position and Size are kept by the stream rather than asked of the system each
// time: they must follow every Read, Write and Seek, a write past the end, and a
// file that another writer grows while it is read.
TEST(FileStream, KeptPositionAndSizeFollowTheFile) {
  TempDir dir;
  const std::string name = dir.File("kept.bin");
  {
    TFileStream s(name, fmCreate);
    s.WriteBuffer("0123456789", 10);
    EXPECT_EQ(s.Seek(100, TSeekOrigin::soBeginning), 100);
    s.WriteBuffer("E", 1);  // past the end: the file grows
    EXPECT_EQ(s.Position(), 101);
    EXPECT_EQ(s.Size(), 101);
    EXPECT_EQ(s.Seek(4, TSeekOrigin::soBeginning), 4);
    char two[2] = {};
    EXPECT_EQ(s.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "45");
    EXPECT_EQ(s.Position(), 6);
    s.WriteBuffer("xy", 2);  // inside the file: the size stays
    EXPECT_EQ(s.Position(), 8);
    EXPECT_EQ(s.Size(), 101);
    EXPECT_EQ(s.Seek(-3, TSeekOrigin::soCurrent), 5);
    EXPECT_EQ(s.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "5x");
    ASSERT_TRUE(s.Close());
  }
  TFileStream reader(name, fmOpenRead);
  EXPECT_EQ(reader.Size(), 101);
  std::vector<char> buf(200);
  EXPECT_EQ(reader.Read(buf.data(), 50), 50);
  EXPECT_EQ(reader.Position(), 50);
  {
    TFileStream writer(name, 1 /* write */);
    EXPECT_EQ(writer.Seek(0, TSeekOrigin::soEnd), 101);
    writer.WriteBuffer("tail", 4);
    ASSERT_TRUE(writer.Close());
  }
  // The short read at the new end: position and size agree with the file again.
  EXPECT_EQ(reader.Read(buf.data(), 200), 55);
  EXPECT_EQ(std::string(buf.data() + 51, 4), "tail");
  EXPECT_EQ(reader.Position(), 105);
  EXPECT_EQ(reader.Size(), 105);
}

#if defined(_WIN32)
TEST(FileStream, ShareDenyWriteLetsOthersReadButNotWrite) {
  TempDir dir;
  const std::string name = dir.File("shared.bin");
  plattest::WriteFile(name, "abc");
  TFileStream reader(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_NO_THROW(TFileStream(name, fmOpenRead | fmShareDenyWrite));
  EXPECT_THROW(TFileStream(name, 2 /* read-write */), EFOpenError);
}
#endif

#if !defined(_WIN32)
TEST(FileStream, FullDiskIsReportedByWriteAndClose) {
  // /dev/full takes no data: a short count, and Close tells that data was lost.
  TFileStream s("/dev/full", 1 /* write */);
  EXPECT_EQ(s.Write("abc", 3), 0);
  EXPECT_THROW(s.WriteBuffer("abc", 3), EWriteError);
  EXPECT_FALSE(s.Close());
}
#endif

TEST(MemoryStream, ReadWriteSeek) {
  TMemoryStream m;
  EXPECT_EQ(m.Size(), 0);
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.Position(), 6);
  m.SetPosition(2);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(m.Seek(-1, TSeekOrigin::soCurrent), 5);
  EXPECT_EQ(m.Seek(10, TSeekOrigin::soBeginning), 10);
  m.WriteBuffer("z", 1);  // past the end: the gap is zeros
  ASSERT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Data()[7], '\0');
  EXPECT_EQ(m.Data()[10], 'z');
  EXPECT_EQ(m.Seek(-20, TSeekOrigin::soEnd), -1);  // before the start: refused
  EXPECT_EQ(m.Position(), 11);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

}  // namespace
