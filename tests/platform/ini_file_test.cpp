// The INI reader's rules: name matching, blanks, quotes, the value cap, line ends,
// first occurrence, and the integer and boolean conversions.
#include <gtest/gtest.h>

#include "plat_test_util.h"
#include "platform/ini_file.h"

namespace {

// Checks the INI reader through real files: a test writes a text to job.ini in a temporary folder,
// opens it with TIniFile and compares what the read calls return. String lookups and number
// conversion are driven by tables, the latter calling IniTextToInt directly before ReadInteger and
// ReadBool are tried on file values. Other tests cover the list of parsed lines and
// IniTextWithKeyFirst, whose output is judged by reading it back. Defaults are chosen so that a
// fallback can be told from a value found in the file.
struct StringCase {
  const char* what;
  std::string file;
  const char* section;
  const char* key;
  std::string expected;  // "<def>" when the default must come back
};

TEST(IniFile, ReadStringRules) {
  const std::string long_value(1500, 'v');
  // Blanks are trimmed first and then one matching pair of quotes is removed, so blanks inside
  // quotes survive. In the last two rows the mark stays in the line: it becomes part of the key
  // name, or it stands before the bracket so that the line is no section header and Server belongs
  // to no section.
  const StringCase cases[] = {
      {"plain", "[ZELT]\nServer=ftp.example\n", "ZELT", "Server", "ftp.example"},
      {"section case", "[zelt]\nServer=a\n", "ZELT", "Server", "a"},
      {"key case", "[ZELT]\nSERVER=a\n", "ZELT", "server", "a"},
      {"blanks around", "[ZELT]\n  Server  =   a b  \t\n", "ZELT", "Server", "a b"},
      {"blanks in brackets", "[ ZELT ]\nServer=a\n", "ZELT", "Server", "a"},
      {"double quotes", "[ZELT]\nPwd=\" se cret \"\n", "ZELT", "Pwd", " se cret "},
      {"single quotes", "[ZELT]\nPwd='x y'\n", "ZELT", "Pwd", "x y"},
      {"one pair only", "[ZELT]\nPwd=\"\"x\"\"\n", "ZELT", "Pwd", "\"x\""},
      {"unmatched quote kept", "[ZELT]\nPwd=\"abc\n", "ZELT", "Pwd", "\"abc"},
      {"mixed quotes kept", "[ZELT]\nPwd=\"abc'\n", "ZELT", "Pwd", "\"abc'"},
      {"equals in value", "[ZELT]\nMask=a=b\n", "ZELT", "Mask", "a=b"},
      {"empty value", "[ZELT]\nMask=\n", "ZELT", "Mask", ""},
      {"CRLF", "[ZELT]\r\nServer=a\r\nUser=b\r\n", "ZELT", "Server", "a"},
      {"no final line end", "[ZELT]\nServer=a", "ZELT", "Server", "a"},
      {"other section", "[OTHER]\nServer=x\n[ZELT]\nServer=y\n", "ZELT", "Server", "y"},
      {"key of other section", "[ZELT]\nUser=u\n[OTHER]\nServer=x\n", "ZELT", "Server", "<def>"},
      {"first key wins", "[ZELT]\nServer=a\nServer=b\n", "ZELT", "Server", "a"},
      {"missing key", "[ZELT]\nUser=u\n", "ZELT", "Server", "<def>"},
      {"missing section", "[OTHER]\nServer=a\n", "ZELT", "Server", "<def>"},
      {"key before any section", "Server=a\n[ZELT]\n", "ZELT", "Server", "<def>"},
      {"commented out", "[ZELT]\n;Server=a\n", "ZELT", "Server", "<def>"},
      {"line without equals", "[ZELT]\nServer\n", "ZELT", "Server", "<def>"},
      {"cut at 1023", "[ZELT]\nMask=" + long_value + "\n", "ZELT", "Mask", std::string(1023, 'v')},
      {"backslashes kept", "[ZELT]\nLocal=..\\OUT\\\n", "ZELT", "Local", "..\\OUT\\"},
      // Notepad's UTF-8 byte order mark before the first line is no part of it...
      {"BOM before the section", "\xEF\xBB\xBF[ZELT]\r\nServer=a\r\n", "ZELT", "Server", "a"},
      {"BOM before a key", "\xEF\xBB\xBFServer=a\n[ZELT]\nServer=b\n", "ZELT", "Server", "b"},
      // ...but it is skipped there only: elsewhere its bytes stay part of the line.
      {"BOM on a later line", "[ZELT]\n\xEF\xBB\xBFServer=a\n", "ZELT", "Server", "<def>"},
      {"two BOMs", "\xEF\xBB\xBF\xEF\xBB\xBF[ZELT]\nServer=a\n", "ZELT", "Server", "<def>"},
  };
  plattest::TempDir dir;
  for (const StringCase& c : cases) {
    // All cases share one file name. The file is rewritten and a new TIniFile made each time, so
    // nothing carries over from the case before.
    const std::string name = dir.File("job.ini");
    plattest::WriteFile(name, c.file);
    TIniFile ini(name);
    // The marker keeps two results apart: a key that is present but empty must give "", while a
    // key that is not found must give the default.
    const std::string expected = c.expected == "<def>" ? "DEF" : c.expected;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "DEF"), expected) << c.what;
  }
}

