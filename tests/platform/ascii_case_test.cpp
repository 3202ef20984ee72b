// Letter case as names, commands, keys, host names and digests compare: a to z
// only, whatever the locale (a Turkish one folds "I" to a dotless i).
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/ascii_case.h"

namespace {

TEST(AsciiCase, OnlyTheLettersAToZChangeWhateverTheLocale) {
  // Any locale the machine has; the C locale when none of these is there.
  const char* locales[] = {"tr_TR.UTF-8", "tr_TR.ISO-8859-9", "de_DE.ISO-8859-1", "C"};
  for (const char* name : locales) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(plat::AsciiLower("FILE.TXT"), "file.txt");
    EXPECT_EQ(plat::AsciiUpper("iI\xC4\xB1\xFD\xE9z"), "II\xC4\xB1\xFD\xE9Z");
    EXPECT_EQ(plat::AsciiLower("I\xC4\xB0\xDD\xC9"), "i\xC4\xB0\xDD\xC9");
    const struct {
      std::string a, b;
      bool same;
    } cases[] = {
        {"File.TXT", "file.txt", true},      {"FILE", "fil", false},
        {"\xC9t\xE9", "\xE9T\xE9", false},  // accented letters stay apart
        {"INDEX", "\xC4\xB1ndex", false},    {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0b", 3), "a", false}};
    for (const auto& c : cases) EXPECT_EQ(plat::SameTextAscii(c.a, c.b), c.same) << c.a;
  }
  std::setlocale(LC_ALL, "C");
}

}  // namespace
