// No listing line raises: random bytes and very long lines through ParseLine for
// every server type and through ParseDirListText.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ftp/msFtpListing.h"
#include "listing_clock.h"

namespace {

// Generated and hand-built lines go through ParseLine under each server type in kTypes, and whole
// random texts through ParseDirListText. The checks are that nothing throws, that the entry count
// moves as expected and that stored fields stay within bounds. RandomLine supplies the input from
// a generator that each test seeds with a constant, so a failure repeats with the same standard
// library. Feed checks one line at a time; ExpectSaneEntries then walks the finished list.
const TmsServerType kTypes[] = {stAuto, stUnix, stDos, stHP3000, stAS400};

// Lines mostly of the characters that steer the rules, sometimes of any byte.
std::string RandomLine(std::mt19937& rng, std::size_t max_len) {
  static const std::string steer = " -:0123456789AMPampDdlFR*<>/.JanFebDecTOTALtotal\t\r\n";
  std::uniform_int_distribution<std::size_t> len_d(0, max_len);
  std::uniform_int_distribution<int> byte_d(0, 255);
  std::uniform_int_distribution<std::size_t> steer_d(0, steer.size() - 1);
  // Drawn once per line, not per character: 64 of 256 values, so about a quarter of the lines may
  // hold any byte.
  const bool any_byte = byte_d(rng) < 64;
  std::string s(len_d(rng), ' ');
  for (char& c : s)
    c = any_byte ? static_cast<char>(byte_d(rng)) : steer[steer_d(rng)];
  return s;
}

// A copy of the parser's skip rule for AS400 lines. If that rule changes, this has to change with
// it, or Feed expects the wrong count.
bool As400Skips(const std::string& line) {
  return line.find("AS400") != std::string::npos || line.find("-----") != std::string::npos;
}

void ExpectSaneEntries(const TmsFTPDirList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    const TmsFTPDirEntry& e = *list.Items(i);
    EXPECT_LE(e.Name.size(), 255u);
    EXPECT_LE(e.LinkTarget.size(), 255u);
    EXPECT_LE(static_cast<int>(e.EntryType), 3);
  }
}

class ListingRobust : public ListingClockTest {
 protected:
  // One ParseLine: exactly one entry, or none for an AS400 header or ruler.
  void Feed(TmsFTPDirList& list, const std::string& line) {
    // The list is reused for all lines of a type, so the growth is checked, not the total.
    const int before = list.Count();
    // A failed ASSERT leaves only Feed; the caller's loop goes on with the next line.
    ASSERT_NO_THROW(list.ParseLine(line)) << "type " << int(list.ServerType);
    const int expected = (list.ServerType == stAS400 && As400Skips(line)) ? 0 : 1;
    ASSERT_EQ(list.Count() - before, expected)
        << "type " << int(list.ServerType) << ", line of " << line.size() << " bytes";
  }
};

TEST_F(ListingRobust, RandomLinesEveryServerType) {
  std::mt19937 rng(20260615u);
  for (TmsServerType type : kTypes) {
    TmsFTPDirList list;
    list.ServerType = type;
    for (int i = 0; i < 3000; ++i) Feed(list, RandomLine(rng, 120));
    ExpectSaneEntries(list);
  }
}

TEST_F(ListingRobust, VeryLongLinesEveryServerType) {
  std::mt19937 rng(7u);
  const std::string big(100000, 'x');
  const std::string lines[] = {
      big,
      std::string(100000, ' '),
      std::string(100000, '\0'),
      "-rw-r--r--    1 ftp      ftp          1234 Jan 15 10:30 " + big,
      "lrwxrwxrwx 1 u g 7 Jan 15 10:30 " + big + " -> " + big,
      "drwxr-xr-x" + std::string(100000, ' ') + "1 u g 7 Jan 15 10:30 n",
      "01-15-98  10:30AM       <DIR>          " + big,
      "01-15-98  10:30AM " + std::string(100000, '9') + " name",
      std::string(40, ' ') + "*FLR      " + big,
      RandomLine(rng, 100000),
      RandomLine(rng, 100000),
  };
  for (TmsServerType type : kTypes) {
    TmsFTPDirList list;
    list.ServerType = type;
    for (const auto& line : lines) Feed(list, line);
    ExpectSaneEntries(list);
  }
}

TEST_F(ListingRobust, RandomListingTexts) {
  std::mt19937 rng(424242u);
  for (TmsServerType type : kTypes) {
    for (int round = 0; round < 200; ++round) {
      std::string text;
      const int lines = static_cast<int>(rng() % 40);
      for (int i = 0; i < lines; ++i) text += RandomLine(rng, 90) + ((rng() & 1) ? "\r\n" : "\n");
      TmsFTPDirList list;
      list.ServerType = type;
      ASSERT_NO_THROW(ParseDirListText(text.data(), text.size(), list));
      // Every line gives at most one entry, plus at most one ".." line.
      std::size_t ends = 0;
      for (char c : text) ends += (c == '\n' || c == '\r') ? 1 : 0;
      // CR and LF are counted separately, so a CRLF counts twice and the bound is loose. The 2
      // covers a last line without an end and the added ".." entry.
      EXPECT_LE(static_cast<std::size_t>(list.Count()), ends + 2);
      ExpectSaneEntries(list);
    }
  }
  // The list below keeps its default type, so the PATH= line goes through recognition, and the
  // last line, all dashes, has no line end.
  std::string huge = "PATH= /X/\n" + RandomLine(rng, 100000) + "\n" + std::string(100000, '-');
  TmsFTPDirList list;
  ASSERT_NO_THROW(ParseDirListText(huge.data(), huge.size(), list));
  ExpectSaneEntries(list);
}

}  // namespace
