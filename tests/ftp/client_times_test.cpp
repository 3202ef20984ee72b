// The time values of "MDTM" and "MFMT" (UTC, whole seconds since 1970), and
// SetModTime on the wire against the scripted peer.
#include <gtest/gtest.h>

#include "client_test_util.h"
#include "ftp/msFtpCls.h"
#include "ftp/msFtpModTime.h"
#include "ftp/msFtpTimes.h"
#include "platform/exceptions.h"

using qftest::PeerClient;

TEST(FtpTimeValues, ReadAsWholeUtcSeconds) {
  const struct {
    const char* text;
    bool ok;
    std::int64_t seconds;
  } cases[] = {
      {"19700101000000", true, 0},
      {"20231114221320", true, 1700000000},
      {"20231114221320.999", true, 1700000000},  // the fraction is dropped
      {"20240229235959", true, 1709251199},      // a leap day
      {"19691231235959", true, -1},
      {"16010101000000", true, -11644473600LL},
      {"20161231235960", true, 1483228799},      // a leap second reads as :59
      {"20230229120000", false, 0},              // no such day
      {"20231114241320", false, 0},
      {"20231114226120", false, 0},
      {"2023111422132", false, 0},               // too short
      {"20231114221320.", false, 0},             // a dot without a fraction
      {"20231114221320Z", false, 0},
      {" 20231114221320", false, 0},
      {"", false, 0},
  };
  // Every reader takes and refuses the same texts: the "MDTM" reply word (kept by
  // Resume), the seconds of KeepTime and Newer, and the "modify" fact of a listing.
  for (const auto& c : cases) {
    std::int64_t s = 12345;
    EXPECT_EQ(ParseFtpTimeValue(c.text, s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s, c.seconds) << c.text;
    }
    EXPECT_EQ(IsModTimeWord(c.text), c.ok) << c.text;
    TmsFTPDirList list;
    const std::string line = std::string("type=file;size=1;modify=") + c.text + "; f";
    list.ParseMlsdLine(line.data(), line.size());
    ASSERT_EQ(list.Count(), 1) << line;
    EXPECT_EQ(list.DateUtcAt(0), c.ok) << line;
    if (c.ok) {
      EXPECT_EQ(UtcSecondsOf(list.DateAt(0)), c.seconds) << line;
    }
  }
}

TEST(FtpTimeValues, WrittenAsFourteenDigitsAndReadBack) {
  for (std::int64_t s : {0LL, 1700000000LL, -1LL, 1709251199LL, 253402300799LL, -62135596800LL}) {
    const std::string text = FtpTimeValue(s);
    ASSERT_EQ(text.size(), 14u) << s;
    std::int64_t back = 0;
    EXPECT_TRUE(ParseFtpTimeValue(text, back)) << text;
    EXPECT_EQ(back, s) << text;
  }
  EXPECT_EQ(FtpTimeValue(1700000000), "20231114221320");
  EXPECT_EQ(FtpTimeValue(253402300800LL), "");  // year 10000
}

TEST(FtpTimeValues, SetModTimeSendsMfmtAndTellsWhetherItWasTaken) {
  PeerClient p;
  p.Login();
  p.peer.Script("MFMT", {"213 Modify=20231114221320; a b.txt", "550 Not allowed."});
  EXPECT_TRUE(p.client.SetModTime("a b.txt", 1700000000));
  EXPECT_FALSE(p.client.SetModTime("c.txt", 0));
  EXPECT_EQ(p.After(), (std::vector<std::string>{"MFMT 20231114221320 a b.txt",
                                                 "MFMT 19700101000000 c.txt"}));
  // A name that would end the command line early is refused before anything goes out.
  EXPECT_THROW(p.client.SetModTime("x\r\nDELE y", 0), EArgumentError);
  EXPECT_EQ(p.After().size(), 2u);
}
