// Word, number and text helpers of the listing parser.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ftp/msftput.h"
#include "net/msutils_words.h"

namespace {

// Checks the text helpers that cut a listing line into words, numbers, month names and link
// targets, mostly by rows of input and expected result. The tests share no state and may run in
// any order. A WordCase row asks for the word at a zero-based index: with first_only that word
// alone, otherwise everything from it to the end of the line. The second form keeps inner runs of
// blanks, which file names with blanks depend on.
struct WordCase {
  const char* text;
  int index;
  bool first_only;
  const char* expected;
};

// An index past the last word gives an empty string, not an error.
TEST(ListingWords, ExtractWordTable) {
  const WordCase cases[] = {
      {"alpha beta gamma", 0, true, "alpha"},
      {"alpha beta gamma", 1, true, "beta"},
      {"alpha beta gamma", 2, true, "gamma"},
      {"alpha beta gamma", 3, true, ""},
      {"alpha beta gamma", 1, false, "beta gamma"},
      {"alpha    beta   gamma  ", 1, true, "beta"},   // runs of blanks are one separator
      {"alpha    beta   gamma  ", 1, false, "beta   gamma"},
      {" alpha beta", 0, true, ""},                  // a leading blank gives an empty word 0
      {" alpha beta", 0, false, "alpha beta"},
      {" alpha beta", 1, true, "alpha"},
      {"alpha\tbeta gamma", 0, true, "alpha\tbeta"},  // tabs are not separators
      {"alpha\tbeta gamma", 1, true, "gamma"},
      {"alpha \t beta", 1, true, "beta"},            // but are trimmed after a blank
      {"", 0, true, ""},
      {"", 3, false, ""},
      {"single", 0, false, "single"},
      {"single", 1, false, ""},
      {"a b ", 2, true, ""},
      {"x\x01 y\x02", 1, true, "y"},  // control codes trimmed at the ends
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractWord(c.text, c.index, c.first_only), c.expected)
        << "'" << c.text << "' word " << c.index << (c.first_only ? " first" : " rest");
}

TEST(ListingWords, StrictIntegerConversion) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // In rows with ok false the value is never compared. The limits are tested on both sides:
  // 2147483647 is read, 2147483648 is refused rather than wrapped.
  const Case cases[] = {
      {"0", true, 0},
      {"1234", true, 1234},
      {"   42", true, 42},
      {"+7", true, 7},
      {"-7", true, -7},
      {"  -2147483648", true, INT_MIN},
      {"2147483647", true, INT_MAX},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"12 ", false, 0},   // nothing may follow the digits
      {"12a", false, 0},
      {"\t12", false, 0},  // only spaces may lead
      {"- 5", false, 0},
      {"0x10", false, 0},
      {"$10", false, 0},
      {"1,5", false, 0},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so a number left by an earlier row can't pass for this one's.
    int v = 0;
    EXPECT_EQ(TryStrToIntStrict(c.text, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    }
    // No row has -99 as its value, so getting it proves that the default was used.
    EXPECT_EQ(StrToIntDefStrict(c.text, -99), c.ok ? c.value : -99) << "'" << c.text << "'";
  }
}

// The lists of features and algorithms: every piece in order, empty ones kept.
TEST(ListingWords, SplitListKeepsEveryPiece) {
  using V = std::vector<std::string>;
  // n separators give n + 1 pieces, so empty text is one empty piece, not an empty list.
  EXPECT_EQ(SplitList("", ','), V{""});
  EXPECT_EQ(SplitList("sha256", ','), V{"sha256"});
  // The extra parentheses keep the macro from taking the commas inside the braces as argument
  // separators.
  EXPECT_EQ(SplitList("a,b,,c", ','), (V{"a", "b", "", "c"}));
  EXPECT_EQ(SplitList("type*;size*;modify*;", ';'), (V{"type*", "size*", "modify*", ""}));
  EXPECT_EQ(SplitList(",x", ','), (V{"", "x"}));
  EXPECT_EQ(SplitList("a;b,c", ','), (V{"a;b", "c"}));  // only the separator asked for
}

TEST(ListingWords, ExtractWordIntGivesMinusOneForNonNumbers) {
  EXPECT_EQ(ExtractWordInt("-rw-r--r-- 1 ftp ftp 1234 Jan", 4), 1234);
  EXPECT_EQ(ExtractWordInt("-rw-r--r-- 1 ftp ftp 12k Jan", 4), -1);
  // Word 5 of two words is empty, and an empty word is no number.
  EXPECT_EQ(ExtractWordInt("a b", 5), -1);
  // Other negative numbers come back as they are; only -1 stands for a failure.
  EXPECT_EQ(ExtractWordInt("size -5", 1), -5);
}

TEST(ListingWords, TrimRemovesCodesUpTo32Only) {
  EXPECT_EQ(TrimText(" \t\r\n\x01 name \x1f\x20"), "name");
  // The literals are split because a hex escape takes every hex digit after it, the "a" included.
  // Where char is signed, \xa0 is negative, so a signed comparison with 32 would wrongly trim it.
  EXPECT_EQ(TrimText("\x7f" "a" "\xa0"), "\x7f" "a" "\xa0");  // DEL and 8-bit bytes stay
  EXPECT_EQ(TrimText(""), "");
  EXPECT_EQ(TrimText("   "), "");
}

TEST(ListingWords, LastPos) {
  // Positions count from 1, leaving 0 for "not found": the last blank of "a b c" is at offset 3,
  // so 4.
  EXPECT_EQ(LastPos(" ", "a b c"), 4);
  EXPECT_EQ(LastPos(" ", "abc"), 0);
  EXPECT_EQ(LastPos(" ", ""), 0);
  EXPECT_EQ(LastPos("ab", "abxab"), 4);
  EXPECT_EQ(LastPos(" ", "x "), 2);
  EXPECT_EQ(LastPos("", "abc"), 0);
}

TEST(ListingWords, LinkTargetOf) {
  EXPECT_EQ(LinkTargetOf("lrwxrwxrwx 1 root root 7 Oct 10  2022 bin -> usr/bin"), "usr/bin");
  EXPECT_EQ(LinkTargetOf("a -> b -> c"), "b -> c");  // the first arrow counts
  EXPECT_EQ(LinkTargetOf("name->  spaced target  "), "spaced target");
  // Without an arrow the text returns untouched, trailing blank included; only a target is
  // trimmed.
  EXPECT_EQ(LinkTargetOf("no arrow here "), "no arrow here ");
  EXPECT_EQ(LinkTargetOf("dangling ->"), "");
}

TEST(ListingWords, MonthFromNameIsExact) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthFromName(names[i]), i + 1) << names[i];
  // Case and length must both match; -1 lies outside the months 1 to 12.
  for (const char* bad : {"JAN", "jan", "January", "Ja", "", " Jan", "Jan ", "Sept"})
    EXPECT_EQ(MonthFromName(bad), -1) << "'" << bad << "'";
}

}  // namespace
