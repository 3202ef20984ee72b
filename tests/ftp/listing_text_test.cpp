// ParseDirListText: lines of a listing text, format recognition and its effects.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ftp/msFtpListing.h"
#include "listing_clock.h"

namespace {

// Listing texts go through ParseDirListText, and the resulting names, entry types and ServerType
// are compared with what is expected. Parse passes pointer and length, so a text may hold NUL
// bytes; Names flattens a list for comparison, and As400 and Hp3000 build lines with their fields
// at fixed columns. A list starts as stAuto and parsing may replace that with the type it
// recognises. The type then outlives the call while the entries do not, so a test has to take a
// fresh list unless it means to show what carries over.
void Parse(const std::string& text, TmsFTPDirList& list) {
  ParseDirListText(text.data(), text.size(), list);
}

std::vector<std::string> Names(const TmsFTPDirList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Items(i)->Name);
  return names;
}

// The size fills 21 characters, so the type starts at offset 40 (21+1+8+1+8+1) and the name at
// offset 50. A type longer than 9 characters would push the name to the right.
std::string As400(long size, const char* type, const char* name) {
  char line[256];
  std::snprintf(line, sizeof line, "%21ld %-8s %-8s %-9s %s", size, "03/17/21", "11:31:19",
                type, name);
  return line;
}

// An HP3000 file line: record format at the 16th character, name from the 62nd.
std::string Hp3000(const char* code_and_size, const char* rest, const char* name) {
  char line[128];
  // The widths pad but do not cut: 15 + 46 puts the name at offset 61 only while the first two
  // arguments fit their fields.
  std::snprintf(line, sizeof line, "%-15s%-46s%s", code_and_size, rest, name);
  return line;
}

class ListingText : public ListingClockTest {};

// A list set to stDos keeps lines that do not begin with a date as raw etUnknown
// entries, which shows the lines exactly as they were cut apart.
TEST_F(ListingText, LineSplitting) {
  using S = std::vector<std::string>;
  struct Case {
    std::string text;
    S lines;
  };
  // Blank lines at the end of the text vanish, while those before or between other lines stay:
  // "x\n  \ny" keeps its middle line, "a\n  \n\t\n\x01\r\n" leaves just "a". A NUL ends the text,
  // so the five bytes a, NUL, b, LF, c give one line. The explicit lengths are needed there, since
  // a plain literal would stop at the NUL by itself.
  const Case cases[] = {
      {"a\r\nb\rc\nd", S{"a", "b", "c", "d"}},
      {"a\n\nb", S{"a", "", "b"}},
      {"a\r\n", S{"a"}},
      {"a\r\r\n", S{"a"}},
      {"a\n\r", S{"a"}},
      {std::string("a\0b\nc", 5), S{"a"}},
      {std::string("a\nb\0", 4), S{"a", "b"}},
      {"a\n  \n\t\n\x01\r\n", S{"a"}},
      {"  \nx\n", S{"  ", "x"}},
      {"x\n  \ny", S{"x", "  ", "y"}},
      {"no line end", S{"no line end"}},
      {"\r\n\r\nz", S{"", "", "z"}},
  };
  for (const auto& c : cases) {
    TmsFTPDirList list;
    list.ServerType = stDos;
    Parse(c.text, list);
    EXPECT_EQ(Names(list), c.lines) << "text of " << c.text.size() << " bytes";
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Items(i)->EntryType, etUnknown);
  }
}

