// The SFTP client's rules that need no server: the bounds of the server's lines
// before its version (as OpenSSH's), the algorithm floor's judgement of a
// server's offer, which keyboard-interactive requests the password answers, and
// the retry kinds of its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sftp/msSftpAlgorithms.h"
#include "sftp/msSftpErrors.h"
#include "sftp/msSftpGreeting.h"
#include "sftp/msSftpPrompts.h"

namespace {

std::string FeedLines(TmsSshGreeting& g, std::size_t count, const std::string& line) {
  std::string fault;
  for (std::size_t i = 0; i < count && fault.empty(); ++i) fault = g.Feed(line.data(), line.size());
  return fault;
}

TEST(SftpGreeting, LinesBeforeTheVersionAreBoundedAsOpenSshBoundsThem) {
  const std::string version = "SSH-2.0-Peer\r\n";
  {
    // 1023 lines and then the version: taken, byte by byte as libssh2 reads it.
    TmsSshGreeting g;
    EXPECT_EQ(FeedLines(g, kMaxPreVersionLines - 1, "notice\r\n"), "");
    for (char c : version) EXPECT_EQ(g.Feed(&c, 1), "");
    EXPECT_TRUE(g.VersionSeen());
  }
  {
    // The 1024th line that is not the version ends it, and stays said.
    TmsSshGreeting g;
    const std::string fault = FeedLines(g, kMaxPreVersionLines, "notice\r\n");
    EXPECT_NE(fault.find("no SSH version in its first 1024 lines"), std::string::npos) << fault;
    EXPECT_EQ(g.Feed(version.data(), version.size()), fault);
  }
  {
    // One line of 8192 bytes is fine, one of 8193 is not; the version line too.
    TmsSshGreeting g;
    EXPECT_EQ(g.Feed(std::string(kMaxGreetingLine - 1, 'x').append("\n").data(), kMaxGreetingLine),
              "");
    TmsSshGreeting h;
    const std::string longer = "SSH-2.0-" + std::string(kMaxGreetingLine, 'x');
    EXPECT_NE(h.Feed(longer.data(), longer.size()).find("more than 8192 bytes"), std::string::npos);
  }
}

// A KEXINIT packet as a server sends it in the clear: length, padding, type 20,
// cookie, the name-lists (kex, host keys, ciphers and MACs each way, compression,
// languages), first-follows and reserved, padding.
std::string KexInit(const std::vector<std::string>& lists) {
  std::string body(1, '\x14');
  body += std::string(16, 'c');
  for (const std::string& l : lists) {
    for (int s = 24; s >= 0; s -= 8) body += static_cast<char>((l.size() >> s) & 0xff);
    body += l;
  }
  body += std::string(5, '\0');
  const std::string padding(4, '\0');
  std::string packet;
  const std::size_t len = 1 + body.size() + padding.size();
  for (int s = 24; s >= 0; s -= 8) packet += static_cast<char>((len >> s) & 0xff);
  packet += static_cast<char>(padding.size());
  return packet + body + padding;
}

TEST(SftpGreeting, TheServersOfferIsReadAndJudgedByTheFloor) {
  struct Case {
    std::vector<std::string> lists;
    std::vector<std::string> named;  // what the judgement must name; empty: meets the floor
  } cases[] = {
      {{"diffie-hellman-group1-sha1,diffie-hellman-group14-sha1", "ssh-dss", "3des-cbc", "3des-cbc",
        "hmac-md5,hmac-sha1-96", "hmac-md5"},
       {"key exchange: diffie-hellman-group1-sha1,diffie-hellman-group14-sha1",
        "host keys: ssh-dss", "ciphers to the server: 3des-cbc",
        "MACs to the server: hmac-md5,hmac-sha1-96"}},
      // One weak kind is enough to refuse, and only that kind is named.
      {{"curve25519-sha256", "ssh-ed25519", "aes128-ctr", "aes128-cbc,arcfour", "hmac-sha2-256",
        "hmac-sha2-256"},
       {"ciphers to the client: aes128-cbc,arcfour"}},
      {{"curve25519-sha256,diffie-hellman-group1-sha1", "ssh-rsa,ssh-ed25519", "aes256-ctr",
        "aes256-ctr", "hmac-sha1", "hmac-sha2-512"},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lists = c.lists;
    lists.insert(lists.end(), {"none", "none", "", ""});
    TmsSshGreeting g;
    const std::string bytes = "SSH-2.0-Peer\r\n" + KexInit(lists);
    ASSERT_EQ(g.Feed(bytes.data(), bytes.size()), "");
    const TmsSshOffer offer = g.Offer();
    ASSERT_TRUE(offer.Known);
    EXPECT_EQ(offer.Kex, c.lists[0]);
    const std::string below = BelowFloor(offer);
    if (c.named.empty()) {
      EXPECT_EQ(below, "");
    }
    for (const std::string& n : c.named) EXPECT_NE(below.find(n), std::string::npos) << below;
  }
  // A packet cut short is no offer (nothing is named from half a list).
  TmsSshGreeting g;
  const std::string cut =
      ("SSH-2.0-Peer\r\n" + KexInit({"a", "b", "c", "d", "e", "f", "", "", "", ""})).substr(0, 40);
  g.Feed(cut.data(), cut.size());
  EXPECT_FALSE(g.Offer().Known);
  EXPECT_EQ(BelowFloor(g.Offer()), "");
}

TEST(SftpPrompts, ThePasswordAnswersOnePasswordPromptOnly) {
  struct Case {
    std::vector<TmsSshPrompt> prompts;
    bool answered;
  } cases[] = {
      {{{"Password: ", false}}, true},
      {{{"(user@host) password: ", false}}, true},
      {{{"Password: ", true}}, false},  // echoed
      {{{"One-time code from your token: ", false}}, false},
      {{{"Password: ", false}, {"Password again: ", false}}, false},
      {{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPasswordRequest(c.prompts), c.answered) << PromptsText(c.prompts);
  EXPECT_EQ(PromptsText({{"Code:\x1b[2J ", false}, {"PIN: ", true}}),
            "\"Code:?[2J \", \"PIN: \" (echoed)");
}

}  // namespace

namespace {

// An SFTP server's words are no FTP reply: a text that happens to begin with an
// FTP "not now" code changes no retry kind.
TEST(SftpErrors, RetryKindsAreTheirOwnWhateverTheText) {
  const std::string text = "421 service not available";
  EXPECT_EQ(EmsServerError(text).Retry, rkPermanent);
  EXPECT_EQ(EmsSftpLoginError(text).Retry, rkPermanent);
  EXPECT_EQ(EmsSftpHostKeyError(text).Retry, rkPermanent);
  EXPECT_EQ(EmsSftpRenameError("450 " + text).Retry, rkPermanent);
  EXPECT_EQ(EmsSftpStatusError("451 " + text, 4).Retry, rkPermanent);
  EXPECT_EQ(EmsSftpStatusError(text, 7).Retry, rkLineLost);
  EXPECT_EQ(EmsSftpSessionError(text).Retry, rkLineLost);
  EXPECT_EQ(EmsSftpSizeError("550 " + text).Retry, rkTransient);
}

}  // namespace
