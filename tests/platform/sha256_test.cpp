// SHA-256 against the standard's examples and lengths around the padding edges
// (55/56 bytes: the bit count still fits / no longer fits the last block).
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Known inputs are hashed in one call and compared with fixed digests, as hex text and as raw
// bytes. Pattern makes the input for the length tests: byte i is i mod 251, and as those sizes all
// stay below 251, no byte value repeats, so a dropped or misplaced byte changes the digest.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// The million bytes fill exactly 15625 blocks of 64, so the padding there takes a block of its
// own.
TEST(Sha256, StandardExamples) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::Sha256Hex(c.input.data(), c.input.size()), c.hex) << c.input.size() << " bytes";
}

// Padding adds at least 9 bytes, a marker and an 8-byte length: 55 + 9 = 64 fills one block, 56
// needs two. 119 and 120 repeat that edge one block later, as 119 + 9 = 128.
TEST(Sha256, LengthsAroundTheBlockEdges) {
  struct Case {
    std::size_t size;
    const char* hex;
  } cases[] = {
      {55, "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
      {56, "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
      {63, "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
      {64, "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
      {65, "4bfd2c8b6f1eec7a2afeb48b934ee4b2694182027e6d0fc075074f2fabb31781"},
      {119, "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
      {120, "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
  };
  for (const Case& c : cases) {
    const std::string input = Pattern(c.size);
    EXPECT_EQ(plat::Sha256Hex(input.data(), input.size()), c.hex) << c.size << " bytes";
  }
}

TEST(Sha256, DigestBytesMatchTheHexText) {
  const plat::Sha256Digest d = plat::Sha256("abc", 3);
  // The first and last of the 32 bytes equal the first and last hex pairs of "abc" above, which
  // fixes the byte order.
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[31], 0xad);
}

}  // namespace
