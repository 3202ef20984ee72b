// The host's reference-counted string: the layout the public header builds, and
// HostStringHold reading it while leaving the block exactly as the host made it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HostStringLayout.h"
#include "QuorinFTP.h"
#include "library/HostString.h"

namespace {

std::int32_t Word(const char* s, int offset) {
  std::int32_t v;
  std::memcpy(&v, s + offset, 4);
  return v;
}

// A host string in a 4-byte aligned buffer with some slack after it, so that a
// read or write past the NUL would show.
struct Block {
  explicit Block(const std::string& text, std::int32_t refs)
      : words((QUORIN_HOST_STRING_SIZE(text.size()) + 16) / 4 + 1, 0x5A5A5A5A) {
    s = QuorinHostStringLayout(words.data(), text.data(), text.size(), refs).chars;
  }
  std::vector<unsigned char> Bytes() const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(words.data());
    return std::vector<unsigned char>(p, p + words.size() * 4);
  }
  std::vector<std::uint32_t> words;
  char* s = nullptr;
};

TEST(HostStringLayout, HeaderCharsAndNul) {
  for (const std::string& text : {std::string(), std::string("a"), std::string("C:\\JOB\\ZELT.INI"),
                                 std::string("with\0nul", 8), std::string(300, 'x')}) {
    Block b(text, 1);
    ASSERT_NE(b.s, nullptr);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(b.s) - reinterpret_cast<unsigned char*>(b.words.data()), 8);
    EXPECT_EQ(Word(b.s, -8), 1);
    EXPECT_EQ(Word(b.s, -4), static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(std::string(b.s, text.size()), text);
    EXPECT_EQ(b.s[text.size()], '\0');
    // Nothing written beyond the NUL.
    EXPECT_EQ(static_cast<unsigned char>(b.s[text.size() + 1]), 0x5A);
  }
}

TEST(HostStringLayout, NewCopiesCStringWithCountOne) {
  const QuorinHostString made = QuorinHostStringNew("ftp.ini");
  const char* s = made.chars;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Word(s, -8), 1);
  EXPECT_EQ(Word(s, -4), 7);
  EXPECT_STREQ(s, "ftp.ini");
  QuorinHostStringFree(made);

  const QuorinHostString empty = QuorinHostStringNew(nullptr);
  ASSERT_NE(empty.chars, nullptr);
  EXPECT_EQ(Word(empty.chars, -4), 0);
  EXPECT_EQ(empty.chars[0], '\0');
  QuorinHostStringFree(empty);
  QuorinHostStringFree(QuorinHostString{nullptr});  // ignored
}

// A host string is passed as the one pointer it holds, so RunFTP keeps the ABI of
// a char* parameter (stdcall RunFTP@4 on win32, one register natively).
static_assert(sizeof(QuorinHostString) == sizeof(char*), "one pointer, nothing else");
static_assert(alignof(QuorinHostString) == alignof(char*), "aligned as the pointer");

TEST(HostStringLayout, UsableFromC) {
  std::uint32_t buffer[8];
  char* s = LayoutFromC(buffer, "abc", QUORIN_HOST_STRING_CONSTANT);
  EXPECT_EQ(Word(s, -8), -1);
  EXPECT_EQ(Word(s, -4), 3);
  EXPECT_STREQ(s, "abc");
  char* n = NewFromC("x.ini");
  EXPECT_EQ(Word(n, -8), 1);
  EXPECT_EQ(Word(n, -4), 5);
  FreeFromC(n);
}

TEST(HostStringHold, NullIsEmpty) {
  qf::HostStringHold hold(nullptr);
  EXPECT_EQ(hold.Text(), "");
}

// Each case: the reference count the host set, the count seen while held.
struct HoldCase {
  std::int32_t refs;
  std::int32_t held;
};

TEST(HostStringHold, CountsWhileHeldAndRestoresHeaderExactly) {
  const HoldCase cases[] = {
      {1, 2},                  // the host's own single reference
      {0, 1},                  // a count the host keeps at zero
      {7, 8},                  // shared string
      {-1, -1},                // constant: never counted
      {-5, -5},                // any negative count is left alone
      {INT32_MAX, INT32_MAX},  // would wrap into the constant range
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.refs);
    const std::string name = "C:\\QUORIN\\JOB.INI";
    Block b(name, c.refs);
    const std::vector<unsigned char> before = b.Bytes();
    {
      qf::HostStringHold hold(b.s);
      EXPECT_EQ(Word(b.s, -8), c.held);
      EXPECT_EQ(hold.Text(), name);
      EXPECT_EQ(Word(b.s, -4), static_cast<std::int32_t>(name.size()));
    }
    EXPECT_EQ(b.Bytes(), before);
  }
}

TEST(HostStringHold, LengthFieldDecidesTheText) {
  // Embedded NUL kept; a zero length gives "" even though characters follow.
  Block nul(std::string("a\0b", 3), 1);
  EXPECT_EQ(qf::HostStringHold(nul.s).Text(), std::string("a\0b", 3));

  Block zero("", 1);
  EXPECT_EQ(qf::HostStringHold(zero.s).Text(), "");

  // A corrupt negative length reads as empty instead of far outside the block.
  Block bad("abc", 1);
  const std::int32_t negative = -3;
  std::memcpy(bad.s - 4, &negative, 4);
  const std::vector<unsigned char> before = bad.Bytes();
  {
    qf::HostStringHold hold(bad.s);
    EXPECT_EQ(hold.Text(), "");
  }
  EXPECT_EQ(bad.Bytes(), before);
}

TEST(HostStringHold, NestedHoldsStack) {
  Block b("x", 1);
  {
    qf::HostStringHold outer(b.s);
    {
      qf::HostStringHold inner(b.s);
      EXPECT_EQ(Word(b.s, -8), 3);
    }
    EXPECT_EQ(Word(b.s, -8), 2);
  }
  EXPECT_EQ(Word(b.s, -8), 1);
}

}  // namespace
