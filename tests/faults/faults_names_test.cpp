// Local names in whole jobs: temporary download files that never meet another
// file, names as long as the system takes, names that the local file system cannot
// store, two remote names for one local file, the inbox on a volume that runs full,
// a local folder reached through a symbolic link, and listings past their bound.
// Each job keeps what it cannot take on the server, goes on with the files after
// it, and deletes nothing that is not whole on this side.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fault_job.h"
#include "platform/files.h"
#include "platform/local_names.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;

namespace faults {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class NamesJob : public FaultJob {
 protected:
  void Serve(const std::string& name, const std::string& bytes) {
    peer_.files[name] = bytes;
    peer_.listing += FileLine(name, bytes.size());
  }
};

// A server that lists files named like the temporary files of older versions
// before the real file: each is an ordinary file, and every one arrives whole. The
// user's own files of such names in the local folder stay as they were.
TEST_F(NamesJob, FilesNamedLikeTemporaryFilesAreOrdinaryFiles) {
  Serve(".a.dat.partial", Content(70000, 1));
  Serve("~a.dat.partial", Content(70000, 2));
  Serve("a.dat", Content(70000, 3));
  Serve("b.dat", Content(5000, 4));
  WriteFile(local_ / ".b.dat.partial", "the user's own file");
  WriteFile(local_ / "~b.dat.partial", "another file of the user's");

  // Received files stay in the local folder, beside the user's.
  EXPECT_EQ(Run(Ini("DL", true, "LocalInbox=0\r\n")), 0);
  EXPECT_EQ(Sorted(ArgumentsOf(peer_, "DELE")),
            Sorted({".a.dat.partial", "~a.dat.partial", "a.dat", "b.dat"}));
  EXPECT_TRUE(ReadFile(local_ / ".a.dat.partial") == Content(70000, 1));
  EXPECT_TRUE(ReadFile(local_ / "~a.dat.partial") == Content(70000, 2));
  EXPECT_TRUE(ReadFile(local_ / "a.dat") == Content(70000, 3));
  EXPECT_TRUE(ReadFile(local_ / "b.dat") == Content(5000, 4));
  EXPECT_EQ(ReadFile(local_ / ".b.dat.partial"), "the user's own file");
  EXPECT_EQ(ReadFile(local_ / "~b.dat.partial"), "another file of the user's");
  CheckNothingLost();
  CheckNothingOutside();
}

// The longest name the local folder takes downloads (its temporary file has a short
// name of its own); a longer one is kept on the server and the file after it still
// comes. Native: 255 characters, and a listed name of 256 (which the listing cuts).
// Windows: 255 characters or the rest of MAX_PATH after the folder, whichever is less.
TEST_F(NamesJob, TheLongestNameDownloadsAndALongerOneIsKept) {
#if defined(_WIN32)
  const std::size_t folder = plat::ResolvePathByText("", local_.string()).size() + 1;
  const std::size_t longest = std::min<std::size_t>(255, 259 - folder);
#else
  const std::size_t longest = 255;
#endif
  const std::string fits = std::string(longest - 4, 'n') + ".dat";
  const std::string too_long = std::string(longest - 3, 'l') + ".dat";
  Serve(fits, Content(30000, 1));
  Serve(too_long, Content(30000, 2));
  Serve("after.dat", Content(3000, 3));

  EXPECT_EQ(Run(Ini("DL", true)), 0);
  EXPECT_EQ(ArgumentsOf(peer_, "RETR"), (std::vector<std::string>{fits, "after.dat"}));
  EXPECT_TRUE(ReadFile(inbox_ / fits) == Content(30000, 1));
  EXPECT_TRUE(ReadFile(inbox_ / "after.dat") == Content(3000, 3));
  EXPECT_EQ(peer_.files.count(too_long), 1u);
  EXPECT_EQ(peer_.files.count(fits), 0u);
  CheckNothingLost();
  CheckNothingOutside();
}

// Names that the local file system cannot store as that exact name are kept on the
// server and never stop the loop. On Windows: forbidden characters, device names
// with and without an extension, a trailing dot (a trailing blank cannot be listed:
// the listing's rules trim it). On POSIX the same names are ordinary files.
TEST_F(NamesJob, NamesTheLocalFileSystemCannotStoreAreKeptAndTheLoopGoesOn) {
  const std::vector<std::string> odd = {"a>b.dat", "q?.dat", "star*.dat", "pipe|.dat",
                                        "quote\".dat", "lt<.dat", "CON", "nul.dat",
                                        "COM1", "lpt9.txt", "trail."};
  int seed = 10;
  for (const std::string& n : odd) {
    Serve(n, Content(4000, seed++));
    Serve("ok" + std::to_string(seed) + ".dat", Content(4000, 100 + seed));
  }
  EXPECT_EQ(Run(Ini("DL", true)), 0);
  std::vector<std::string> got = ArgumentsOf(peer_, "RETR");
  for (int s = 11; s < seed + 1; ++s) {
    const std::string ok = "ok" + std::to_string(s) + ".dat";
    EXPECT_TRUE(ReadFile(inbox_ / ok) == Content(4000, 100 + s)) << ok;
  }
  for (const std::string& n : odd) {
    const bool fetched = std::find(got.begin(), got.end(), n) != got.end();
#if defined(_WIN32)
    EXPECT_FALSE(fetched) << n;
    EXPECT_EQ(peer_.files.count(n), 1u) << n << " deleted on the server";
#else
    // "CON" and "NUL.dat" are names like any other here; the rest too.
    EXPECT_TRUE(fetched) << n;
#endif
  }
  CheckNothingLost();
  CheckNothingOutside();
}

// Two remote names that name one local file: with Overwrite and DeleteS, the
// second would overwrite the first and both would be deleted on the server. The
// second is kept on the server (Windows compares without case and drops a trailing
// dot); on POSIX they are different files and both arrive.
TEST_F(NamesJob, TwoRemoteNamesForOneLocalFileKeepTheSecondOnTheServer) {
  Serve("a.dat", Content(9000, 1));
  Serve("A.DAT", Content(9000, 2));
  Serve("a.dat.", Content(9000, 3));
  Serve("next.dat", Content(900, 4));
  EXPECT_EQ(Run(Ini("DL", true, "LocalInbox=0\r\n")), 0);
  EXPECT_TRUE(ReadFile(local_ / "next.dat") == Content(900, 4));
#if defined(_WIN32)
  EXPECT_EQ(ArgumentsOf(peer_, "DELE"), (std::vector<std::string>{"a.dat", "next.dat"}));
  EXPECT_TRUE(ReadFile(local_ / "a.dat") == Content(9000, 1));
  EXPECT_EQ(peer_.files.count("A.DAT"), 1u);
  EXPECT_EQ(peer_.files.count("a.dat."), 1u);
#else
  EXPECT_EQ(ArgumentsOf(peer_, "DELE").size(), 4u);
  EXPECT_TRUE(ReadFile(local_ / "a.dat") == Content(9000, 1));
  EXPECT_TRUE(ReadFile(local_ / "A.DAT") == Content(9000, 2));
  EXPECT_TRUE(ReadFile(local_ / "a.dat.") == Content(9000, 3));
#endif
  CheckNothingLost();
  CheckNothingOutside();
}

// The inbox lies on another, small volume that runs full (a tmpfs of 64 KiB that
// tests/faults/small_inbox_run.sh mounts and names in QF_SMALL_INBOX_ROOT, beside a
// local folder on the disk). The file that does not fit stays whole in the local
// folder and nothing of it is left in the inbox, neither under its name nor under a
// temporary one; the one that fits arrives there. Both are whole on this side, so
// both are deleted on the server.
TEST_F(NamesJob, InboxOnAFullVolumeLeavesNoPartialFile) {
  const char* small = std::getenv("QF_SMALL_INBOX_ROOT");
  if (small == nullptr || *small == '\0')
    GTEST_SKIP() << "run through tests/faults/small_inbox_run.sh (needs a tmpfs mount)";
  std::string root = small;
#if defined(_WIN32)
  std::replace(root.begin(), root.end(), '/', '\\');
  root = "Z:" + root;
#endif
  local_ = fs::path(root) / "local";
  inbox_ = fs::path(root) / "INBOX";
  for (const auto& n : Names(inbox_)) fs::remove(inbox_ / n);
  for (const auto& n : Names(local_)) fs::remove(local_ / n);
  Serve("c.dat", Content(200000, 1));
  Serve("d.dat", Content(20000, 2));

  EXPECT_EQ(Run(Ini("DL", true)), 0);
  EXPECT_TRUE(ReadFile(local_ / "c.dat") == Content(200000, 1));
  EXPECT_FALSE(Exists(local_ / "d.dat"));
  EXPECT_EQ(Names(inbox_), std::vector<std::string>{"d.dat"});
  EXPECT_TRUE(ReadFile(inbox_ / "d.dat") == Content(20000, 2));
  CheckNothingLost();

  // The next job's file finds no partial file in the way.
  for (const auto& n : Names(inbox_)) fs::remove(inbox_ / n);
  peer_.listing.clear();
  Serve("e.dat", Content(10000, 3));
  EXPECT_EQ(Run(Ini("DL", true)), 0);
  EXPECT_EQ(Names(inbox_), std::vector<std::string>{"e.dat"});
  for (const auto& n : Names(inbox_)) fs::remove(inbox_ / n);
  for (const auto& n : Names(local_)) fs::remove(local_ / n);
}

#if !defined(_WIN32)
// Native only (Wine resolves the text already): the local folder is a symbolic link
// to a folder elsewhere. The markers ("..\" by default) and "..\INBOX\" are found
// beside the link, as configured, never beside the link's target.
TEST_F(NamesJob, MarkersAndInboxAreFoundFromLocalAsConfiguredBehindALink) {
  const fs::path deep = root_.path() / "elsewhere" / "deep";
  fs::create_directories(deep / "target");
  fs::create_directory(deep / "INBOX");
  const fs::path link = root_.path() / "local-link";
  fs::create_directory_symlink(deep / "target", link);
  Serve("m.dat", Content(6000, 1));
  const std::string ini = Ini("DL", true, "DirLog=..\\\r\n");
  std::string body = ini;
  const std::string from = "Local=" + local_.string(), to = "Local=" + link.string();
  body.replace(body.find(from), from.size(), to);
  // The Ini's own DirLog comes first in the text and wins: drop it.
  const std::size_t d = body.find("DirLog=" + (root_.path() / "").string());
  body.erase(d, body.find("\r\n", d) + 2 - d);
  local_ = link;

  EXPECT_EQ(Run(body), 0);
  EXPECT_TRUE(ReadFile(inbox_ / "m.dat") == Content(6000, 1));
  EXPECT_TRUE(Exists(root_.path() / "ZELT3OK.LOG"));
  EXPECT_TRUE(Exists(root_.path() / "ZELT3END.LOG"));
  EXPECT_FALSE(Exists(deep / "ZELT3OK.LOG"));
  EXPECT_FALSE(Exists(deep / "ZELT3END.LOG"));
  EXPECT_TRUE(Names(deep / "INBOX").empty());
  EXPECT_TRUE(Names(deep / "target").empty());
  CheckNothingLost();
  CheckNothingOutside();
}
#endif

// A listing past its bound (more than 4 194 304 entries) fails the download with
// result 6 and touches nothing: no file is fetched or deleted, the job says why in
// its usual words. A line of more than 1 MiB within it names no file to fetch.
TEST_F(NamesJob, AListingPastItsBoundFailsAndLosesNothing) {
  Serve("before.dat", Content(100, 1));
  peer_.listing += "-rw-r--r--   1 ftp      ftp      5 Jan 01 12:00 " + std::string(1100000, 'w') +
                   "\r\n";
  peer_.listing.reserve(peer_.listing.size() + 3 * 4194400);
  for (int i = 0; i < 4194400; ++i) peer_.listing += "x\r\n";
  Serve("after.dat", Content(100, 2));
  EXPECT_EQ(Run(Ini("DL", true)), 6);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(6));
  EXPECT_TRUE(ArgumentsOf(peer_, "RETR").empty());
  EXPECT_TRUE(ArgumentsOf(peer_, "DELE").empty());
  EXPECT_TRUE(Names(local_).empty());
  EXPECT_FALSE(Exists(root_.path() / "ZELT3END.LOG"));
  CheckNothingLost();
  CheckNothingOutside();
}

// The same listing within the bound: the cut line names nothing, the files around
// it arrive.
TEST_F(NamesJob, ALineLongerThanTheBoundNamesNoFile) {
  Serve("before.dat", Content(100, 1));
  peer_.listing += "-rw-r--r--   1 ftp      ftp      5 Jan 01 12:00 " + std::string(1100000, 'w') +
                   "\r\n";
  peer_.files[std::string(255, 'w')] = "the cut name";
  Serve("after.dat", Content(100, 2));
  EXPECT_EQ(Run(Ini("DL", true)), 0);
  EXPECT_EQ(ArgumentsOf(peer_, "RETR"), (std::vector<std::string>{"before.dat", "after.dat"}));
  EXPECT_EQ(peer_.files.count(std::string(255, 'w')), 1u);
  CheckNothingLost();
  CheckNothingOutside();
}

}  // namespace
}  // namespace faults