TEST(IniFile, LinesAreWhatTheReaderSees) {
  plattest::TempDir dir;
  const std::string name = dir.File("job.ini");
  // Six lines: a comment after the mark, the section, the key, a line without equals, an empty
  // line and [X]. The comment and the empty line are not returned but still count, so the section
  // has number 2 and [X] number 6.
  plattest::WriteFile(name, "\xEF\xBB\xBF; note\r\n[ ZELT ]\r\n  Pwd = \"a b\" \r\nnokey\r\n\r\n[X]\n");
  const std::vector<TIniLine> lines = TIniFile(name).Lines();
  // Stops the test on a wrong count, since the checks below index the vector up to 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].kind, TIniLine::kSection);
  EXPECT_EQ(lines[0].name, "ZELT");
  EXPECT_EQ(lines[0].number, 2);
  EXPECT_EQ(lines[1].kind, TIniLine::kKey);
  EXPECT_EQ(lines[1].name, "Pwd");
  EXPECT_EQ(lines[1].value, "a b");
  EXPECT_EQ(lines[2].kind, TIniLine::kOther);
  EXPECT_EQ(lines[2].text, "nokey");
  EXPECT_EQ(lines[3].name, "X");
  EXPECT_EQ(lines[3].number, 6);
}

TEST(IniFile, KeyPutFirstWinsOverTheFilesOwn) {
  struct Case {
    const char* what;
    std::string text;
  };
  // The reader takes the first occurrence, so the added key has to come before any DryRun already
  // there. The harder rows need a line break after a header that ends the file, a whole new
  // section when none matches, and a place ahead of the second [ZELT].
  const Case cases[] = {
      {"key present later", "[ZELT]\r\nMask=*.*\r\nDryRun=0\r\n"},
      {"after a BOM", "\xEF\xBB\xBF[zelt]\nDryRun=0\n"},
      {"header on the last line", "[OTHER]\nDryRun=0\n[ZELT]"},
      {"no such section", "[OTHER]\nDryRun=0\n"},
      {"empty file", ""},
      {"second section of the name", "[ZELT]\nA=1\n[ZELT]\nDryRun=0\n"},
  };
  plattest::TempDir dir;
  for (const Case& c : cases) {
    const std::string name = dir.File("job.ini");
    plattest::WriteFile(name, IniTextWithKeyFirst(c.text, "ZELT", "DryRun", "plan.txt"));
    EXPECT_EQ(TIniFile(name).ReadString("ZELT", "DryRun", "DEF"), "plan.txt") << c.what;
  }
  // The rest of the file reads as before.
  const std::string name = dir.File("job.ini");
  // The added line must not separate Mask from its section or draw K out of [B].
  plattest::WriteFile(name, IniTextWithKeyFirst("[ZELT]\nMask=a\n[B]\nK=v\n", "ZELT", "D", "1"));
  EXPECT_EQ(TIniFile(name).ReadString("ZELT", "Mask", ""), "a");
  EXPECT_EQ(TIniFile(name).ReadString("B", "K", ""), "v");
}

