// The one rule each for decimal numbers in outside texts and for the system's own
// hidden names: what each form takes and what it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/decimal.h"
#include "platform/temp_files.h"

namespace {

// Decimal parsing is checked by a table: a row holds a text, the form to read it by, whether it is
// accepted and the number expected, which is compared only for accepted rows. Temporary names are
// checked as a round trip, where names made from a form must pass the test of that same form, and
// then by near misses that must fail.
struct DecimalRow {
  const char* text;
  plat::DecimalForm form;
  bool ok;
  std::int64_t value;
};

// The fields are whether leading blanks are taken, which signs are taken, and the lowest and
// highest value, both inclusive. Trailing blanks are refused even where leading ones are allowed,
// as the row "7 " shows.
constexpr plat::DecimalForm kInt32{true, plat::DecimalSigns::kAny, -2147483647LL - 1, 2147483647LL};
constexpr plat::DecimalForm kSize{true, plat::DecimalSigns::kPlus, 0, INT64_MAX};
constexpr plat::DecimalForm kDigits{false, plat::DecimalSigns::kNone, 0, INT64_MAX};
// A minus sign is legal here and only the range refuses negatives: "-0" gives 0 and passes, while
// "-1" falls below the minimum.
constexpr plat::DecimalForm kPort{true, plat::DecimalSigns::kAny, 0, 65535};

TEST(Decimal, EachFormTakesItsOwnTextsOnly) {
  const DecimalRow rows[] = {
      {"1234", kInt32, true, 1234},
      {"  -2147483648", kInt32, true, -2147483647LL - 1},
      {"2147483647", kInt32, true, 2147483647LL},
      {"2147483648", kInt32, false, 0},
      {"-2147483649", kInt32, false, 0},
      {"+7", kInt32, true, 7},
      {"7 ", kInt32, false, 0},
      {"", kInt32, false, 0},
      {" ", kInt32, false, 0},
      {"-", kInt32, false, 0},
      {"0x10", kInt32, false, 0},
      {"9223372036854775807", kSize, true, INT64_MAX},
      {"9223372036854775808", kSize, false, 0},
      {"99999999999999999999999", kSize, false, 0},
      {" +42", kSize, true, 42},
      {"-42", kSize, false, 0},
      {"42", kDigits, true, 42},
      {" 42", kDigits, false, 0},
      {"+42", kDigits, false, 0},
      {"65535", kPort, true, 65535},
      {"65536", kPort, false, 0},
      {"-0", kPort, true, 0},
      {"-1", kPort, false, 0},
  };
  for (const DecimalRow& r : rows) {
    // No row expects -99, so a parser that reports success without storing a value fails the
    // comparison.
    std::int64_t v = -99;
    EXPECT_EQ(plat::ParseDecimal(r.text, r.form, v), r.ok) << '"' << r.text << '"';
    if (r.ok) {
      EXPECT_EQ(v, r.value) << '"' << r.text << '"';
    }
  }
}

TEST(TempNames, MadeAndTestedByOneForm) {
  // Prefix, number of random characters and suffix: 5 + 12 + 4 gives names of 21 characters.
  const plat::TempNameForm form{".qfu-", 12, ".tmp"};
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string name = plat::NewTempName(form);
    EXPECT_TRUE(plat::IsTempName(form, name)) << name;
    EXPECT_FALSE(plat::IsTempFileName(name)) << name;  // another form
    EXPECT_TRUE(seen.insert(name).second) << "given twice: " << name;
  }
  EXPECT_EQ(plat::RandomName(30).size(), 30u);
  // Each text breaks one rule: a tail after the suffix, 11 characters for 12, capitals, or no
  // random part. "abc/../ghijk" and "abcdefghij.l" do have 12 characters, so only the character
  // check can refuse them.
  for (const char* other : {".qfu-abcdefghijkl.tmp.x", ".qfu-abcdefghijk.tmp", ".qfu-ABCDEFGHIJKL.tmp",
                            ".qfu-abc/../ghijk.tmp", ".qfu-abcdefghij.l.tmp", "", ".qfu-.tmp"})
    EXPECT_FALSE(plat::IsTempName(form, other)) << other;
  EXPECT_TRUE(plat::IsTempName(form, ".qfu-abcdefghij12.tmp"));
  // The fourth field replaces the default alphabet, so the "g" in the second name below is refused
  // although the length fits.
  const plat::TempNameForm hex{".qfr-", 4, ".rsm", "0123456789abcdef"};
  EXPECT_TRUE(plat::IsTempName(hex, ".qfr-09af.rsm"));
  EXPECT_FALSE(plat::IsTempName(hex, ".qfr-09ag.rsm"));
  EXPECT_TRUE(plat::IsTempFileName(".qf-0123456789ab.tmp"));
  EXPECT_FALSE(plat::IsTempFileName(".qf-0123456789a-.tmp"));
}

}  // namespace
