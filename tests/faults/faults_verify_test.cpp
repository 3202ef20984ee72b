// Whole jobs with Verify=1 against the scripted peer: each transfer, judged whole
// by its size, is held against the digest the server gives for its copy -- "HASH"
// (chosen with "OPTS HASH" where another algorithm is in force) or the commands of
// their own, "XSHA256", "XSHA1", "XMD5", "XCRC", as FEAT lists them. The server's
// answer is the test's: the digest of the bytes it holds, or of bytes it does not
// (a block zeroed on the way, a server that kept other bytes than it reports).
// A difference fails the transfer and keeps the source; with Retries the next try
// counts; a server without digests gets one trace line and one warning, and its
// files count by their size. A job without Verify asks nothing of the kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fault_job.h"
#include "platform/file_digest.h"
#include "support/ftp_servers.h"

using jobtest::Exists;
using jobtest::ReadFile;

namespace faults {
namespace {

using plat::DigestKind;

constexpr std::size_t kFileSize = 120000;

// The bytes a lying server holds (or hands out) instead: the same size, one block
// zeroed.
std::string Damaged(std::string bytes) {
  std::fill(bytes.begin() + 40000, bytes.begin() + 44096, '\0');
  return bytes;
}

// Digest commands and their arguments, in the order sent.
std::vector<std::string> DigestCommands(qftest::ScriptedFtpPeer& peer) {
  std::vector<std::string> out;
  for (const std::string& c : peer.Commands()) {
    const std::string verb = c.substr(0, c.find(' '));
    if (verb == "HASH" || verb == "OPTS" || verb == "FEAT" || verb[0] == 'X') out.push_back(c);
  }
  return out;
}

// How the server answers the digest command of `kind` for `bytes` of `name`.
std::string DigestReply(const std::string& command, DigestKind kind, const std::string& bytes,
                        const std::string& name) {
  const std::string hex = plat::DigestHex(kind, bytes.data(), bytes.size());
  if (command == "HASH")
    return "213 " + std::string(plat::DigestName(kind)) + " 0-" + std::to_string(bytes.size()) +
           " " + hex + " " + name;
  if (command == "XCRC") {
    // Written as some servers write it: upper case with "0x", leading zeros dropped.
    std::string upper = hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.erase(0, std::min(upper.find_first_not_of('0'), upper.size() - 1));
    return "250 0x" + upper;
  }
  return "250 " + hex;
}

struct VerifyCase {
  const char* name;
  const char* op;        // "UL" or "DL"
  const char* features;  // FEAT lines ("" for a server without FEAT)
  const char* command;   // the digest command the job must use ("" for none)
  DigestKind kind;
  bool lie;              // the server's digest is of other bytes
  const char* keys;      // more keys
  int code;
  // The digest commands (FEAT and OPTS included) in order, with {f} for the file.
  std::vector<std::string> sent;
};

class VerifyBase : public FaultJob {
 protected:
  // Outside the job's folders, which the checks compare before and after.
  jobtest::TempDir trace_dir_{"verify-trace"};
  std::string TracePath() { return (trace_dir_.path() / "job.trc").string(); }
  int CountInTrace(const std::string& text) {
    const std::string t = Exists(TracePath()) ? ReadFile(TracePath()) : std::string();
    int n = 0;
    for (std::size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
    return n;
  }
  void ShowCommandsOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::string seen;
    for (const auto& cmd : peer_.Commands()) seen += "  " + cmd + "\n";
    ADD_FAILURE() << "commands the peer saw:\n" << seen;
  }
};

class VerifyJob : public VerifyBase, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyJob, HeldAgainstTheServersDigest) {
  const VerifyCase& c = GetParam();
  const bool up = std::string(c.op) == "UL";
  const std::string file = up ? "up1.bin" : "dn1.bin";
  if (up) {
    SeedLocal(1, kFileSize);
    peer_.listing = FileLine("elsewhere.txt", 5);
  } else {
    SeedRemote(1, kFileSize);
  }
  peer_.features = c.features;
  const std::string bytes = up ? Content(kFileSize, 1) : peer_.files[file];
  const std::string command = c.command;
  if (!command.empty()) {
    const std::string held = c.lie ? Damaged(bytes) : bytes;
    // Enough answers for every try; what is not asked stays unused.
    std::vector<qftest::Reply> answers;
    for (int i = 0; i < 3; ++i) answers.emplace_back(DigestReply(command, c.kind, held, file));
    peer_.Script(command, answers);
  }
  peer_.Script("OPTS", {"200 SHA-256"});
  ::testing::internal::CaptureStderr();
  const int code = Run(Ini(c.op, true, std::string("Verify=1\r\nTrace=") + TracePath() + "\r\n" + c.keys));
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(code, c.code);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(c.code));
  std::vector<std::string> want;
  for (std::string s : c.sent) {
    const std::size_t at = s.find("{f}");
    if (at != std::string::npos) s.replace(at, 3, file);
    want.push_back(s);
  }
  EXPECT_EQ(DigestCommands(peer_), want);
  if (c.code == 0) {
    CheckAllMoved(up, !up);
  } else {
    // The source stays; nothing of the transfer stands under the real name here.
    if (up) {
      EXPECT_TRUE(ReadFile(local_ / file) == bytes) << "the source is gone";
    } else {
      EXPECT_EQ(peer_.files.count(file), 1u) << "the server's copy was deleted";
      EXPECT_FALSE(Exists(local_ / file));
      EXPECT_FALSE(Exists(inbox_ / file));
    }
    EXPECT_EQ(ArgumentsOf(peer_, "DELE").size(), 0u);
  }
  const bool offered = !command.empty();
  EXPECT_EQ(CountInTrace("Verify: "), offered ? 0 : 1);
  EXPECT_EQ(err.find("Verify=1: ") != std::string::npos, !offered) << err;
  CheckNothingLost();
  CheckNothingOutside();
  ShowCommandsOnFailure();
}

