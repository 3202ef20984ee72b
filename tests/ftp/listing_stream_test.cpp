// The listing parsed as it arrives: the same entries whatever the pieces, the
// common Unix lines read in one pass with the word rules' results, and the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ftp/msFtpListing.h"
#include "ftp/msftput.h"
#include "listing_clock.h"

namespace {

struct Entry {
  int type;
  std::string name;
  std::int32_t size;
  double date;
  std::string link;
  bool operator==(const Entry& o) const {
    return type == o.type && name == o.name && size == o.size && date == o.date && link == o.link;
  }
};

std::vector<Entry> EntriesOf(const TmsFTPDirList& list) {
  std::vector<Entry> out;
  for (int i = 0; i < list.Count(); ++i) {
    const TmsFTPDirEntry* e = list.Items(i);
    out.push_back({e->EntryType, e->Name, e->Size, e->Date, e->LinkTarget});
  }
  return out;
}

std::vector<Entry> Whole(const std::string& text, TmsServerType type = stAuto) {
  TmsFTPDirList list;
  list.ServerType = type;
  ParseDirListText(text.data(), text.size(), list);
  return EntriesOf(list);
}

class ListingStream : public ListingClockTest {};

// Every cut of the text into two pieces, and one byte at a time, gives the entries
// of the whole text: line ends split between pieces (CR | LF), a NUL, trailing blank
// lines, a recognised HP3000 header.
TEST_F(ListingStream, PiecesGiveTheEntriesOfTheWholeText) {
  const std::vector<std::string> texts = {
      "total 3\r\n-rw-r--r-- 1 o g 12 Jan 15 10:30 a b\r\ndrwxr-xr-x 2 o g 0 Feb 28 2001 d\r\n"
      "lrwxrwxrwx 1 o g 4 Mar 1 09:00 l -> t\r\n  \r\n\r\n",
      "01-15-98  10:30AM       <DIR>          sub\r\n02-01-99  02:05PM   1234 f.txt\n\r \n",
      "ACCOUNT=X  GROUP=Y PATH\nhdr\n\nFILENAME  CODE  ------------LOGICAL RECORD-----------  ----SPACE----\n"
      "AAAA           F  0123456789 0123456789 01234567890123456789012345 FILE1\n",
      "-rw-r--r-- 1 o g 5 Jan 1 1:00 x\rcr\r\rlf\n\nend\0after the NUL\n",
  };
  for (const std::string& text : texts) {
    const std::vector<Entry> whole = Whole(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      TmsFTPDirList list;
      TmsFTPListingParser p(list);
      p.Feed(text.data(), cut);
      p.Feed(text.data() + cut, text.size() - cut);
      p.Finish();
      EXPECT_TRUE(EntriesOf(list) == whole) << "cut at " << cut << " of: " << text;
    }
    TmsFTPDirList list;
    TmsFTPListingParser p(list);
    for (char c : text) p.Feed(&c, 1);
    p.Finish();
    EXPECT_TRUE(EntriesOf(list) == whole) << "byte by byte: " << text;
  }
}

// The one-pass reading of common Unix lines gives what the word rules give: a
// reference built from ExtractWord and ParseUnixDateTime, line by line.
TEST_F(ListingStream, CommonUnixLinesMatchTheWordRules) {
  const std::vector<std::string> lines = {
      "-rw-r--r--   1 ftp      ftp      70000 Jan 01 12:00 plain.dat",
      "-rw-r--r-- 1 o g 12 Jan 15 10:30 name with  blanks  ",
      "drwxr-xr-x 2 o g 0 Feb 28 2001 dir",
      "-rw-r--r-- 1 o g -5 Feb 30 10:30 bad-date",
      "-rw-r--r-- 1 o g 2147483648 JAN 15 24:00 big",
      "-rw-r--r-- 1 o g 12 Jan x 10:x5 odd",
      "-rw-r--r-- 1 o g 1\t2 Jan 15 10:30 tabbed size",
      "-rw-r--r-- 1 o g 12 Jan\t15 10:30 tab in date",
      "-rw-r--r-- 1 o g 12 Jan 15 :30 colon first",
      "-rw-r--r-- 1 o g 12 Dec 31 1999 \x01odd\x7f",
      "-rw-r--r-- 1 o g 12 Jan 15 10:30 " + std::string(300, 'n'),
  };
  for (const std::string& line : lines) {
    TmsFTPDirList list;
    list.ServerType = stUnix;
    list.ParseLine(line);
    ASSERT_EQ(list.Count(), 1);
    const TmsFTPDirEntry* e = list.Items(0);
    EXPECT_EQ(e->EntryType, line[0] == 'd' ? etDirectory : etFile) << line;
    const std::string name = ExtractWord(line, 8, false);
    EXPECT_EQ(e->Name, name.substr(0, 255)) << line;
    EXPECT_EQ(e->NameCut, name.size() > 255) << line;
    EXPECT_EQ(e->Size, ExtractWordInt(line, 4)) << line;
    TDateTime want;
    try {
      want = ParseUnixDateTime(ExtractWord(line, 5, true) + " " + ExtractWord(line, 6, true) + " " +
                               ExtractWord(line, 7, true));
    } catch (const EConvertError&) {
      want = FixedNow();
    }
    EXPECT_EQ(e->Date, want) << line;
  }
}

// A line longer than the bound keeps its first kMaxListingLine bytes, its entry is
// marked as cut, and the lines after it are read as ever.
TEST_F(ListingStream, ALineLongerThanTheBoundIsCutAndMarked) {
  const std::string head = "-rw-r--r-- 1 o g 12 Jan 15 10:30 ";
  std::string text = head + "a.dat\r\n" + head + std::string(kMaxListingLine + 5000, 'w') +
                     "\r\n" + head + "b.dat\r\n";
  for (std::size_t block : {std::size_t(65536), text.size()}) {
    TmsFTPDirList list;
    TmsFTPListingParser p(list);
    for (std::size_t at = 0; at < text.size(); at += block)
      p.Feed(text.data() + at, std::min(block, text.size() - at));
    p.Finish();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.NameAt(0), "a.dat");
    EXPECT_FALSE(list.NameCutAt(0));
    EXPECT_EQ(list.NameAt(1), std::string(255, 'w'));
    EXPECT_TRUE(list.NameCutAt(1));
    EXPECT_EQ(list.NameAt(2), "b.dat");
    EXPECT_FALSE(list.NameCutAt(2));
  }
  // Blank lines without end before a last line are held as runs, and are lines.
  std::string blanks(3000000, '\n');
  blanks += head + "c.dat\n";
  TmsFTPDirList list;
  list.ServerType = stUnix;
  ParseDirListText(blanks.data(), blanks.size(), list);
  ASSERT_EQ(list.Count(), 3000001);
  EXPECT_EQ(list.NameAt(3000000), "c.dat");
  EXPECT_EQ(list.EntryTypeAt(0), etUnknown);
}

