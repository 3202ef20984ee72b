// TmsSftpClient through TmsRemoteSession, as the job uses it, against OpenSSH's
// sshd on loopback: the current folder and the names taken in it, the kept
// listing, the facts of one file, downloads and uploads judged whole (a fresh
// stat, the hidden temporary file, the server's size and the local file's stamp),
// resuming at an offset both ways, rename onto an existing file, Cancel and cuts
// in the middle of a transfer, and a keyboard-interactive login.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/Mswsock.h"
#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "sftp/msSftpClient.h"
#include "sshd_server.h"
#include "support/child_process.h"
#include "support/expect_raised.h"

namespace {

namespace fs = std::filesystem;
using qftest::ExpectRaised;
using qftest::ReadText;

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on. Binary mode keeps line ends as given, which the size
// checks rely on.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Append mode leaves the bytes already there alone and writes behind them, so a file can grow
// under a transfer that is reading it.
void AppendFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// The generator starts from a fixed seed, so a call with the same arguments gives the same bytes
// on every run. Different seeds make contents that cannot be mistaken for one another, and a piece
// missing, doubled or shifted in a transfer shows when the whole strings are compared.
std::string RandomBytes(std::size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Reads from the start whatever the position was, and leaves the stream standing at its end. An
// empty stream skips the read and gives an empty string.
std::string StreamText(TMemoryStream& s) {
  std::string out(static_cast<std::size_t>(s.Size()), '\0');
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(&out[0], s.Size());
  return out;
}

// The job's own hidden files left in a folder (none may be, after any transfer).
std::vector<std::string> TempFilesIn(const std::string& dir) {
  // Looks at the folder's direct entries only. The client's own rule, plat::IsTempFileName,
  // decides what counts as a temporary file, so the tests follow it if the naming changes.
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (plat::IsTempFileName(e.path().filename().string())) found.push_back(e.path().string());
  return found;
}

// Fills in the byte count alone and leaves the other fields at their defaults. The tests pass -1
// for "no size to go by". A caller that wants the listing's facts to count must set ListedTime
// too, as the listed-facts test does.
TmsExpectedSize Expect(std::int64_t bytes) {
  TmsExpectedSize e;
  e.Bytes = bytes;
  return e;
}

// Gives each test its own server, client and local folder, with the session open and standing in
// the server's data folder. The client is declared after the server and so is destroyed before it,
// while the server object still exists.
class SftpSessionTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, but gtest still calls
  // TearDown, so Quit must also cope with a client that never opened a session.
  void SetUp() override {
    if (!srv_.ok()) GTEST_SKIP() << "sshd: " << srv_.error();
    local_ = srv_.base() + "/local";
    fs::create_directories(local_);
    srv_.Configure(client_);
    ASSERT_NO_THROW(session().OpenSession());
    ASSERT_NO_THROW(session().ChangeDir(srv_.data()));
  }
  void TearDown() override { client_.Quit(); }

  // Hands out the base class, so the tests compile only against what the job can call. They go to
  // client_ directly for the rest, such as CurrentDir, SetTimeOut and CheckWithClose.
  TmsRemoteSession& session() { return client_; }
  // The path on this machine's disk. The server runs here too, so a test can prepare, change or
  // inspect a "remote" file without the client knowing of it.
  std::string Remote(const std::string& name) const { return srv_.data() + "/" + name; }
  std::string Local(const std::string& name) const { return local_ + "/" + name; }

  qftest::SshdServer srv_;
  TmsSftpClient client_{nullptr};
  std::string local_;
};

// --- the current folder and the names in it -------------------------------------

TEST_F(SftpSessionTest, ChangeDirTakesFoldersOnlyAndLaterNamesLieInIt) {
  fs::create_directory(Remote("sub"));
  // The two files named "f" differ in length, 7 and 17 bytes, so the sizes asked for at the end
  // tell which folder the bare name was looked up in.
  WriteFile(Remote("f"), "in data");
  WriteFile(Remote("sub/f"), "in the sub folder");
  const std::string data = client_.CurrentDir();
  // The client must report the folder as the server resolves it. The data folder's own path may
  // run through a symbolic link, so it is resolved with readlink before comparing.
  EXPECT_EQ(data, qftest::ShellOutput("readlink -f '" + srv_.data() + "'"));

  struct Case {
    const char* name;
    std::string dir;
    bool folder;
    std::string then;  // the current folder afterwards
  };
  // The cases build on each other: each starts in the folder the one before left. The two that
  // fail must leave data/sub as the current folder, and "back" returns to data for the size checks
  // below, so the order matters.
  const Case cases[] = {
      {"relative", "sub", true, data + "/sub"},
      {"parent", "..", true, data},
      {"absolute", data + "/sub", true, data + "/sub"},
      {"missing", "no such folder", false, data + "/sub"},
      {"a file", data + "/f", false, data + "/sub"},
      {"back", data, true, data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder) {
      EXPECT_NO_THROW(session().ChangeDir(c.dir));
    } else {
      ExpectRaised<EmsSftpStatusError>([&] { session().ChangeDir(c.dir); },
                                       [](const EmsSftpStatusError& e) {
                                         // Status 2 is SFTP's "no such file". It is expected for
                                         // the missing folder and also for the plain file, which
                                         // exists but is not a folder.
                                         EXPECT_EQ(e.Status, 2u) << e.what();
                                         EXPECT_EQ(e.Retry, rkPermanent);
                                       });
      EXPECT_TRUE(session().SessionUsable());
    }
    EXPECT_EQ(client_.CurrentDir(), c.then);
  }
  // A name is a file of the current folder.
  EXPECT_EQ(session().RemoteSize("f"), 7);
  session().ChangeDir("sub");
  EXPECT_EQ(session().RemoteSize("f"), 17);
}

TEST_F(SftpSessionTest, NamesThatAreNoFileOfTheFolderNeverReachTheServer) {
  WriteFile(Remote("victim"), "must stay");
  fs::create_directory(Remote("sub"));
  WriteFile(Remote("sub/victim"), "must stay too");
  // The forms are: empty, the two dot names, a path down, a path up, an absolute path, a trailing
  // slash and an embedded zero byte. The last is given its length of 11 (6 + 1 + 4) so the string
  // keeps what follows the zero; read as a C string it would be "victim", a file that exists.
  const std::string names[] = {"",           ".",          "..",
                               "sub/victim", "../victim",  srv_.data() + "/victim",
                               "victim/",    std::string("victim\0.txt", 11)};
  WriteFile(Local("up"), "local bytes");
  for (const std::string& n : names) {
    SCOPED_TRACE("name \"" + n + "\"");
    EXPECT_THROW(session().DeleteRemote(n), EArgumentError);
    EXPECT_THROW(session().RemoteSize(n), EArgumentError);
    // Both names of a rename are checked, so the bad one is tried first as the source and then as
    // the target of a file that does exist.
    EXPECT_THROW(session().RenameRemote(n, "x"), EArgumentError);
    EXPECT_THROW(session().RenameRemote("victim", n), EArgumentError);
    EXPECT_THROW(session().Store(Local("up"), n), EArgumentError);
    EXPECT_THROW(session().Retrieve(n, Local("down"), Expect(-1)), EArgumentError);
    TMemoryStream sink;
    // The overload that writes into a stream takes a path of its own through the client's
    // interface, so the name rule is tried on it as well as on the one that writes a local file.
    EXPECT_THROW(session().Retrieve(n, &sink, 0, Expect(-1)), EArgumentError);
    EXPECT_FALSE(fs::exists(Local("down")));
  }
  // A delete or rename that got through under one of these names would have removed or moved one
  // of the two files.
  EXPECT_EQ(ReadText(Remote("victim")), "must stay");
  EXPECT_EQ(ReadText(Remote("sub/victim")), "must stay too");
  EXPECT_TRUE(session().SessionUsable());
  EXPECT_TRUE(TempFilesIn(local_).empty());
}

// --- the listing --------------------------------------------------------------------

TEST_F(SftpSessionTest, ListingKeepsExactNamesAndIndexesRegularFilesOnly) {
  // Made and looked at on the server's side: a Windows program could name neither
  // "trail " nor both "Case" and "case", nor make a link.
  const std::string odd[] = {" lead", "trail ", "ünï €", "Case", "case", "semi;colon"};
  // The whole folder is made by one shell command. Each file holds its own name, so its size is
  // the name's length in bytes: 4 for "case", but 9 for "ünï €", whose three non-ASCII letters
  // take 2, 2 and 3 bytes in UTF-8. The parts are joined by &&, so the final "ok" appears only if
  // all of them worked.
  std::string make = "cd '" + srv_.data() + "'";
  for (const std::string& n : odd) make += " && printf %s '" + n + "' >'" + n + "'";
  // 6442450945 bytes. Cut to 32 bits this would be 2147483649, so a size that loses its upper half
  // cannot pass. truncate makes the file without writing its data.
  const std::int64_t big = (std::int64_t{6} << 30) + 1;  // beyond 32 bits, sparse
  make += " && mkdir folder && ln -s case 'link to file' && ln -s folder 'link to folder'"
          " && truncate -s " + std::to_string(big) + " big"
          " && touch -d '2003-04-05 06:07:08 UTC' Case && echo ok";
  ASSERT_EQ(qftest::ShellOutput(make), "ok");
  // Type letter (f d l) and size of each entry, by name.
  std::map<std::string, std::pair<char, std::int64_t>> facts;
  {
    std::istringstream lines(qftest::ShellOutput("cd '" + srv_.data() +
                                                 "' && find . -mindepth 1 -maxdepth 1 -printf '%y %s %P\\n'"));
    std::string line;
    while (std::getline(lines, line)) {
      // The type takes one character and a blank, so the size starts at index 2 and ends at the
      // next blank; everything behind that is the name, with its own blanks. "f 6 trail " gives
      // gap 3, size 6 and the name "trail ".
      const std::size_t gap = line.find(' ', 2);
      facts[line.substr(gap + 1)] = {line[0], std::stoll(line.substr(2, gap - 2))};
    }
  }

  session().ReadListing();
  // Six odd names, the folder, two links and "big" make ten entries.
  ASSERT_EQ(session().ListedCount(), 10);  // no "." or ".."
  int files = 0;
  for (int i = 0; i < session().ListedCount(); ++i) {
    const std::string name(session().ListedName(i));
    SCOPED_TRACE(name);
    EXPECT_FALSE(session().ListedNameCut(i));
    ASSERT_EQ(facts.count(name), 1u);
    const bool regular = facts[name].first == 'f';
    EXPECT_EQ(session().ListedIsFile(i), regular);
    // Folders and links are listed by name but are not found as files: for them the index is -1
    // even though the entry is there, also for the link that leads to a regular file.
    EXPECT_EQ(session().ListedFileIndex(name), regular ? i : -1);
    if (regular) {
      ++files;
      EXPECT_EQ(session().ListedBytes(i), facts[name].second);
    }
    std::int64_t t = 0;
    EXPECT_TRUE(session().ListedUtcTime(i, t));
    if (name == "Case") {
      // 2003-04-05 06:07:08 UTC in seconds since 1970, the time touch gave this file. A time taken
      // as local would be off by the zone's offset.
      EXPECT_EQ(t, 1049522828);
    }
  }
  // The six odd names and "big"; the folder and both links do not count.
  EXPECT_EQ(files, 7);
  EXPECT_EQ(session().ListedBytes(session().ListedFileIndex("big")), big);
  // Exact bytes: letter case counts, blanks count, a prefix is not the name.
  EXPECT_NE(session().ListedFileIndex("Case"), session().ListedFileIndex("case"));
  // In turn: another letter case, two names without their blank, a prefix, a folder that is listed
  // but is no file, and a name that is not there.
  for (const char* none : {"CASE", "lead", "trail", "semi", "folder", "missing"})
    EXPECT_EQ(session().ListedFileIndex(none), -1) << none;

  // A listing that fails keeps the one before.
  session().ChangeDir("folder");
  // The folder is removed while the session stands in it, so the next listing has nothing to open.
  // The ten entries checked afterwards are those of the parent folder, read before.
  ASSERT_EQ(qftest::ShellOutput("rmdir '" + Remote("folder") + "' && echo ok"), "ok");
  EXPECT_THROW(session().ReadListing(), EmsSftpStatusError);
  EXPECT_EQ(session().ListedCount(), 10);
  EXPECT_GE(session().ListedFileIndex("semi;colon"), 0);
}

// --- facts of one file ----------------------------------------------------------------

TEST_F(SftpSessionTest, SizeTimeAndSetTimeOfOneFile) {
  WriteFile(Remote("f"), std::string(1234, 'x'));
  fs::create_directory(Remote("folder"));
  // Gives the file an access time far from now. SFTP sends access and modification time as a pair,
  // so setting one means sending the other along; an access time replaced by the current time or
  // by the new modification time would show below.
  ASSERT_EQ(qftest::ShellOutput("touch -a -d '2010-01-01 00:00:00 UTC' '" + Remote("f") +
                                "' && echo ok"),
            "ok");
  EXPECT_EQ(session().RemoteSize("f"), 1234);
  const TmsExpectedSize e = session().ExpectedSize("f");
  EXPECT_EQ(e.Bytes, 1234);
  // The size was asked for this one file, not taken from a listing.
  EXPECT_FALSE(e.FromListing);
  EXPECT_TRUE(session().CanSetRemoteTime());
  EXPECT_TRUE(session().SetRemoteTime("f", 981173106));
  std::int64_t t = 0;
  EXPECT_TRUE(session().RemoteTime("f", t));
  EXPECT_EQ(t, 981173106);
  // The access time stays what it was.
  struct stat st {};
  ASSERT_EQ(stat(Remote("f").c_str(), &st), 0);
  // 2010-01-01 00:00:00 UTC, as touch set it above.
  EXPECT_EQ(st.st_atime, 1262304000);
  EXPECT_EQ(st.st_mtime, 981173106);

  // A missing file and a folder have no size; the session goes on.
  EXPECT_EQ(session().RemoteSize("missing"), -1);
  // A file that is not there is an answer, not an error: -1 for a size, false for a time, and
  // nothing is raised.
  EXPECT_EQ(session().ExpectedSize("missing").Bytes, -1);
  EXPECT_FALSE(session().RemoteTime("missing", t));
  EXPECT_FALSE(session().SetRemoteTime("missing", 981173106));
  EXPECT_EQ(session().RemoteSize("folder"), -1);
  EXPECT_TRUE(session().SessionUsable());
}

// --- downloads judged whole -----------------------------------------------------------

TEST_F(SftpSessionTest, RetrieveHoldsTheWholeStreamAgainstTheFreshSize) {
  // 3145745 bytes. The odd 17 make the size no multiple of a power-of-two block, so the last piece
  // is a short one.
  const std::string bytes = RandomBytes(3 * 1024 * 1024 + 17);
  WriteFile(Remote("f"), bytes);
  const auto size = static_cast<std::int64_t>(bytes.size());
  struct Case {
    const char* name;
    std::string before;       // what the stream holds already (it stands at its end)
    std::int64_t offset;
    std::int64_t expected;
    bool whole;
  };
  // What counts is the stream's full length at the end against the server's 3145745. Resumed at
  // 1000000, the 2145745 bytes fetched complete it. With 7 foreign bytes in front it ends at
  // 3145752. With 1000 bytes held but an offset of 2000 it ends at 3144745, which is 1000 short.
  const Case cases[] = {
      {"exact", "", 0, size, true},
      {"no size to go by", "", 0, -1, true},
      {"stale size: the fresh stat counts", "", 0, size - 1000, true},
      {"resumed at an offset", bytes.substr(0, 1000000), 1000000, size, true},
      {"foreign bytes in front", "garbage", 0, size, false},
      {"resumed at the wrong offset", bytes.substr(0, 1000), 2000, size, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    if (!c.before.empty())
      stream.WriteBuffer(c.before.data(), static_cast<std::int64_t>(c.before.size()));
    if (c.whole) {
      ASSERT_NO_THROW(session().Retrieve("f", &stream, c.offset, Expect(c.expected)));
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings, megabytes of
      // random bytes, on a failure.
      EXPECT_TRUE(StreamText(stream) == bytes);
    } else {
      ExpectRaised<EmsSftpSizeError>(
          [&] { session().Retrieve("f", &stream, c.offset, Expect(c.expected)); },
          [&](const EmsSftpSizeError& e) {
            // A wrong length may come right on another try, so the kind is transient and the
            // session stays usable.
            EXPECT_EQ(e.Retry, rkTransient);
            EXPECT_NE(std::string(e.what()).find(std::to_string(size)), std::string::npos)
                << e.what();
          });
    }
    EXPECT_TRUE(session().SessionUsable());
  }
}

TEST_F(SftpSessionTest, AFileThatChangesDuringTheDownloadIsNotTakenUntilFetchedAgain) {
  const std::string first = RandomBytes(8 * 1024 * 1024, 1), more = RandomBytes(4096, 2);
  WriteFile(Remote("growing"), first);
  const TmsExpectedSize expected = session().ExpectedSize("growing");
  ASSERT_EQ(expected.Bytes, static_cast<std::int64_t>(first.size()));
  // Set by the first progress call and never cleared, so the file grows once. The callback stays
  // in place for the second download, which it then leaves undisturbed.
  bool grown = false;
  session().OnRemoteProgress = [&](void*, std::int64_t) {
    if (!grown) AppendFile(Remote("growing"), more);
    grown = true;
  };
  // Someone still writes it: the bytes are no one state of the file. Worth
  // another try, and nothing stands under the name.
  try {
    session().Retrieve("growing", Local("growing"), expected);
    ADD_FAILURE() << "a file that grew meanwhile was taken";
  } catch (const EmsSftpChangedError& e) {
    EXPECT_EQ(e.Retry, rkTransient);
    EXPECT_NE(e.Message.find("changed while it was fetched"), std::string::npos) << e.Message;
  }
  EXPECT_TRUE(grown);
  EXPECT_FALSE(fs::exists(Local("growing")));
  EXPECT_TRUE(session().SessionUsable());
  // The next try, with nothing changing, takes it whole.
  ASSERT_NO_THROW(
      session().Retrieve("growing", Local("growing"), session().ExpectedSize("growing")));
  EXPECT_TRUE(ReadText(Local("growing")) == first + more);
}

// The job asks for a file's size just before it fetches it; with nothing sent in
// between, that answer is the download's "before". A rewrite after it is then
// caught as a change (the file is not taken as the job asked for it); after any
// other request the download asks afresh.
TEST_F(SftpSessionTest, ARewriteAfterTheJobsStatIsCaughtByTheDownload) {
  // The lengths differ, 20000 and 30001, so a change is seen in the size even if both writes fall
  // within the same second and carry the same time.
  const std::string old_bytes = RandomBytes(20000, 3), new_bytes = RandomBytes(30001, 4);
  WriteFile(Remote("other"), "x");
  for (const bool request_between : {false, true}) {
    SCOPED_TRACE(request_between ? "another request in between" : "nothing in between");
    fs::remove(Local("f"));
    WriteFile(Remote("f"), old_bytes);
    const TmsExpectedSize expected = session().ExpectedSize("f");
    ASSERT_EQ(expected.Bytes, static_cast<std::int64_t>(old_bytes.size()));
    // Asking about any other file ends the kept answer's use as the "before". The download then
    // asks anew, sees the 30001 new bytes before and after, and takes them although the expected
    // size passed in still says 20000.
    if (request_between) {
      ASSERT_EQ(session().RemoteSize("other"), 1);
    }
    WriteFile(Remote("f"), new_bytes);
    if (request_between) {
      ASSERT_NO_THROW(session().Retrieve("f", Local("f"), expected));
      EXPECT_TRUE(ReadText(Local("f")) == new_bytes);
      continue;
    }
    ExpectRaised<EmsSftpChangedError>(
        [&] { session().Retrieve("f", Local("f"), expected); },
        [&](const EmsSftpChangedError& e) { EXPECT_EQ(e.Retry, rkTransient); });
    EXPECT_FALSE(fs::exists(Local("f")));
    EXPECT_TRUE(session().SessionUsable());
  }
}

// The listing's exact facts (size and time) stand for the stat before a download.
// Whatever happened to the file since the listing, only one whole state of it is
// taken: unchanged, the listed bytes; changed since (before or during the
// transfer), fetched again with stats of its own; changing during that fetch too,
// not taken.
TEST_F(SftpSessionTest, ListedFactsStandForTheStatBeforeOnlyWhileTheyHold) {
  struct Case {
    const char* name;
    const char* since_listing;  // "", "rewritten", "touched" (same bytes, new time)
    // With 1, the first fetch is spoiled and the second one finds a quiet file. With 2, the second
    // is spoiled as well and the download gives up.
    int grows;                  // fetches during which it grows
  };
  const Case cases[] = {{"unchanged", "", 0},
                        {"rewritten since the listing", "rewritten", 0},
                        {"touched since the listing", "touched", 0},
                        {"grown during the transfer", "", 1},
                        {"growing during every transfer", "", 2}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file with contents of its own for each case, so nothing left from an earlier case can
    // match.
    const std::string name = "listed" + std::to_string(++n);
    const std::string old_bytes = RandomBytes(3 * 1024 * 1024, 10 + n);
    const std::string new_bytes = RandomBytes(2 * 1024 * 1024 + 5, 20 + n);
    const std::string more = RandomBytes(4096, 30 + n);
    WriteFile(Remote(name), old_bytes);
    bool stamped = false;
    // An old time makes any later write or touch differ from the listing for sure. SFTP version 3
    // counts whole seconds, so a file made and touched within one second would otherwise look
    // unchanged, and in the "touched" case the size does not tell either.
    qftest::ShellOutput("touch -d '2020-01-02 03:04:05 UTC' '" + Remote(name) + "'", &stamped);
    ASSERT_TRUE(stamped);
    session().ReadListing();
    const int at = session().ListedFileIndex(name);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(session().ListedBytesExact());
    // Size and time together are the listing's facts about the file; the time is what lets the
    // client notice a touch that leaves the size alone.
    TmsExpectedSize listed = Expect(session().ListedBytes(at));
    ASSERT_TRUE(session().ListedUtcTime(at, listed.ListedTime));
    std::string want = old_bytes;
    if (std::string(c.since_listing) == "rewritten") {
      WriteFile(Remote(name), new_bytes);
      want = new_bytes;
    } else if (std::string(c.since_listing) == "touched") {
      qftest::ShellOutput("touch '" + Remote(name) + "'", &stamped);
      ASSERT_TRUE(stamped);
    }
    // Once at the first progress of each of the first `grows` fetches.
    int fetches = 0;
    std::int64_t last = -1;
    session().OnRemoteProgress = [&](void*, std::int64_t bytes) {
      // A new fetch is recognised by its byte count falling below the last one seen; the very
      // first call is recognised by last still being -1. With grows at 1, fetch one appends (0 <
      // 1) and fetch two does not (1 < 1 is false), so it can end whole.
      if (bytes < last || last < 0) {
        if (fetches++ < c.grows) AppendFile(Remote(name), more);
      }
      last = bytes;
    };
    // The retry reads the file after its single growth, so the taken state is the old bytes with
    // the extra 4096 behind them.
    if (c.grows == 1) want += more;
    if (c.grows > 1) {
      EXPECT_THROW(session().Retrieve(name, Local(name), listed), EmsSftpChangedError);
      EXPECT_FALSE(fs::exists(Local(name)));
    } else {
      ASSERT_NO_THROW(session().Retrieve(name, Local(name), listed));
      EXPECT_TRUE(ReadText(Local(name)) == want);
    }
    // The callback refers to variables of this pass of the loop, so it must be gone before they
    // are.
    session().OnRemoteProgress = nullptr;
    EXPECT_TRUE(TempFilesIn(local_).empty());
    EXPECT_TRUE(session().SessionUsable());
  }
}

TEST_F(SftpSessionTest, RetrieveIntoAFileReplacesItOnlyWhenWhole) {
  const std::string bytes = RandomBytes(2 * 1024 * 1024);
  WriteFile(Remote("f"), bytes);
  WriteFile(Local("f"), "old local bytes");
  // A failed download (the file is gone on the server): the local file stays as
  // it was, and a new name gets no file.
  fs::rename(Remote("f"), Remote("moved"));
  EXPECT_THROW(session().Retrieve("f", Local("f"), Expect(static_cast<std::int64_t>(bytes.size()))),
               EmsSftpStatusError);
  // The old local file is not opened for writing, emptied or removed by a download that fails.
  EXPECT_EQ(ReadText(Local("f")), "old local bytes");
  EXPECT_THROW(session().Retrieve("f", Local("new"), Expect(-1)), EmsSftpStatusError);
  EXPECT_FALSE(fs::exists(Local("new")));
  fs::rename(Remote("moved"), Remote("f"));
  // Whole: the new bytes under the name.
  ASSERT_NO_THROW(session().Retrieve("f", Local("f"), session().ExpectedSize("f")));
  EXPECT_TRUE(ReadText(Local("f")) == bytes);
  EXPECT_TRUE(TempFilesIn(local_).empty());
}

// --- a cut in the middle ---------------------------------------------------------------

TEST_F(SftpSessionTest, ACutTransferLosesNothingAndIsALostLine) {
  // 16 MiB, so that plenty is still to come when the first progress call cuts the connection.
  const std::string bytes = RandomBytes(16 * 1024 * 1024);
  WriteFile(Remote("big"), bytes);
  WriteFile(Local("up"), bytes);
  struct Case {
    const char* name;
    bool download;
    bool existing;  // a file of that name is there before
  };
  for (const Case c : {Case{"download onto nothing", true, false},
                       Case{"download onto an old file", true, true},
                       Case{"upload", false, false}}) {
    SCOPED_TRACE(c.name);
    // The cut of the case before ended the session. A new one does not start in the data folder,
    // so the folder has to be chosen again.
    if (!session().SessionUsable()) {
      ASSERT_NO_THROW(session().OpenSession());
      session().ChangeDir(srv_.data());
    }
    fs::remove(Local("big"));
    if (c.existing) WriteFile(Local("big"), "old");
    bool cut = false;
    session().OnRemoteProgress = [&](void*, std::int64_t) {
      if (!cut) srv_.CutSessions();
      cut = true;
    };
    // The loss may surface in different calls and as different exception classes, so the common
    // base is expected and just the retry kind is held to: a lost line, which a new connection can
    // mend.
    ExpectRaised<Exception>(
        [&] {
          if (c.download)
            session().Retrieve("big", Local("big"), session().ExpectedSize("big"));
          else
            session().Store(Local("up"), "up");
        },
        [](const Exception& e) { EXPECT_EQ(e.Retry, rkLineLost) << e.ClassName() << ": " << e.what(); });
    session().OnRemoteProgress = nullptr;
    EXPECT_TRUE(cut);
    EXPECT_FALSE(session().SessionUsable());
    if (c.download) {
      // A file is there afterwards exactly if one was there before: the partial download never
      // takes the name.
      EXPECT_EQ(fs::exists(Local("big")), c.existing);
      if (c.existing) {
        EXPECT_EQ(ReadText(Local("big")), "old");
      }
    }
    EXPECT_TRUE(TempFilesIn(local_).empty());
  }
}

// --- uploads checked --------------------------------------------------------------------

TEST_F(SftpSessionTest, StoreCountsOnlyWhenTheServerHoldsTheLocalFile) {
  const std::string bytes = RandomBytes(3 * 1024 * 1024 + 5);
  const auto size = static_cast<std::int64_t>(bytes.size());
  WriteFile(Local("f"), bytes);
  // ChangedError stands for an EReadError, since it is the local file that moved, and Refused for
  // an EArgumentError raised before the remote file is made.
  enum class Outcome { Whole, SizeError, ChangedError, Refused };
  struct Case {
    const char* name;
    std::string on_server;  // the remote file before ("" none)
    std::int64_t offset;
    bool grow_local;        // the local file grows while it goes out
    Outcome outcome;
  };
  // The local file has 3145733 bytes. Over one twice as long, the upload must also shorten the
  // remote file. Resumed at 1234567 onto a file 4 bytes longer, it sends 1911166 bytes up to
  // 3145733, but "tail" remains behind them: the server reports 3145737 and the upload does not
  // count.
  const Case cases[] = {
      {"new file", "", 0, false, Outcome::Whole},
      {"over a longer file", std::string(static_cast<std::size_t>(size) * 2, 'o'), 0, false, Outcome::Whole},
      {"resumed onto its first part", bytes.substr(0, 1234567), 1234567, false, Outcome::Whole},
      {"resumed onto a longer file", bytes + "tail", 1234567, false, Outcome::SizeError},
#if defined(_WIN32)
      // The file is open for sending without write sharing: Windows refuses the
      // append, and the file goes out whole as it was.
      {"local file grows meanwhile", "", 0, true, Outcome::Whole},
#else
      {"local file grows meanwhile", "", 0, true, Outcome::ChangedError},
#endif
      {"offset past the local end", "", size + 1, false, Outcome::Refused},
  };
  // The server's size asked by an fstat before the close, or by a stat sent right
  // behind it (CheckWithClose): the same judgement.
  for (const bool with_close : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_close ? ", stat with the close" : ""));
      client_.CheckWithClose = with_close;
      // Written anew for each case, because the growing case leaves extra bytes in the local file.
      WriteFile(Local("f"), bytes);
      fs::remove(Remote("f"));
      if (!c.on_server.empty()) WriteFile(Remote("f"), c.on_server);
      bool grown = false;
      session().OnRemoteProgress = [&](void*, std::int64_t) {
        if (c.grow_local && !grown) AppendFile(Local("f"), "more");
        grown = true;
      };
      switch (c.outcome) {
        case Outcome::Whole:
          ASSERT_NO_THROW(session().Store(Local("f"), "f", c.offset));
          EXPECT_TRUE(ReadText(Remote("f")) == bytes);
          break;
        case Outcome::SizeError:
          ExpectRaised<EmsSftpSizeError>(
              [&] { session().Store(Local("f"), "f", c.offset); },
              [](const EmsSftpSizeError& e) { EXPECT_EQ(e.Retry, rkTransient); });
          break;
        case Outcome::ChangedError:
          ExpectRaised<EReadError>([&] { session().Store(Local("f"), "f", c.offset); },
                                   [](const EReadError& e) {
                                     EXPECT_NE(
                                         std::string(e.what()).find("changed while it was sent"),
                                         std::string::npos);
                                   });
          break;
        case Outcome::Refused:
          EXPECT_THROW(session().Store(Local("f"), "f", c.offset), EArgumentError);
          // An offset one past the end of the local file is refused before the server is asked to
          // create anything.
          EXPECT_FALSE(fs::exists(Remote("f")));
          break;
      }
      session().OnRemoteProgress = nullptr;
      // A wrong size or a refused offset is not the server declining to resume, so this flag stays
      // down in all the cases.
      EXPECT_FALSE(session().ResumeRefused());
      EXPECT_TRUE(session().SessionUsable());
    }
  // The local file is opened before the remote one, so a missing source leaves no empty file on
  // the server.
  EXPECT_THROW(session().Store(Local("missing"), "g"), EFOpenError);
  EXPECT_FALSE(fs::exists(Remote("g")));
}