const VerifyCase kVerifyCases[] = {
    // HASH with SHA-256 in force: asked as it is.
    {"HashDownload", "DL", "HASH SHA-1;SHA-256*;MD5", "HASH", DigestKind::kSha256, false, "", 0,
     {"FEAT", "HASH {f}"}},
    {"HashUpload", "UL", "HASH SHA-1;SHA-256*;MD5", "HASH", DigestKind::kSha256, false, "", 0,
     {"FEAT", "HASH {f}"}},
    // Another algorithm in force: SHA-256 chosen first, once per login.
    {"HashChosenDownload", "DL", "HASH MD5*;SHA-1;SHA-256", "HASH", DigestKind::kSha256, false, "", 0,
     {"FEAT", "OPTS HASH SHA-256", "HASH {f}"}},
    {"HashMismatchDownload", "DL", "HASH SHA-256*", "HASH", DigestKind::kSha256, true, "", 6,
     {"FEAT", "HASH {f}"}},
    {"HashMismatchUpload", "UL", "HASH SHA-256*", "HASH", DigestKind::kSha256, true, "", 5,
     {"FEAT", "HASH {f}"}},
    // The commands of their own, strongest first.
    {"Xsha256Download", "DL", "XCRC\nXMD5\nXSHA256", "XSHA256", DigestKind::kSha256, false, "", 0,
     {"FEAT", "XSHA256 {f}"}},
    {"Xsha256MismatchUpload", "UL", "XSHA256", "XSHA256", DigestKind::kSha256, true, "", 5,
     {"FEAT", "XSHA256 {f}"}},
    {"Xsha1Upload", "UL", "XMD5\nXSHA1", "XSHA1", DigestKind::kSha1, false, "", 0,
     {"FEAT", "XSHA1 {f}"}},
    {"Xmd5Upload", "UL", "XCRC\nXMD5", "XMD5", DigestKind::kMd5, false, "", 0, {"FEAT", "XMD5 {f}"}},
    {"Xmd5MismatchDownload", "DL", "XMD5", "XMD5", DigestKind::kMd5, true, "", 6,
     {"FEAT", "XMD5 {f}"}},
    {"XcrcDownload", "DL", "XCRC", "XCRC", DigestKind::kCrc32, false, "", 0, {"FEAT", "XCRC {f}"}},
    {"XcrcMismatchUpload", "UL", "XCRC", "XCRC", DigestKind::kCrc32, true, "", 5,
     {"FEAT", "XCRC {f}"}},
    // HASH before the commands of its own, whatever algorithm it has.
    {"HashBeforeXsha256", "DL", "XSHA256\nHASH MD5*", "HASH", DigestKind::kMd5, false, "", 0,
     {"FEAT", "HASH {f}"}},
    // No digest offered: the job passes on the size alone, said once.
    {"NoDigestOffered", "DL", "MDTM\nSIZE", "", DigestKind::kMd5, false, "", 0, {"FEAT"}},
    {"NoFeatures", "UL", "", "", DigestKind::kMd5, false, "", 0, {"FEAT"}},
};
INSTANTIATE_TEST_SUITE_P(Digests, VerifyJob, ::testing::ValuesIn(kVerifyCases),
                         [](const auto& info) { return std::string(info.param.name); });


