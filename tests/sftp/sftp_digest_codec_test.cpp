// The digest channel's packets: what the client sends byte for byte, and what it
// takes from a server -- the offers of real servers' VERSION packets (paramiko's,
// OpenSSH's, a server of the draft's names), and replies that are short, too
// long or of another kind, which must never be read past their end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sftp/msSftpDigestCodec.h"

namespace {

using namespace sftpdigest;

std::string U32(std::uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
std::string Str(const std::string& s) { return U32(static_cast<std::uint32_t>(s.size())) + s; }
Packet Make(std::uint8_t type, const std::string& body) { return Packet{type, body}; }

TEST(SftpDigestCodec, RequestsByteForByte) {
  EXPECT_EQ(InitPacket(), std::string("\0\0\0\5\1\0\0\0\3", 9));
  EXPECT_EQ(OpenForReadingPacket(7, "/d/a.bin"),
            U32(1 + 4 + 12 + 4 + 4) + '\3' + U32(7) + Str("/d/a.bin") + U32(1) + U32(0));
  EXPECT_EQ(ClosePacket(8, "h1"), U32(1 + 4 + 6) + '\4' + U32(8) + Str("h1"));
  const std::string body = U32(9) + Str("check-file-name") + Str("/d/a.bin") + Str("sha256") +
                           std::string(8 + 8 + 4, '\0');
  EXPECT_EQ(CheckFilePacket(9, "check-file-name", "/d/a.bin", "sha256"),
            U32(static_cast<std::uint32_t>(body.size() + 1)) + '\310' + body);
}

struct OfferCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> extensions;
  const char* request;  // "" for none
  bool by_handle;
  const char* asked;    // "" when nothing of ours is offered
};

class Offers : public ::testing::TestWithParam<OfferCase> {};

TEST_P(Offers, ChosenFromTheVersion) {
  const OfferCase& c = GetParam();
  std::string body = U32(3);
  for (const auto& e : c.extensions) body += Str(e.first) + Str(e.second);
  ServerVersion v;
  ASSERT_TRUE(ParseVersion(Make(kVersion, body), v));
  EXPECT_EQ(v.Version, 3u);
  const CheckFileOffer offer = FindCheckFile(v);
  EXPECT_EQ(offer.Request, c.request);
  if (offer.Request.empty()) return;
  EXPECT_EQ(offer.ByHandle, c.by_handle);
  std::string asked;
  EXPECT_EQ(ChooseAlgorithms(offer, asked), std::string(c.asked) != "");
  EXPECT_EQ(asked, c.asked);
}

const OfferCase kOffers[] = {
    // paramiko's SFTPServer: "check-file" on a handle, MD5 and SHA-1.
    {"Paramiko", {{"check-file", "md5,sha1"}}, "check-file", true, "sha1"},
    // OpenSSH's sftp-server: many extensions, no digest.
    {"OpenSsh",
     {{"posix-rename@openssh.com", "1"}, {"statvfs@openssh.com", "2"}, {"fstatvfs@openssh.com", "2"},
      {"hardlink@openssh.com", "1"}, {"fsync@openssh.com", "1"}, {"limits@openssh.com", "1"}},
     "", false, ""},
    {"NoExtensions", {}, "", false, ""},
    // By name where the server has it, the strongest algorithm it names.
    {"ByNameFirst", {{"check-file-handle", "md5,sha256"}, {"check-file-name", "MD5, SHA256 ,sha1"}},
     "check-file-name", false, "sha256"},
    {"HandleOnly", {{"check-file-handle", "sha512,md5"}}, "check-file-handle", true, "sha512"},
    // No list: all of ours, strongest first, and the server picks.
    {"NoList", {{"check-file-name", ""}}, "check-file-name", false, "sha256,sha512,sha1,md5"},
    // Only algorithms of others: nothing to ask.
    {"OnlyOthers", {{"check-file", "crc32,sha224"}}, "check-file", true, ""},
};
INSTANTIATE_TEST_SUITE_P(Servers, Offers, ::testing::ValuesIn(kOffers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SftpDigestCodec, VersionsThatAreBrokenAreRefused) {
  ServerVersion v;
  EXPECT_FALSE(ParseVersion(Make(kVersion, ""), v));
  EXPECT_FALSE(ParseVersion(Make(kVersion, U32(3) + U32(10) + "check"), v));  // name past the end
  EXPECT_FALSE(ParseVersion(Make(kVersion, U32(3) + Str("check-file")), v));  // no data
  EXPECT_FALSE(ParseVersion(Make(kStatus, U32(3)), v));                      // another kind
}

TEST(SftpDigestCodec, PacketsGatheredAndBounded) {
  PacketReader r;
  Packet p;
  const std::string whole = U32(5) + '\145' + U32(42);  // a status cut after its id
  r.Feed(whole.data(), 3);
  EXPECT_FALSE(r.Next(p));
  r.Feed(whole.data() + 3, whole.size() - 3);
  ASSERT_TRUE(r.Next(p));
  EXPECT_EQ(p.Type, kStatus);
  EXPECT_EQ(p.Body, U32(42));
  EXPECT_FALSE(r.Next(p));
  EXPECT_FALSE(r.Broken());

  for (std::uint32_t bad : {0u, kMaxPacket + 1, 0xFFFFFFFFu}) {
    PacketReader b;
    const std::string len = U32(bad);
    b.Feed(len.data(), len.size());
    EXPECT_FALSE(b.Next(p));
    EXPECT_TRUE(b.Broken()) << bad;
  }
}

struct ReplyCase {
  const char* name;
  std::uint8_t type;
  std::string body;
  bool ok;
};

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, ReadWithinTheirPacket) {
  const ReplyCase& c = GetParam();
  Reply r;
  EXPECT_EQ(ParseReply(Make(c.type, c.body), r), c.ok);
}

const ReplyCase kReplies[] = {
    {"Status", kStatus, U32(4) + U32(8) + Str("unsupported") + Str("en"), true},
    {"StatusWithoutMessage", kStatus, U32(4) + U32(8), true},
    {"StatusCut", kStatus, U32(4) + "\0\0", false},
    {"StatusMessagePastTheEnd", kStatus, U32(4) + U32(4) + U32(100) + "x", false},
    {"Handle", kHandle, U32(5) + Str("h"), true},
    {"EmptyHandle", kHandle, U32(5) + Str(""), false},
    {"HandleWithTrailingBytes", kHandle, U32(5) + Str("h") + "zz", false},
    {"HandleTooLong", kHandle, U32(5) + Str(std::string(300, 'h')), false},
    {"ExtendedReply", kExtendedReply, U32(6) + Str("check-file") + Str("md5") + std::string(16, 'x'), true},
    {"NoId", kExtendedReply, "\0\0", false},
    {"Data", 103, U32(6) + Str("bytes"), false},
};
INSTANTIATE_TEST_SUITE_P(Kinds, Replies, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SftpDigestCodec, CheckFileReply) {
  std::string alg, digest;
  ASSERT_TRUE(ParseCheckFileReply(Str("check-file") + Str("sha1") + std::string(20, '\7'), alg, digest));
  EXPECT_EQ(alg, "sha1");
  EXPECT_EQ(digest, std::string(20, '\7'));
  EXPECT_FALSE(ParseCheckFileReply(Str("check-file-x") + Str("sha1"), alg, digest));
  EXPECT_FALSE(ParseCheckFileReply(Str("check-file") + U32(9) + "sha", alg, digest));
  plat::DigestKind k;
  EXPECT_TRUE(DigestKindOf("SHA256", k));
  EXPECT_EQ(k, plat::DigestKind::kSha256);
  EXPECT_FALSE(DigestKindOf("crc32", k));
}

}  // namespace
