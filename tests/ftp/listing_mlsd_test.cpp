// "MLSD" listings: the facts of each line (type, size, modify in UTC), the name
// exactly as sent (leading and repeated blanks, any byte but the CR LF that ends
// the line), the same entries whatever the pieces, and the listing's bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/msFtpListing.h"
#include "platform/datetime.h"

namespace {

void Parse(const std::string& text, TmsFTPDirList& list) {
  TmsFTPListingParser parser(list, true);
  parser.Feed(text.data(), text.size());
  parser.Finish();
}

TDateTime Utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(plat::TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(plat::TryEncodeTime(h, mi, s, ms, time));
  return date + time;
}

TEST(ListingMlsd, FactsAndExactNames) {
  const struct {
    const char* line;
    TmsFTPEntryType type;
    const char* name;
    std::int32_t size;
    bool utc;
  } cases[] = {
      {"type=file;size=12;modify=20240229235958; plain.txt", etFile, "plain.txt", 12, true},
      {"type=file;size=3; two  blanks   inside", etFile, "two  blanks   inside", 3, false},
      {"type=file;size=3;   three leading", etFile, "  three leading", 3, false},
      {"type=file;size=3; trailing blank ", etFile, "trailing blank ", 3, false},
      {"Type=FILE;Size=7; upper.fact", etFile, "upper.fact", 7, false},
      {"size=7;type=file;perm=r;unique=8a; any;order=ok", etFile, "any;order=ok", 7, false},
      {"type=dir;size=0; folder", etDirectory, "folder", 0, false},
      {"type=cdir; .", etDirectory, ".", 0, false},
      {"type=pdir; ..", etDirectory, "..", 0, false},
      {"type=OS.unix=slink:/etc/passwd; link", etLink, "link", 0, false},
      {"type=OS.unix=chr-13/29; device", etUnknown, "device", 0, false},
      {"size=5; no-type", etUnknown, "no-type", 5, false},
      {"type=file;size=2147483648; huge", etFile, "huge", -1, false},
      {"type=file;size=1x; bad.size", etFile, "bad.size", -1, false},
      {"type=file;modify=20241301000000; bad.month", etFile, "bad.month", 0, false},
      {"type=file;modify=2024010100000; short.time", etFile, "short.time", 0, false},
      {" facts.none", etUnknown, "facts.none", 0, false},
      {"no-blank-at-all", etUnknown, "no-blank-at-all", 0, false},
      {"type=file; caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xE6\xBC\xA2", etFile,
       "caf\xC3\xA9 \xCE\xB1\xCE\xB2 \xE6\xBC\xA2", 0, false},
      {"type=file; tab\there", etFile, "tab\there", 0, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.line);
    TmsFTPDirList list;
    Parse(std::string(t.line) + "\r\n", list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.EntryTypeAt(0), t.type);
    EXPECT_EQ(std::string(list.NameAt(0)), t.name);
    EXPECT_EQ(list.SizeAt(0), t.size);
    EXPECT_EQ(list.DateUtcAt(0), t.utc);
    EXPECT_EQ(list.Items(0)->DateUtc, t.utc);
    if (!t.utc) {
      EXPECT_EQ(list.DateAt(0), 0);
    }
  }
}

TEST(ListingMlsd, ModifyIsTheExactUtcTime) {
  TmsFTPDirList list;
  Parse("type=file;modify=20240229235958; a\r\ntype=file;modify=19991231000001.25; b\r\n", list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.DateAt(0), Utc(2024, 2, 29, 23, 59, 58));
  EXPECT_EQ(list.DateAt(1), Utc(1999, 12, 31, 0, 0, 1, 250));
  EXPECT_EQ(list.Items(1)->Date, list.DateAt(1));
  // Kept through a copy of the list.
  TmsFTPDirList copy;
  copy.Assign(&list);
  EXPECT_TRUE(copy.DateUtcAt(0));
  EXPECT_EQ(copy.DateAt(0), list.DateAt(0));
}

// Only CR LF ends a line: a CR or an LF alone, and a NUL, belong to the name (such
// names then stay on the server: the job never fetches a name with a control
// character). Empty lines give no entry; the "total" line and the format
// recognition of LIST do not apply.
TEST(ListingMlsd, LinesEndAtCrLfOnly) {
  TmsFTPDirList list;
  const std::string text = std::string("total 2\r\ntype=file; a\nb\r\n\r\ntype=file; c\rd\r\n") +
                           std::string("type=file; e\0f\r\n", 16) + "type=file; last";
  Parse(text, list);
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.EntryTypeAt(0), etUnknown);
  EXPECT_EQ(std::string(list.NameAt(0)), "2");  // "total 2": no facts, name "2"
  EXPECT_EQ(std::string(list.NameAt(1)), "a\nb");
  EXPECT_EQ(std::string(list.NameAt(2)), "c\rd");
  EXPECT_EQ(std::string(list.NameAt(3)), std::string("e\0f", 3));
  EXPECT_EQ(std::string(list.NameAt(4)), "last");
  EXPECT_EQ(list.ServerType, stAuto);
}