class VerifyMore : public VerifyBase {};

// A mismatch is worth another try (Retries): the second try's bytes match, the
// file counts, and only then is the server's copy deleted.
TEST_F(VerifyMore, MismatchTriedAgainWithRetries) {
  SeedRemote(1, kFileSize);
  peer_.features = "XMD5";
  const std::string bytes = peer_.files["dn1.bin"];
  peer_.Script("XMD5", {DigestReply("XMD5", DigestKind::kMd5, Damaged(bytes), "dn1.bin"),
                        DigestReply("XMD5", DigestKind::kMd5, bytes, "dn1.bin")});
  EXPECT_EQ(Run(Ini("DL", true, "Verify=1\r\nRetries=1\r\n")), 0);
  EXPECT_EQ(ArgumentsOf(peer_, "RETR").size(), 2u);
  EXPECT_EQ(ArgumentsOf(peer_, "XMD5").size(), 2u);
  CheckAllMoved(false, true);
  CheckNothingLost();
  ShowCommandsOnFailure();
}

// A success reply that vouches for nothing -- no digest in it, or one of another
// algorithm than the one in force -- fails the transfer as a mismatch does.
TEST_F(VerifyMore, AReplyWithoutTheDigestAskedForVouchesForNothing) {
  struct Case {
    const char* features;
    const char* command;
    std::string reply;
  };
  const std::string bytes = Content(kFileSize, 101);
  const Case cases[] = {
      {"XMD5", "XMD5", "250 Done."},
      {"XSHA1", "XSHA1", "250 " + plat::DigestHex(DigestKind::kMd5, bytes.data(), bytes.size())},
      {"HASH SHA-256*", "HASH", DigestReply("HASH", DigestKind::kSha1, bytes, "dn1.bin")},
  };
  for (const Case& c : cases) {
    peer_.files.clear();
    peer_.listing.clear();
    SeedRemote(1, kFileSize);
    peer_.features = c.features;
    peer_.Script(c.command, {c.reply});
    EXPECT_EQ(Run(Ini("DL", true, "Verify=1\r\n")), 6) << c.reply;
    EXPECT_EQ(peer_.files.count("dn1.bin"), 1u) << c.reply;
    EXPECT_FALSE(Exists(local_ / "dn1.bin")) << c.reply;
    EXPECT_FALSE(Exists(inbox_ / "dn1.bin")) << c.reply;
  }
}

// A server that closes the connection instead of giving the digest lost the line:
// the file is not taken on its size alone, and Retries fetch it again.
TEST_F(VerifyMore, ConnectionClosedInsteadOfTheDigestIsTriedAgain) {
  SeedRemote(1, kFileSize);
  peer_.features = "XMD5";
  qftest::Reply closing("421 Service closing control connection.");
  closing.close_after = true;
  peer_.Script("XMD5", {closing, DigestReply("XMD5", DigestKind::kMd5, peer_.files["dn1.bin"], "")});
  EXPECT_EQ(Run(Ini("DL", true, "Verify=1\r\nRetries=1\r\n")), 0);
  EXPECT_EQ(ArgumentsOf(peer_, "RETR").size(), 2u);
  CheckAllMoved(false, true);
  CheckNothingLost();
  ShowCommandsOnFailure();
}

