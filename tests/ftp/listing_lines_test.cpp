// TmsFTPDirList.ParseLine over listing lines as real servers print them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ftp/msFtpCls.h"
#include "listing_clock.h"

namespace {

// The date of a case: a listed date, the current date and time, or none.
enum class When { Listed, Now, None };

// One listing line and the entry it must give. The fields y to mi count only with When::Listed;
// the other cases fill them with zeros. For a link, name holds the whole "name -> target" text and
// link holds the target again.
struct LineCase {
  const char* what;
  std::string line;
  TmsFTPEntryType type;
  std::string name;
  int size;
  When when;
  int y, m, d, h, mi;
  std::string link;
};

// The expected dates rest on the fixture's fixed clock: where a Unix line gives no usable year,
// month or day, the cases expect 2026, 6 or 15 from it.
class ListingLines : public ListingClockTest {
 protected:
  // Parses one line into a new list and compares the single entry it must yield. ServerType has to
  // be set before ParseLine, because it selects the format and a new list starts as stAuto.
  void Check(TmsServerType server, const LineCase& c) {
    TmsFTPDirList list;
    list.ServerType = server;
    list.ParseLine(c.line);
    // Items(0) raises on an empty list, so this stops first. It leaves only Check, and the
    // caller's loop goes on with its next case.
    ASSERT_EQ(list.Count(), 1) << c.what;
    const TmsFTPDirEntry& e = *list.Items(0);
    EXPECT_EQ(e.EntryType, c.type) << c.what;
    EXPECT_EQ(e.Name, c.name) << c.what;
    EXPECT_EQ(e.Size, c.size) << c.what;
    // Now expects the clock's time of day as well, while a listed date without a time is expected
    // at midnight.
    switch (c.when) {
      case When::Listed: EXPECT_EQ(e.Date, ListingDate(c.y, c.m, c.d, c.h, c.mi)) << c.what; break;
      case When::Now: EXPECT_EQ(e.Date, FixedNow()) << c.what; break;
      case When::None: EXPECT_EQ(e.Date, 0.0) << c.what; break;
    }
    EXPECT_EQ(e.LinkTarget, c.link) << c.what;
  }
};

TEST_F(ListingLines, UnixServers) {
  // A time in the last date column means the current year, even for a day still to come: "Jul 4
  // 08:00" gives 2026. A year there means midnight. A size that is no number or does not fit
  // becomes -1. Extra or missing words shift the columns: splitting "123456" leaves size 123 and
  // the date words "456 Jan 15", hence month 6, day 15, year 15. In the case where nothing is
  // split, "Jan" stands in the size column, giving -1, and no word is left for the name.
  const LineCase cases[] = {
      {"vsftpd file with time",
       "-rw-r--r--    1 ftp      ftp          1234 Jan 15 10:30 name", etFile, "name", 1234,
       When::Listed, 2026, 1, 15, 10, 30, ""},
      {"vsftpd directory with year",
       "drwxr-xr-x    2 1000     1000         4096 Mar 03  2021 pub", etDirectory, "pub", 4096,
       When::Listed, 2021, 3, 3, 0, 0, ""},
      {"vsftpd link", "lrwxrwxrwx    1 0        0               7 Jun 01 08:15 www -> /var/www",
       etLink, "www -> /var/www", 7, When::Listed, 2026, 6, 1, 8, 15, "/var/www"},
      {"ProFTPD file with blank in name",
       "-rw-r--r--   1 ftpuser  ftpgroup     2048 Feb  3 09:15 annual report.txt", etFile,
       "annual report.txt", 2048, When::Listed, 2026, 2, 3, 9, 15, ""},
      {"ProFTPD directory with year",
       "drwxr-xr-x   3 ftpuser  ftpgroup     4096 Nov 12  2019 archive", etDirectory, "archive",
       4096, When::Listed, 2019, 11, 12, 0, 0, ""},
      {"Pure-FTPd file",
       "-rw-r--r--    1 1000       1000            12345 Apr 21 17:02 data.csv", etFile,
       "data.csv", 12345, When::Listed, 2026, 4, 21, 17, 2, ""},
      {"Pure-FTPd directory",
       "drwxr-xr-x    2 1000       1000             4096 Dec 31  2020 old", etDirectory, "old",
       4096, When::Listed, 2020, 12, 31, 0, 0, ""},
      {"ls -l blanks and a trailing blank",
       "-rw-r--r-- 1 user group 5120 Jul  4 08:00   notes with  blanks.txt  ", etFile,
       "notes with  blanks.txt", 5120, When::Listed, 2026, 7, 4, 8, 0, ""},
      {"ls -l link with year",
       "lrwxrwxrwx 1 root root 7 Oct 10  2022 bin -> usr/bin", etLink, "bin -> usr/bin", 7,
       When::Listed, 2022, 10, 10, 0, 0, "usr/bin"},
      {"ls -l character device and sticky dir",
       "crw-rw-rw- 1 root root 1, 3 Jan 15 10:30 null", etFile, "10:30 null", -1,
       When::Listed, 15, 6, 15, 0, 0, ""},  // "3 Jan 15": no month, no day, year 15
      {"day 30 after Feb: now", "-rw-r--r-- 1 u g 10 Feb 30 10:30 x", etFile, "x", 10, When::Now,
       0, 0, 0, 0, 0, ""},
      {"month word in capitals: today's month",
       "-rw-r--r-- 1 u g 10 JAN 15 10:30 x", etFile, "x", 10, When::Listed, 2026, 6, 15, 10, 30,
       ""},
      {"size not a number", "-rw-r--r-- 1 u g 1.5K Jan 15 10:30 x", etFile, "x", -1,
       When::Listed, 2026, 1, 15, 10, 30, ""},
      {"size above 32 bits", "-rw-r--r-- 1 u g 4294967296 Jan 15 10:30 big.iso", etFile,
       "big.iso", -1, When::Listed, 2026, 1, 15, 10, 30, ""},
      {"link without arrow keeps the line",
       "lrwxrwxrwx 1 u g 3 Jan 15 10:30 odd", etLink, "odd", 3, When::Listed, 2026, 1, 15, 10,
       30, "lrwxrwxrwx 1 u g 3 Jan 15 10:30 odd"},
      {"upper-case D is a file", "Drwxr-xr-x 1 u g 3 Jan 15 10:30 x", etFile, "x", 3,
       When::Listed, 2026, 1, 15, 10, 30, ""},
      // Eight words whose 25th character is a blank: the first blank goes into
      // blank space, the second splits the permissions after their 6th character.
      {"no group column",
       "-rw-r--r--   1 owner      1234 Jan 15 10:30 name", etFile, "name", 1234, When::Listed,
       2026, 1, 15, 10, 30, ""},
      // Eight words with the 25th character inside the size: it is split and the
      // second insertion is not made.
      {"25th character inside a word", "-rw-r--r-- 1 ftp ftp 123456 Jan 15 name", etFile,
       "name", 123, When::Listed, 15, 6, 15, 0, 0, ""},
      // Both blanks land at the start of a word: no word moves, the name stays empty.
      {"blanks that split nothing", "-rwxr 12 owner      1234 Jan 15 10:30 name", etFile, "",
       -1, When::Listed, 2026, 6, 15, 0, 0, ""},
      {"only permissions", "-rw-r--r--", etFile, "", -1, When::Listed, 2026, 6, 15, 0, 0, ""},
  };
  for (const auto& c : cases) Check(stUnix, c);
}

TEST_F(ListingLines, DosAndIisServers) {
  // Dates read month-day-year, and a two-digit year gets 2000 added, so 98 is 2098. PM adds 12
  // except at noon, and 12 AM is hour 0. The name is what follows the last blank, so "My
  // Documents" loses "My" and a trailing blank leaves nothing. A size that does not fit gives 0
  // here, not the -1 of the Unix format. Without a valid date and time the whole line becomes the
  // name of an etUnknown entry.
  const LineCase cases[] = {
      {"IIS directory, two-digit year", "01-15-98  10:30AM       <DIR>          name",
       etDirectory, "name", 0, When::Listed, 2098, 1, 15, 10, 30, ""},
      {"IIS file, PM", "01-15-98  02:05PM                 1234 name", etFile, "name", 1234,
       When::Listed, 2098, 1, 15, 14, 5, ""},
      {"IIS four-digit year", "12-31-2020  11:59PM                 5678 year.txt", etFile,
       "year.txt", 5678, When::Listed, 2020, 12, 31, 23, 59, ""},
      {"marker in lower case", "03-07-2019  08:00AM       <dir>          lower", etDirectory,
       "lower", 0, When::Listed, 2019, 3, 7, 8, 0, ""},
      {"name with blanks keeps its last word",
       "06-01-2021  09:12AM       <DIR>          My Documents", etDirectory, "Documents", 0,
       When::Listed, 2021, 6, 1, 9, 12, ""},
      {"midnight", "01-15-98  12:00AM   10 a", etFile, "a", 10, When::Listed, 2098, 1, 15, 0, 0,
       ""},
      {"noon", "01-15-98  12:00PM   10 a", etFile, "a", 10, When::Listed, 2098, 1, 15, 12, 0,
       ""},
      {"13 PM rejected", "01-15-98  13:00PM   10 a", etUnknown, "01-15-98  13:00PM   10 a", 0,
       When::None, 0, 0, 0, 0, 0, ""},
      {"date, time and name only", "01-15-98  10:30AM name", etFile, "name", 0, When::Listed,
       2098, 1, 15, 10, 30, ""},
      {"24-hour server", "07-04-2023  16:45   2048 log.txt", etFile, "log.txt", 2048,
       When::Listed, 2023, 7, 4, 16, 45, ""},
      {"trailing blank gives an empty name", "01-15-98  10:30AM   10 a ", etFile, "", 0,
       When::Listed, 2098, 1, 15, 10, 30, ""},
      {"size beyond 32 bits", "01-15-2024  10:30AM   5000000000 dvd.iso", etFile, "dvd.iso", 0,
       When::Listed, 2024, 1, 15, 10, 30, ""},
      {"header line", " Volume in drive C has no label.", etUnknown,
       " Volume in drive C has no label.", 0, When::None, 0, 0, 0, 0, 0, ""},
      {"trailer line", "               3 File(s)      12,345 bytes", etUnknown,
       "               3 File(s)      12,345 bytes", 0, When::None, 0, 0, 0, 0, 0, ""},
      {"empty line", "", etUnknown, "", 0, When::None, 0, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) Check(stDos, c);
}

// An HP3000 file line: the 16th character is the record format's first letter
// ("F" fixed, "V" variable, ...), the file name begins at the 62nd character.
std::string Hp3000(const char* code_and_size, const char* rest, const char* name) {
  // The widths 15 and 46 add up to 61, which puts rest at the 16th character and name at the 62nd.
  // They are minimum widths: a longer argument would push the later columns to the right.
  char line[128];
  std::snprintf(line, sizeof line, "%-15s%-46s%s", code_and_size, rest, name);
  return line;
}

TEST_F(ListingLines, Hp3000Lines) {
  const std::string file = Hp3000("         128W", "FB         1234      10000  1    1280  1  8", "DATAFILE");
  const std::string var = Hp3000("         254B", "VA          100       1023  3     128  1  8", "LOGVAR");
  // Checks the helper's columns first, so that a badly built line is not taken for a parser error.
  ASSERT_EQ(file[15], 'F');
  ASSERT_EQ(file.substr(61), "DATAFILE");
  // The 16th character alone decides the type: "F" makes a file, and the "V" line comes out as a
  // directory, as does a line too short to have one. Size and date stay 0 although the lines show
  // numbers.
  const LineCase cases[] = {
      {"fixed-record file", file, etFile, "DATAFILE", 0, When::None, 0, 0, 0, 0, 0, ""},
      {"other record format", var, etDirectory, "LOGVAR", 0, When::None, 0, 0, 0, 0, 0, ""},
      {"empty line is the parent", "", etDirectory, "..", 0, When::None, 0, 0, 0, 0, 0, ""},
      {"ten characters", "0123456789", etDirectory, "", 0, When::None, 0, 0, 0, 0, 0, ""},
      {"name is not trimmed", file + "  ", etFile, "DATAFILE  ", 0, When::None, 0, 0, 0, 0, 0,
       ""},
  };
  for (const auto& c : cases) Check(stHP3000, c);
}

// An AS400 line: size in the first 21 columns, date and time, the object type
// at column 41 and the name from column 51.
std::string As400(long size, const char* type, const char* name) {
  // The size fills columns 1 to 21, the date 23 to 30, the time 32 to 39 and the type 41 to 49,
  // with one blank after each, so the name starts at column 51. The buffer also has room for the
  // 300-character name used further down.
  char line[512];
  std::snprintf(line, sizeof line, "%21ld %-8s %-8s %-9s %s", size, "10/05/20", "08:12:33",
                type, name);
  return line;
}

TEST_F(ListingLines, As400Lines) {
  const std::string folder = As400(8192, "*FLR", "docs/");
  ASSERT_EQ(folder.substr(40, 4), "*FLR");
  ASSERT_EQ(folder.substr(50), "docs/");
  // The date stays 0 although each built line carries one. Only *FLR removes the last character of
  // the name, so "QOpenSys/" under *DIR keeps its slash and counts as a file. "QSYS" ends before
  // the type and name columns and still gives an entry, a file with no name.
  const LineCase cases[] = {
      {"folder loses its slash", folder, etDirectory, "docs", 8192, When::None, 0, 0, 0, 0, 0,
       ""},
      {"stream file", As400(123456, "*STMF", "report.txt"), etFile, "report.txt", 123456,
       When::None, 0, 0, 0, 0, 0, ""},
      {"document", As400(77, "*DOC", "MEMO"), etFile, "MEMO", 77, When::None, 0, 0, 0, 0, 0, ""},
      {"only *FLR makes a directory", As400(4096, "*DIR", "QOpenSys/"), etFile, "QOpenSys/",
       4096, When::None, 0, 0, 0, 0, 0, ""},
      {"empty line is the parent", "", etDirectory, "..", 0, When::None, 0, 0, 0, 0, 0, ""},
      {"short line", "QSYS", etFile, "", 0, When::None, 0, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) Check(stAS400, c);
}

TEST_F(ListingLines, As400HeaderAndRulerLinesYieldNoEntry) {
  TmsFTPDirList list;
  list.ServerType = stAS400;
  // Five hyphens in a row are enough to drop a line, wherever they stand, as "x-----x" shows.
  for (const char* skip : {"Listing of the AS400 library QGPL", "--------------- ----------",
                           "x-----x"})
    list.ParseLine(skip);
  EXPECT_EQ(list.Count(), 0);
  list.ParseLine("----");  // four hyphens are not a ruler
  EXPECT_EQ(list.Count(), 1);
}

// ParseLine does not work out the format by itself. Under stAuto even well-formed Unix and DOS
// lines are kept whole as names, and an empty line still adds an entry.
TEST_F(ListingLines, AutoLeavesEveryLineUnparsed) {
  TmsFTPDirList list;
  ASSERT_EQ(list.ServerType, stAuto);
  const std::string lines[] = {"-rw-r--r--    1 ftp      ftp          1234 Jan 15 10:30 name",
                               "01-15-98  10:30AM       <DIR>          name", ""};
  for (const auto& l : lines) list.ParseLine(l);
  ASSERT_EQ(list.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.Items(i)->EntryType, etUnknown);
    EXPECT_EQ(list.Items(i)->Name, lines[i]);
    EXPECT_EQ(list.Items(i)->Size, 0);
    EXPECT_EQ(list.Items(i)->Date, 0.0);
  }
  list.ServerType = static_cast<TmsServerType>(9);  // an out-of-range value acts like stAuto
  list.ParseLine("x");
  EXPECT_EQ(list.Items(3)->EntryType, etUnknown);
}

// One list takes lines of four formats in turn, since each ParseLine goes by the ServerType set at
// that moment and adds its entry behind the earlier ones.
TEST_F(ListingLines, NamesAndTargetsAreCutTo255) {
  const std::string long_name(300, 'n');
  const std::string long_target(400, 't');
  TmsFTPDirList list;
  list.ServerType = stUnix;
  // The name text is 300 n's, the arrow and 400 t's, so its first 255 characters hold no arrow.
  // The target must therefore be taken before the name is cut, and then has its own limit of 255.
  list.ParseLine("lrwxrwxrwx 1 u g 7 Jan 15 10:30 " + long_name + " -> " + long_target);
  list.ServerType = stDos;
  list.ParseLine("01-15-98  10:30AM   10 " + long_name);
  const std::string raw = "not a date " + long_name;
  list.ParseLine(raw);
  list.ServerType = stHP3000;
  // The 61 blanks stand in for all columns before the name, which begins at the 62nd character.
  list.ParseLine(std::string(61, ' ') + long_name);
  list.ServerType = stAS400;
  list.ParseLine(As400(1, "*FLR", long_name.c_str()));

  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Items(0)->Name, long_name.substr(0, 255));
  EXPECT_EQ(list.Items(0)->LinkTarget, long_target.substr(0, 255));
  EXPECT_EQ(list.Items(1)->Name, long_name.substr(0, 255));
  EXPECT_EQ(list.Items(2)->EntryType, etUnknown);
  // The prefix "not a date " counts towards the limit: its 11 characters leave room for 244 n's.
  EXPECT_EQ(list.Items(2)->Name, raw.substr(0, 255));
  EXPECT_EQ(list.Items(3)->Name, long_name.substr(0, 255));
  // A folder name is cut first and then loses its last character.
  EXPECT_EQ(list.Items(4)->EntryType, etDirectory);
  // 300 characters are cut to 255 and then to 254; removing the last one first would leave 255. It
  // goes even though it is an "n" and not a slash.
  EXPECT_EQ(list.Items(4)->Name, long_name.substr(0, 254));
}

}  // namespace