TEST(ListingMlsd, PiecesGiveTheEntriesOfTheWholeText) {
  const std::string text =
      "type=cdir;modify=20200101000000; .\r\ntype=file;size=4;modify=20200102030405;  x  y \r\n"
      "type=dir; d\r\n\r\ntype=file; a\nb\r\ntype=file;size=9; z\r\n";
  TmsFTPDirList whole;
  Parse(text, whole);
  ASSERT_EQ(whole.Count(), 5);
  auto same = [&](const TmsFTPDirList& l) {
    if (l.Count() != whole.Count()) return false;
    for (int i = 0; i < l.Count(); ++i)
      if (l.NameAt(i) != whole.NameAt(i) || l.EntryTypeAt(i) != whole.EntryTypeAt(i) ||
          l.SizeAt(i) != whole.SizeAt(i) || l.DateAt(i) != whole.DateAt(i) ||
          l.DateUtcAt(i) != whole.DateUtcAt(i))
        return false;
    return true;
  };
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    TmsFTPDirList list;
    TmsFTPListingParser parser(list, true);
    parser.Feed(text.data(), cut);
    parser.Feed(text.data() + cut, text.size() - cut);
    parser.Finish();
    EXPECT_TRUE(same(list)) << "cut at " << cut;
  }
  TmsFTPDirList bytes;
  TmsFTPListingParser parser(bytes, true);
  for (char c : text) parser.Feed(&c, 1);
  parser.Finish();
  EXPECT_TRUE(same(bytes));
}

// A line longer than the bound keeps its first part and its entry is marked cut
// (never fetched); a CR LF split right after the bound still ends the line whole.
TEST(ListingMlsd, LongLinesAndTheEntryBound) {
  // Long facts, so that only the bound can mark the short name as cut.
  const std::string head = "type=file;x=", tail = "; name";
  const std::string exact(kMaxListingLine - head.size() - tail.size(), 'v');
  TmsFTPDirList list;
  TmsFTPListingParser parser(list, true);
  const std::string first = head + exact + tail + "\r";
  parser.Feed(first.data(), first.size());
  parser.Feed("\n", 1);
  const std::string longer = head + exact + "v" + tail + "\r\ntype=file; next\r\n";
  parser.Feed(longer.data(), longer.size());
  parser.Finish();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(std::string(list.NameAt(0)), "name");
  EXPECT_FALSE(list.NameCutAt(0));
  EXPECT_TRUE(list.NameCutAt(1));
  EXPECT_FALSE(list.NameCutAt(2));
  EXPECT_EQ(std::string(list.NameAt(2)), "next");

  TmsFTPDirList many;
  TmsFTPListingParser counted(many, true);
  const std::string line = "type=file; f\r\n";
  std::string block;
  for (int i = 0; i < 4096; ++i) block += line;
  EXPECT_THROW(
      {
        for (std::size_t n = 0; n <= kMaxListingEntries / 4096; ++n)
          counted.Feed(block.data(), block.size());
      },
      EmsListingTooLarge);
  EXPECT_EQ(many.Count(), 0);
}

}  // namespace
