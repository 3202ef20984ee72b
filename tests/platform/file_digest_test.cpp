// File digests: the published test vectors of each algorithm, and a file's digest
// read through a stream in blocks equal to the digest of its bytes at once (a
// file larger than one block, ending mid-block).
#include <gtest/gtest.h>

#include <string>

#include "platform/exceptions.h"
#include "platform/file_digest.h"
#include "platform/streams.h"

namespace {

using plat::DigestKind;

struct Vector {
  DigestKind kind;
  const char* input;
  const char* hex;
};

// FIPS 180 and RFC 1321 examples; CRC-32 of "123456789" is the check value of
// the zlib / IEEE 802.3 CRC.
const Vector kVectors[] = {
    {DigestKind::kMd5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {DigestKind::kMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {DigestKind::kSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {DigestKind::kSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {DigestKind::kSha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {DigestKind::kCrc32, "123456789", "cbf43926"},
    {DigestKind::kCrc32, "", "00000000"},
};

TEST(FileDigest, KnownVectors) {
  for (const Vector& v : kVectors) {
    const std::string in = v.input;
    EXPECT_EQ(plat::DigestHex(v.kind, in.data(), in.size()), v.hex)
        << plat::DigestName(v.kind) << " of \"" << in << "\"";
    EXPECT_EQ(plat::DigestHex(v.kind, in.data(), in.size()).size(), 2 * plat::DigestSize(v.kind));
  }
}

TEST(FileDigest, StreamInBlocksEqualsTheWholeBuffer) {
  // Past one read block (256 KiB) and not a multiple of it.
  std::string bytes(700001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + (i >> 11)) & 0xFF);
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  for (DigestKind k : {DigestKind::kCrc32, DigestKind::kMd5, DigestKind::kSha1, DigestKind::kSha256,
                       DigestKind::kSha512}) {
    m.SetPosition(123);  // wherever it stands, all of it counts
    EXPECT_EQ(plat::StreamDigestHex(k, m), plat::DigestHex(k, bytes.data(), bytes.size()))
        << plat::DigestName(k);
    EXPECT_EQ(m.Position(), m.Size());
  }
}

}  // namespace