TEST_F(ListingText, EmptyOrBlankListingClearsAndKeepsType) {
  // The last text is two bytes long and begins with the NUL, so the x after it must not become an
  // entry.
  for (const std::string& text : {std::string(), std::string("\r\n \r\n\t\n"),
                                 std::string("\0x", 2)}) {
    TmsFTPDirList list;
    // An entry from before the parse shows that the list is cleared even when the new text yields
    // nothing.
    list.ParseLine("old");
    Parse(text, list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ServerType, stAuto);
  }
  TmsFTPDirList list;
  ParseDirListText(nullptr, 0, list);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ListingText, TotalLineMakesUnixWhateverTheType) {
  const std::string body =
      "drwxr-xr-x    2 ftp      ftp          4096 Mar 03  2021 pub\r\n"
      "-rw-r--r--    1 ftp      ftp          1234 Jan 15 10:30 readme.txt\r\n";
  // A type set beforehand does not protect the list here: the total line overrides even stDos or
  // stAS400, and is itself dropped, which leaves the two body lines.
  for (TmsServerType before : {stAuto, stDos, stHP3000, stAS400, stUnix}) {
    for (const char* total : {"total 8", "TOTAL 8", "Total"}) {
      TmsFTPDirList list;
      list.ServerType = before;
      Parse(std::string(total) + "\r\n" + body, list);
      EXPECT_EQ(list.ServerType, stUnix) << total;
      ASSERT_EQ(list.Count(), 2) << total;
      EXPECT_EQ(list.Items(0)->EntryType, etDirectory);
      EXPECT_EQ(list.Items(1)->Name, "readme.txt");
    }
  }
  TmsFTPDirList list;  // "tota" is not the word
  Parse("tota 8\n" + body, list);
  EXPECT_EQ(list.ServerType, stUnix);
  // The unrecognised first line stays in as an entry, so there are 3 instead of 2.
  EXPECT_EQ(list.Count(), 3);
  TmsFTPDirList only;  // a listing of the total line alone
  Parse("total 0\r\n", only);
  EXPECT_EQ(only.Count(), 0);
  EXPECT_EQ(only.ServerType, stUnix);
}

TEST_F(ListingText, RecognitionFromTheFirstLine) {
  struct Case {
    const char* what;
    std::string text;
    TmsServerType type;
    std::vector<std::string> names;
    std::vector<TmsFTPEntryType> types;
  };
  // In the HP3000 cases the lines before the first file line vanish and ".." stands in their
  // place. A line of just 16 characters does not count as a file line, even with F in the right
  // column, and without any file line the list stays empty, with no ".." either. The AS400 cases
  // also start with "..", and "docs/" loses its slash. *DDIR, *DOC and *LIB decide the server
  // type, yet their entries come out as etFile.
  const Case cases[] = {
      {"IIS",
       "01-15-98  10:30AM       <DIR>          name\r\n"
       "12-31-2020  11:59PM                 5678 year.txt\r\n",
       stDos, {"name", "year.txt"}, {etDirectory, etFile}},
      {"vsftpd without total",
       "-rw-r--r--    1 ftp      ftp          1234 Jan 15 10:30 a b\n"
       "lrwxrwxrwx    1 0        0               7 Jun 01 08:15 www -> /var/www\n",
       stUnix, {"a b", "www -> /var/www"}, {etFile, etLink}},
      {"HP3000",
       "PATH= /PAYROLL/PUB/\r\n"
       "\r\n"
       "CODE  ------------LOGICAL RECORD-----------  ----SPACE----  FILENAME\r\n"
       "         SIZE  TYP        EOF      LIMIT R/B  SECTORS #X MX\r\n"
       "\r\n" +
           Hp3000("         128W", "FB         1234      10000  1    1280  1  8", "DATAFILE") +
           "\r\n" +
           Hp3000("         254B", "VA          100       1023  3     128  1  8", "LOGVAR") +
           "\r\n",
       stHP3000, {"..", "DATAFILE", "LOGVAR"}, {etDirectory, etFile, etDirectory}},
      {"HP3000 header line of 16 characters",
       "PATH= /A/\r\n" + std::string(15, ' ') + "F\r\n" + Hp3000("", "F", "REAL") + "\r\n",
       stHP3000, {"..", "REAL"}, {etDirectory, etFile}},
      {"HP3000 header only", "PATH= /PAYROLL/PUB/\r\nCODE LOGICAL RECORD\r\n", stHP3000, {}, {}},
      {"AS400 by column",
       As400(8192, "*FLR", "docs/") + "\r\n" + As400(77, "*STMF", "a.txt") + "\r\n", stAS400,
       {"..", "docs", "a.txt"}, {etDirectory, etDirectory, etFile}},
      {"AS400 by *DDIR", As400(1, "*DDIR", "x") + "\n", stAS400, {"..", "x"},
       {etDirectory, etFile}},
      {"AS400 by *DOC", As400(1, "*DOC", "m") + "\n", stAS400, {"..", "m"},
       {etDirectory, etFile}},
      {"AS400 by *LIB", As400(1, "*LIB", "QGPL") + "\n", stAS400, {"..", "QGPL"},
       {etDirectory, etFile}},
      {"AS400 by name",
       "Library list of AS400 system\r\n-------------------\r\n" + As400(5, "*STMF", "f") + "\r\n",
       stAS400, {"..", "f"}, {etDirectory, etFile}},
      {"empty first line", "\n-rw-r--r-- 1 u g 1 Jan 15 10:30 x\n", stUnix, {"", "x"},
       {etUnknown, etFile}},
  };
  for (const auto& c : cases) {
    TmsFTPDirList list;
    Parse(c.text, list);
    EXPECT_EQ(list.ServerType, c.type) << c.what;
    EXPECT_EQ(Names(list), c.names) << c.what;
    std::vector<TmsFTPEntryType> types;
    for (int i = 0; i < list.Count(); ++i) types.push_back(list.Items(i)->EntryType);
    EXPECT_EQ(types, c.types) << c.what;
  }
}

