// Fingerprints as users write them: the one form the TLS engines compare.
#include <gtest/gtest.h>

#include "platform/tls.h"

namespace {

// 64 digits make 32 bytes, the length of a SHA-256 digest. The constant is also the expected
// output: lower case, without separators.
const char kHex[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(TlsFingerprint, SeparatorsBlanksAndCaseDoNotMatter) {
  const std::string colons =
      "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:ab:cd:EF";
  for (const std::string& text : {std::string(kHex), colons, "  " + colons + " ",
                                  std::string("0123456789ABCDEF 0123456789abcdef\t0123456789abcdef0123456789abcdef")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(plat::NormalizeFingerprint(text), kHex);
  }
}

TEST(TlsFingerprint, AnythingElseIsNoFingerprint) {
  const std::string hex(kHex);
  // 62 digits are one byte short and 66 one byte long. The "-0" entry has the right length of 64
  // characters but only 63 digits, so counting characters would not be enough.
  for (const std::string& text : {std::string(), hex.substr(0, 62), hex + "00",
                                  hex.substr(0, 40) /* SHA-1 length */, hex.substr(0, 63) + "g",
                                  hex.substr(0, 62) + "-0", std::string("sha256:") + kHex}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(plat::NormalizeFingerprint(text), "");
  }
}

}  // namespace