TEST(IniFile, MissingFileGivesDefaults) {
  plattest::TempDir dir;
  // No file is written here; opening an absent one is no error, and each read gives its default.
  // The defaults are not empty, zero or false, so a reader that returned blank values would fail.
  TIniFile ini(dir.File("absent.ini"));
  EXPECT_EQ(ini.ReadString("ZELT", "Mask", "*.*"), "*.*");
  EXPECT_EQ(ini.ReadInteger("ZELT", "Service", 7), 7);
  EXPECT_TRUE(ini.ReadBool("ZELT", "Passive", true));
}

TEST(IniFile, IntegerConversionTable) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // Decimal text must fit a signed 32-bit int. Hex is read as a 32-bit pattern, so $FFFFFFFF gives
  // -1, while $100000000 needs a 33rd bit and fails. Blanks are accepted before the number but not
  // after it. The lowest int is written as a subtraction because 2147483648 does not fit in an
  // int. The value in rows marked false is not compared.
  const Case cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-7", true, -7},
      {"+7", true, 7},
      {"  12", true, 12},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"0x10", true, 16},
      {"0X1f", true, 31},
      {"$10", true, 16},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"0xFFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"0x", false, 0},  // two characters: not hex, not a number
      {"$", false, 0},
      {"0xG", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"12abc", false, 0},
      {"1 2", false, 0},
      {"12 ", false, 0},
      {"True", false, 0},
      {"Yes", false, 0},
      {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    // 12345 is no expected result in the table, so a conversion that reported success without
    // storing a number would be caught.
    int v = 12345;
    EXPECT_EQ(IniTextToInt(c.text, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    }
  }
}

TEST(IniFile, ReadIntegerAndBoolUseTheValueText) {
  plattest::TempDir dir;
  const std::string name = dir.File("job.ini");
  // The quotes around " 3" protect its leading blank from trimming, so the conversion receives it
  // and has to skip it to reach 3.
  plattest::WriteFile(name,
                      "[ZELT]\r\nService=\" 3\"\r\nBad=three\r\nOne=1\r\nMinus=-1\r\nHex=0x10\r\n"
                      "Zero=0\r\nWord=True\r\nYes=Yes\r\nEmpty=\r\n");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadInteger("ZELT", "Service", 0), 3);
  EXPECT_EQ(ini.ReadInteger("ZELT", "Bad", 0), 0);
  // The same bad text is read with two defaults: 0 and then 9 come back, so the result is the
  // default and not a fixed zero.
  EXPECT_EQ(ini.ReadInteger("ZELT", "Bad", 9), 9);
  // An empty value is not a number, so the default comes back here, whereas ReadString returns the
  // empty text itself.
  EXPECT_EQ(ini.ReadInteger("ZELT", "Empty", 5), 5);
  EXPECT_TRUE(ini.ReadBool("ZELT", "One", false));
  // Any number other than zero reads as true: here -1, and 16 from the hex text below.
  EXPECT_TRUE(ini.ReadBool("ZELT", "Minus", false));
  EXPECT_TRUE(ini.ReadBool("ZELT", "Hex", false));
  // The default is the opposite of the expected result, so the false can only come from the 0 in
  // the file.
  EXPECT_FALSE(ini.ReadBool("ZELT", "Zero", true));
  EXPECT_FALSE(ini.ReadBool("ZELT", "Word", false));  // not a number: the default
  // "Yes" is not a number either; the true is merely the default handed back.
  EXPECT_TRUE(ini.ReadBool("ZELT", "Yes", true));
  EXPECT_FALSE(ini.ReadBool("ZELT", "Absent", false));
}

}  // namespace

#if !defined(_WIN32)
namespace {

TEST(IniFile, BackslashInTheFileNameSeparatesFoldersOnPosix) {
  plattest::TempDir dir;
  std::filesystem::create_directory(dir.File("cfg"));
  plattest::WriteFile(dir.File("cfg/job.ini"), "[ZELT]\nServer=x\n");
  // The path mixes the native separators of the temp folder with backslashes after it, and both
  // kinds must work in one name.
  TIniFile ini(dir.Path().string() + "\\cfg\\job.ini");
  EXPECT_EQ(ini.ReadString("ZELT", "Server", ""), "x");
}

}  // namespace
#endif