TEST_F(ListingStream, MoreEntriesThanTheBoundFailTheListing) {
  std::string text;
  text.reserve((kMaxListingEntries + 1) * 2);
  for (std::size_t i = 0; i <= kMaxListingEntries; ++i) text += "x\n";
  TmsFTPDirList list;
  list.ServerType = stHP3000;  // every line an entry, read without a date
  EXPECT_THROW(ParseDirListText(text.data(), text.size(), list), EmsListingTooLarge);
  EXPECT_EQ(list.Count(), 0);
  // One fewer is a listing.
  text.resize(text.size() - 2);
  ParseDirListText(text.data(), text.size(), list);
  EXPECT_EQ(static_cast<std::size_t>(list.Count()), kMaxListingEntries);
  EXPECT_EQ(list.EntryTypeAt(list.Count() - 1), etDirectory);
}

// Reading in place and through Items give the same, also after Items made an
// object that a caller then changed; TakeEntriesFrom moves without copying.
TEST_F(ListingStream, ReadingInPlaceFollowsTheEntryObjects) {
  TmsFTPDirList list;
  const std::string text = "-rw-r--r-- 1 o g 12 Jan 15 10:30 a\r\ndrwxr-xr-x 2 o g 0 Jan 15 10:30 d\r\n";
  ParseDirListText(text.data(), text.size(), list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.EntryTypeAt(0), etFile);
  EXPECT_EQ(list.NameAt(1), "d");
  EXPECT_EQ(list.SizeAt(0), 12);
  list.Items(0)->Name = "changed";
  EXPECT_EQ(list.NameAt(0), "changed");
  EXPECT_EQ(list.Items(0), list.Items(0));
  EXPECT_THROW(list.NameAt(2), EListError);
  TmsFTPDirList other;
  other.TakeEntriesFrom(list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(other.Count(), 2);
  EXPECT_EQ(other.Items(0)->Name, "changed");
}

}  // namespace