// --- rename ----------------------------------------------------------------------------

TEST_F(SftpSessionTest, RenameRemoteReplacesAnExistingFileOnlyOnceTheSourceStands) {
  struct Case {
    const char* name;
    bool source;          // the source exists
    const char* target;   // "" none, "file", "folder"
    bool renamed;
  };
  const Case cases[] = {
      {"onto nothing", true, "", true},
      {"onto an existing file", true, "file", true},
      {"missing source, existing target", false, "file", false},
      {"onto a folder", true, "folder", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target may be a folder left by the case before, hence remove_all.
    fs::remove_all(Remote("to"));
    fs::remove(Remote("from"));
    if (c.source) WriteFile(Remote("from"), "new bytes");
    if (std::string(c.target) == "file") WriteFile(Remote("to"), "old bytes");
    if (std::string(c.target) == "folder") fs::create_directory(Remote("to"));
    if (c.renamed) {
      ASSERT_NO_THROW(session().RenameRemote("from", "to"));
      EXPECT_EQ(ReadText(Remote("to")), "new bytes");
      EXPECT_FALSE(fs::exists(Remote("from")));
    } else {
      // A refused rename must leave both sides as they were. The case that matters most is the
      // missing source: a client that cleared the target away first would lose the old file and
      // have nothing to put in its place.
      EXPECT_THROW(session().RenameRemote("from", "to"), EmsSftpStatusError);
      const std::string target = c.target;
      if (target == "file") {
        EXPECT_EQ(ReadText(Remote("to")), "old bytes");
      } else if (target == "folder") {
        EXPECT_TRUE(fs::is_directory(Remote("to")));
      }
      if (c.source) {
        EXPECT_EQ(ReadText(Remote("from")), "new bytes");
      }
    }
    EXPECT_TRUE(session().SessionUsable());
  }
}

TEST_F(SftpSessionTest, DeleteRemoteRemovesAFileAndRefusesWhatIsNone) {
  WriteFile(Remote("f"), "bytes");
  fs::create_directory(Remote("folder"));
  ASSERT_NO_THROW(session().DeleteRemote("f"));
  EXPECT_FALSE(fs::exists(Remote("f")));
  // "f" has just been deleted, so this second delete meets a missing file; "folder" exists but is
  // not a file. Neither gets better by trying again, hence the permanent kind.
  for (const char* none : {"f", "folder"}) {
    SCOPED_TRACE(none);
    ExpectRaised<EmsSftpStatusError>([&] { session().DeleteRemote(none); },
                                     [](const EmsSftpStatusError& e) { EXPECT_EQ(e.Retry, rkPermanent); });
    EXPECT_TRUE(session().SessionUsable());
  }
  EXPECT_TRUE(fs::is_directory(Remote("folder")));
}

// --- the session itself ------------------------------------------------------------------

TEST_F(SftpSessionTest, CancelDuringATransferEndsItAndANewSessionWorks) {
  const std::string bytes = RandomBytes(16 * 1024 * 1024);
  WriteFile(Remote("big"), bytes);
  WriteFile(Local("up"), bytes);
  for (const bool download : {true, false}) {
    SCOPED_TRACE(download ? "download" : "upload");
    // Cancel is called from inside the transfer's own callback, so it arrives while data is
    // moving.
    session().OnRemoteProgress = [&](void*, std::int64_t) { session().CancelOperation(); };
    EXPECT_THROW(download ? session().Retrieve("big", Local("big"), session().ExpectedSize("big"))
                          : session().Store(Local("up"), "up"),
                 EmsCanceledError);
    session().OnRemoteProgress = nullptr;
    // A cancelled transfer ends the whole session, since replies to requests already sent may
    // still be under way on the connection.
    EXPECT_FALSE(session().SessionUsable());
    EXPECT_FALSE(fs::exists(Local("big")));
    EXPECT_TRUE(TempFilesIn(local_).empty());
    ASSERT_NO_THROW(session().OpenSession());
    EXPECT_TRUE(session().SessionUsable());
    session().ChangeDir(srv_.data());
  }
  // With the callback gone the same client fetches the file whole, so the cancel does not carry
  // over into a later session.
  ASSERT_NO_THROW(session().Retrieve("big", Local("big"), session().ExpectedSize("big")));
  EXPECT_TRUE(ReadText(Local("big")) == bytes);
}

TEST_F(SftpSessionTest, CloseAndDropEndTheSession) {
  EXPECT_TRUE(session().SessionUsable());
  session().DropSession();
  EXPECT_FALSE(session().SessionUsable());
  EXPECT_EQ(client_.SocketHandle, ws::INVALID_SOCKET);
  // Without a session the call is refused as a wrong use of the object, not reported as a network
  // error.
  EXPECT_THROW(session().ReadListing(), EInvalidOperation);
  ASSERT_NO_THROW(session().OpenSession());
  EXPECT_TRUE(session().SessionUsable());
  session().CloseSession();
  EXPECT_FALSE(session().SessionUsable());
  EXPECT_EQ(client_.SocketHandle, ws::INVALID_SOCKET);
}

TEST_F(SftpSessionTest, AStalledServerEndsTheTransferByTheTimeOut) {
  WriteFile(Remote("f"), RandomBytes(4 * 1024 * 1024));
  // Two seconds keep the test short; the time-out must fire by itself, as the frozen server sends
  // nothing more.
  client_.SetTimeOut(2);
  srv_.Freeze(true);
  // The expected size is given outright: asking for it with ExpectedSize would already wait on the
  // frozen server, outside the check.
  ExpectRaised<EmsTimedOutError>(
      [&] { session().Retrieve("f", Local("f"), Expect(4 * 1024 * 1024)); },
      [](const EmsTimedOutError& e) { EXPECT_EQ(e.Retry, rkLineLost); });
  EXPECT_FALSE(session().SessionUsable());
  EXPECT_FALSE(fs::exists(Local("f")));
  EXPECT_TRUE(TempFilesIn(local_).empty());
  // Closing comes before the thaw on purpose: it must return although the server cannot answer.
  session().CloseSession();
  srv_.Freeze(false);
}

// --- keyboard-interactive ---------------------------------------------------------------

TEST(SftpKeyboardInteractive, PromptsAreAnsweredWithThePassword) {
  qftest::SshdServer srv(qftest::PasswordLogin::KeyboardInteractive);
  if (!srv.ok()) GTEST_SKIP() << "sshd: " << srv.error();
  if (srv.password_user().empty())
    GTEST_SKIP() << "no user with a known password: the tests make one only when run as root";
  TmsSftpClient client(nullptr);
  srv.Configure(client, false);
  client.UserName = srv.password_user();
  client.Password = srv.password();
  ASSERT_NO_THROW(client.OpenSession()) << srv.log();
  // The server's log shows that the login went this way and not by another method that would have
  // succeeded as well.
  EXPECT_NE(srv.log().find("keyboard-interactive"), std::string::npos);
  EXPECT_NO_THROW(client.ChangeDir(srv.data()));
  client.CloseSession();

  // The wrong password is the right one plus a letter. An error message that quoted the attempted
  // password would therefore contain the right one, and the search below would find it.
  client.Password = srv.password() + "x";
  ExpectRaised<EmsSftpLoginError>([&] { client.OpenSession(); },
                                  [&](const EmsSftpLoginError& e) {
                                    // The same password would be turned down again, so the login
                                    // is not worth repeating.
                                    EXPECT_EQ(e.Retry, rkPermanent);
                                    EXPECT_EQ(std::string(e.what()).find(srv.password()),
                                              std::string::npos);
                                  });
  EXPECT_FALSE(client.SessionUsable());
}

}  // namespace