// Atomic: the temporary file is held against the digest before the rename; a
// mismatch never gives it the real name and removes it.
TEST_F(VerifyMore, AtomicUploadMismatchIsNeverRenamed) {
  SeedLocal(1, kFileSize);
  peer_.listing = FileLine("elsewhere.txt", 5);
  peer_.features = "XSHA256";
  peer_.Script("XSHA256", {DigestReply("XSHA256", DigestKind::kSha256, Damaged(Content(kFileSize, 1)), "")});
  EXPECT_EQ(Run(Ini("UL", true, "Verify=1\r\nAtomic=1\r\n")), 5);
  const std::vector<std::string> stors = ArgumentsOf(peer_, "STOR");
  ASSERT_EQ(stors.size(), 1u);
  EXPECT_EQ(ArgumentsOf(peer_, "XSHA256"), stors) << "the temporary name is the one held";
  EXPECT_TRUE(ArgumentsOf(peer_, "RNFR").empty());
  EXPECT_EQ(ArgumentsOf(peer_, "DELE"), stors) << "the temporary file stays";
  EXPECT_EQ(peer_.files.count("up1.bin"), 0u);
  EXPECT_TRUE(ReadFile(local_ / "up1.bin") == Content(kFileSize, 1));
  CheckNothingLost();
  ShowCommandsOnFailure();
}

// Resume: a download whose bytes do not match keeps no part to go on from.
TEST_F(VerifyMore, ResumedDownloadMismatchKeepsNoPart) {
  SeedRemote(1, kFileSize);
  peer_.times["dn1.bin"] = "213 20240101120000";
  peer_.features = "HASH SHA-256*";
  peer_.Script("HASH", {DigestReply("HASH", DigestKind::kSha256, Damaged(peer_.files["dn1.bin"]), "dn1.bin")});
  EXPECT_EQ(Run(Ini("DL", true, "Verify=1\r\nResume=1\r\n")), 6);
  EXPECT_TRUE(Names(local_).empty()) << "a part or record was kept";
  EXPECT_EQ(peer_.files.count("dn1.bin"), 1u);
  CheckNothingLost();
  ShowCommandsOnFailure();
}

