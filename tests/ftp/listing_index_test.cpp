// The listing's index by name (IndexOfFile): which entry a name finds, and that the
// index follows the list's changes.
#include <gtest/gtest.h>

#include <string>

#include "ftp/msFtpCls.h"
#include "ftp/msFtpListing.h"

namespace {

std::string Line(char kind, const std::string& name, int size) {
  return std::string(1, kind) + "rw-r--r--   1 ftp ftp " + std::to_string(size) +
         " Jan 01 12:00 " + name + "\r\n";
}

TEST(ListingIndex, FindsTheFirstPlainFileOfExactlyThatName) {
  const std::string text = Line('-', "a.txt", 1) + Line('d', "sub", 0) + Line('-', "A.TXT", 2) +
                           Line('-', "a.txt", 3) + Line('-', "two  blanks.txt", 4) +
                           Line('l', "link -> a.txt", 0) + Line('d', "twin", 0) +
                           Line('-', "twin", 5);
  TmsFTPDirList list;
  ParseDirListText(text.data(), text.size(), list);
  struct Case {
    const char* name;
    int index;
  };
  const Case cases[] = {
      {"a.txt", 0},       // the first of two entries of that name
      {"A.TXT", 2},       // letter case counts
      {"a.TXT", -1},
      {"sub", -1},        // folders are no files
      {"link", -1},       // nor links, under either part of their name
      {"link -> a.txt", -1},
      {"twin", 7},        // a file beside a folder of the same name
      {"two  blanks.txt", 4},  // blanks inside are part of the name
      {"two blanks.txt", -1},
      {"", -1},
      {"missing", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(list.IndexOfFile(c.name), c.index) << '"' << c.name << '"';
}

TEST(ListingIndex, FollowsAddClearAndTakeEntriesFrom) {
  TmsFTPDirList list;
  EXPECT_EQ(list.IndexOfFile("x"), -1);
  list.AddValues(etFile, "x", 1, 0, "");
  EXPECT_EQ(list.IndexOfFile("x"), 0);
  list.AddValues(etFile, "y", 2, 0, "");  // added after the index was made
  EXPECT_EQ(list.IndexOfFile("y"), 1);
  auto* e = new TmsFTPDirEntry;
  e->EntryType = etFile;
  e->Name = "z";
  list.Add(e);
  EXPECT_EQ(list.IndexOfFile("z"), 2);

  TmsFTPDirList other;
  other.AddValues(etFile, "w", 3, 0, "");
  EXPECT_EQ(other.IndexOfFile("w"), 0);
  list.TakeEntriesFrom(other);
  EXPECT_EQ(list.IndexOfFile("w"), 0);
  EXPECT_EQ(list.IndexOfFile("x"), -1);
  EXPECT_EQ(other.IndexOfFile("w"), -1);
  list.Clear();
  EXPECT_EQ(list.IndexOfFile("w"), -1);
}

// Many names with long common parts: every one found at its place, none that is
// not there.
TEST(ListingIndex, EveryNameOfALargeListingIsFoundAtItsPlace) {
  TmsFTPDirList list;
  constexpr int kEntries = 200000;
  for (int i = 0; i < kEntries; ++i)
    list.AddValues(i % 10 == 9 ? etDirectory : etFile, "ffffffff" + std::to_string(i) + ".dat",
                   i, 0, "");
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "ffffffff" + std::to_string(i) + ".dat";
    const int want = i % 10 == 9 ? -1 : i;
    if (list.IndexOfFile(name) != want) {
      ADD_FAILURE() << name << " gives " << list.IndexOfFile(name);
      break;
    }
  }
  EXPECT_EQ(list.IndexOfFile("ffffffff" + std::to_string(kEntries) + ".dat"), -1);
  EXPECT_EQ(list.SizeAt(list.IndexOfFile("ffffffff12345.dat")), 12345);
}

}  // namespace