TEST_F(ListingText, RecognisedTypeSticks) {
  TmsFTPDirList list;
  Parse("01-15-98  10:30AM       <DIR>          name\r\n", list);
  ASSERT_EQ(list.ServerType, stDos);
  // This line does not begin with a date, so under the kept stDos it ends up as a raw entry,
  // although a fresh list would recognise it as Unix.
  Parse("-rw-r--r--    1 ftp      ftp          1234 Jan 15 10:30 name\r\n", list);
  EXPECT_EQ(list.ServerType, stDos);
  ASSERT_EQ(list.Count(), 1);  // the earlier entries are gone
  EXPECT_EQ(list.Items(0)->EntryType, etUnknown);

  // The header removal and the ".." line belong to the recognised listing only.
  TmsFTPDirList hp;
  // The padding puts F at offset 15 and the name at offset 61 (15 + 1 + 45), the same columns that
  // Hp3000 produces.
  const std::string hp_text = "PATH= /A/B/\r\n" + std::string(15, ' ') + "F" +
                              std::string(45, ' ') + "FILE1\r\n";
  Parse(hp_text, hp);
  EXPECT_EQ(Names(hp), (std::vector<std::string>{"..", "FILE1"}));
  Parse(hp_text, hp);
  EXPECT_EQ(Names(hp), (std::vector<std::string>{"", "FILE1"}));  // the PATH line is a line now
}

TEST_F(ListingText, UserSetTypeSkipsRecognition) {
  TmsFTPDirList unix_list;
  unix_list.ServerType = stUnix;
  Parse("01-15-98  10:30AM       <DIR>          name\r\n", unix_list);
  EXPECT_EQ(unix_list.ServerType, stUnix);
  ASSERT_EQ(unix_list.Count(), 1);
  // The Unix rules give <DIR> no meaning, so the line counts as a file.
  EXPECT_EQ(unix_list.Items(0)->EntryType, etFile);

  TmsFTPDirList as400;
  as400.ServerType = stAS400;
  Parse(As400(3, "*STMF", "f") + "\r\n", as400);
  EXPECT_EQ(Names(as400), std::vector<std::string>{"f"});  // no ".." line added
}

TEST_F(ListingText, HundredThousandEntries) {
  constexpr int kCount = 100000;
  std::string text = "total 400000\r\n";
  // Each line below takes 65 bytes, so 70 per entry leaves room for the total line and the text
  // does not have to grow while it is built.
  text.reserve(kCount * 70);
  char line[128];
  // The index goes into both size and name, so the last entry, f099999 with size 99999, shows that
  // no line was lost or shifted on the way.
  for (int i = 0; i < kCount; ++i) {
    std::snprintf(line, sizeof line, "-rw-r--r--    1 ftp      ftp      %8d Jan 15 10:30 f%06d\r\n",
                  i, i);
    text += line;
  }
  TmsFTPDirList list;
  Parse(text, list);
  ASSERT_EQ(list.Count(), kCount);
  EXPECT_EQ(list.Items(0)->Name, "f000000");
  EXPECT_EQ(list.Items(kCount - 1)->Name, "f099999");
  EXPECT_EQ(list.Items(kCount - 1)->Size, kCount - 1);

  // A header of 100 000 lines before the first HP3000 entry goes in one sweep.
  std::string hp = "PATH= /BIG/\r\n";
  // Six characters end well before the record format column, so none of these lines can pass for a
  // file line.
  for (int i = 0; i < kCount; ++i) hp += "header\r\n";
  hp += std::string(15, ' ') + "F" + std::string(45, ' ') + "LAST\r\n";
  TmsFTPDirList hp_list;
  Parse(hp, hp_list);
  EXPECT_EQ(Names(hp_list), (std::vector<std::string>{"..", "LAST"}));
}

}  // namespace