// A server that offers a digest but gives none for a file (a refusal, or a
// refused algorithm and nothing else offered) leaves the size as the judge: the
// job passes, traced per cause and said once.
TEST_F(VerifyMore, RefusedDigestsLeaveTheSizeAsTheJudge) {
  SeedRemote(2, kFileSize);
  peer_.features = "HASH MD5*;SHA-256";
  peer_.Script("OPTS", {"501 Unknown algorithm."});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run(Ini("DL", true, "Verify=1\r\nTrace=" + TracePath() + "\r\n")), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Asked once per login; no "HASH" in an algorithm the job did not choose.
  EXPECT_EQ(DigestCommands(peer_), (std::vector<std::string>{"FEAT", "OPTS HASH SHA-256"}));
  EXPECT_EQ(CountInTrace("Verify: "), 1);
  std::size_t warnings = 0;
  for (std::size_t at = err.find("Verify=1: "); at != std::string::npos; at = err.find("Verify=1: ", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << err;
  CheckAllMoved(false, true);
}

TEST_F(VerifyMore, RefusedForOneFileOnly) {
  SeedRemote(2, kFileSize);
  peer_.features = "XSHA1";
  peer_.Script("XSHA1", {"550 File too large to hash.",
                         DigestReply("XSHA1", DigestKind::kSha1, peer_.files["dn2.bin"], "")});
  EXPECT_EQ(Run(Ini("DL", true, "Verify=1\r\nTrace=" + TracePath() + "\r\n")), 0);
  EXPECT_EQ(ArgumentsOf(peer_, "XSHA1"), (std::vector<std::string>{"dn1.bin", "dn2.bin"}));
  EXPECT_EQ(CountInTrace("Verify: the server gave no digest of \"dn1.bin\""), 1);
  CheckAllMoved(false, true);
}

// Without Verify nothing is asked, even of a server that offers every digest:
// the job's lines are those of a job of before.
TEST_F(VerifyMore, WithoutVerifyNothingIsAsked) {
  SeedRemote(1, kFileSize);
  SeedLocal(1, kFileSize);
  peer_.features = "HASH SHA-256*\nXSHA256\nXMD5\nXCRC";
  EXPECT_EQ(Run(Ini("SY", true)), 0);
  EXPECT_TRUE(DigestCommands(peer_).empty());
}

// A dry run says which digest the server offers, and moves nothing.
TEST_F(VerifyMore, DryRunNamesTheDigestOffered) {
  SeedRemote(1, kFileSize);
  peer_.features = "XMD5\nHASH SHA-1*;SHA-256";
  const std::string plan = (root_.path() / "plan.txt").string();
  EXPECT_EQ(Run(Ini("DL", true, "Verify=1\r\nDryRun=" + plan + "\r\n")), 0);
  const std::string text = ReadFile(plan);
  EXPECT_NE(text.find("verify   SHA-256 by HASH"), std::string::npos) << text;
  EXPECT_TRUE(ArgumentsOf(peer_, "RETR").empty());
  EXPECT_TRUE(ArgumentsOf(peer_, "OPTS").empty()) << "a dry run chooses nothing on the server";
}

TEST_F(VerifyMore, DryRunSaysWhenNoDigestIsOffered) {
  SeedRemote(1, kFileSize);
  const std::string plan = (root_.path() / "plan.txt").string();
  EXPECT_EQ(Run(Ini("DL", true, "Verify=1\r\nDryRun=" + plan + "\r\n")), 0);
  const std::string text = ReadFile(plan);
  EXPECT_NE(text.find("verify   none  (the server offers no digest"), std::string::npos) << text;
}

// vsftpd and pyftpdlib, started as they ship: neither lists a digest command in
// FEAT (vsftpd: EPRT, EPSV, MDTM, PASV, REST STREAM, SIZE, TVFS, UTF8; pyftpdlib
// adds MLST, MFMT and others, no HASH or X*), so a Verify job asks nothing beyond
// FEAT, says so once and passes both ways on the sizes.
class VerifyRealServer : public VerifyBase,
                         public ::testing::WithParamInterface<qftest::RealFtpServer::Kind> {};

TEST_P(VerifyRealServer, OffersNoDigestAndTheJobPasses) {
  qftest::RealFtpServer srv(GetParam());
  ASSERT_TRUE(srv.ok()) << srv.error();
  jobtest::WriteFile(fs::path(srv.root()) / "down.bin", Content(kFileSize, 7));
  jobtest::WriteFile(local_ / "up.bin", Content(kFileSize, 8));
  const std::string ini =
      "[ZELT]\r\nServer=127.0.0.1:" + std::to_string(srv.port()) + "\r\nUser=" + srv.user() +
      "\r\nPwd=" + srv.password() + "\r\nPassive=1\r\nRemote=" + srv.login_dir() +
      "\r\nLocal=" + local_.string() + "\r\nDirLog=" + (root_.path() / "").string() +
      "\r\nOperation=SY\r\nMask=*.bin\r\nOverwrite=1\r\nVerify=1\r\nTrace=" + TracePath() + "\r\n";
  EXPECT_EQ(Run(ini), 0);
  EXPECT_TRUE(ReadFile(local_ / "down.bin") == Content(kFileSize, 7));
  EXPECT_TRUE(ReadFile(fs::path(srv.root()) / "up.bin") == Content(kFileSize, 8));
  EXPECT_EQ(CountInTrace("> FEAT"), 1);
  for (const char* c : {"> HASH", "> OPTS HASH", "> XSHA", "> XMD5", "> XCRC"})
    EXPECT_EQ(CountInTrace(c), 0) << c;
  EXPECT_EQ(CountInTrace("Verify: the server offers no digest"), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, VerifyRealServer,
                         ::testing::Values(qftest::RealFtpServer::Kind::Vsftpd,
                                           qftest::RealFtpServer::Kind::Pyftpdlib),
                         [](const auto& info) {
                           return info.param == qftest::RealFtpServer::Kind::Vsftpd ? "Vsftpd"
                                                                                    : "Pyftpdlib";
                         });

}  // namespace
}  // namespace faults
