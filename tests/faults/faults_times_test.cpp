// Whole jobs with KeepTime and Newer against the scripted peer: the exact command
// lines each key adds, the times that received files take, and what a server that
// gives no time (or sets none) makes of them. The table of Newer's verdicts against
// real servers is in tests/job/e2e_times_jobs.py.
#include <algorithm>
#include <string>
#include <vector>

#include "fault_job.h"
#include "platform/file_times.h"

namespace faults {
namespace {

using jobtest::ReadFile;
using jobtest::WriteFile;

// 2023-11-14 22:13:20 UTC, and the same as the wire writes it.
constexpr std::int64_t kLocalTime = 1700000000;
const char* const kLocalTimeText = "20231114221320";
// 2025-01-01 12:00:00 UTC.
constexpr std::int64_t kServerTime = 1735732800;
const char* const kServerTimeText = "20250101120000";

std::int64_t TimeOf(const fs::path& p) {
  std::int64_t t = -1;
  EXPECT_TRUE(plat::GetFileTimeUtc(p.string(), t)) << p;
  return t;
}

class TimesJob : public FaultJob {
 protected:
  // The keys of these jobs: nothing deleted, nothing moved to the inbox.
  std::string Keys(const std::string& more) {
    return "DeleteS=0\r\nDeleteC=0\r\nLocalInbox=0\r\n" + more;
  }
  // A file on both sides: the same bytes, the local copy `local_time`, the
  // server's `server_time` (MDTM text; empty: the server gives none).
  void Both(const std::string& name, std::size_t size, std::int64_t local_time,
            const std::string& server_time) {
    const std::string bytes = Content(size, 7);
    WriteFile(local_ / name, bytes);
    ASSERT_TRUE(plat::SetFileTimeUtc((local_ / name).string(), local_time));
    peer_.files[name] = bytes;
    peer_.listing += FileLine(name, size);
    if (!server_time.empty()) peer_.times[name] = server_time;
  }
  std::string TracePath() { return (root_.path() / "job.trc").string(); }
  std::string TraceText() { return ReadFile(TracePath()); }
};

// KeepTime alone, up and down: "FEAT" after the login (the job uploads), "MFMT"
// with the local time after each upload, "MDTM" before each download.
TEST_F(TimesJob, WithKeepTimeTheCommandLinesAreThese) {
  SeedLocal(1, 1000);
  ASSERT_TRUE(plat::SetFileTimeUtc((local_ / "up1.bin").string(), kLocalTime));
  SeedRemote(1, 2000);
  peer_.times["dn1.bin"] = kServerTimeText;
  peer_.features = "MDTM\nMFMT\nSIZE";
  peer_.Script("MFMT", {std::string("213 Modify=") + kLocalTimeText + "; up1.bin"});
  const int code = Run(Ini("SY", true, "KeepTime=1\r\nDeleteS=1\r\nDeleteC=0\r\nLocalInbox=0\r\n"));
  EXPECT_EQ(code, 0);
  const std::vector<std::string> want = {
      "USER joe", "PASS pw", "FEAT", "CWD /in",
      "TYPE A", "PASV", "LIST", "TYPE I", "PASV", "STOR up1.bin", "SIZE up1.bin",
      std::string("MFMT ") + kLocalTimeText + " up1.bin",
      "TYPE A", "PASV", "LIST", "MDTM dn1.bin", "SIZE dn1.bin", "TYPE I", "PASV", "RETR dn1.bin",
      "DELE dn1.bin", "QUIT"};
  EXPECT_EQ(peer_.Commands(), want);
  EXPECT_EQ(ReadFile(local_ / "dn1.bin"), Content(2000, 101));
  EXPECT_EQ(TimeOf(local_ / "dn1.bin"), kServerTime);
  EXPECT_EQ(TimeOf(local_ / "up1.bin"), kLocalTime);  // the source is left as it was
}

// Newer with KeepTime under SY, one file on both sides whose local copy is newer
// (same size): "MDTM" to compare, the upload with its "MFMT", and the download
// half does not fetch the copy that was just sent.
TEST_F(TimesJob, WithNewerTheCommandLinesAreThese) {
  Both("both.bin", 1500, kLocalTime, "20231114221319");  // one second older there
  peer_.features = "MFMT";
  peer_.Script("MFMT", {std::string("213 Modify=") + kLocalTimeText + "; both.bin"});
  const int code = Run(Ini("SY", true, Keys("Overwrite=0\r\nNewer=1\r\nKeepTime=1\r\n")));
  EXPECT_EQ(code, 0);
  const std::vector<std::string> want = {
      "USER joe", "PASS pw", "FEAT", "CWD /in",
      "TYPE A", "PASV", "LIST", "MDTM both.bin",
      "TYPE I", "PASV", "STOR both.bin", "SIZE both.bin",
      std::string("MFMT ") + kLocalTimeText + " both.bin",
      "TYPE A", "PASV", "LIST", "QUIT"};
  EXPECT_EQ(peer_.Commands(), want);
}

// An identical file (same size, same second) is skipped both ways without a
// transfer; without KeepTime no "FEAT" is asked.
TEST_F(TimesJob, WithNewerAnIdenticalFileIsNotTransferred) {
  Both("same.bin", 900, kServerTime, kServerTimeText);
  const int code = Run(Ini("SY", false, Keys("Overwrite=0\r\nNewer=1\r\n")));
  EXPECT_EQ(code, 0);
  const std::vector<std::string> want = {
      "USER joe", "PASS pw", "CWD /in", "TYPE A", "PORT", "LIST", "MDTM same.bin",
      "TYPE A", "PORT", "LIST", "MDTM same.bin", "QUIT"};
  std::vector<std::string> got = peer_.Commands();
  for (std::string& c : got)
    if (c.rfind("PORT ", 0) == 0) c = "PORT";
  EXPECT_EQ(got, want);
  EXPECT_EQ(peer_.DataConnections(), 2);  // the two listings, nothing else
}

// Sizes that differ do not decide alone: the time is asked first ("MDTM"), and a
// copy on the server that is newer stays, however its size differs; a newer local
// copy of another size goes. The trace says why.
TEST_F(TimesJob, WithNewerADifferentSizeNeverReplacesANewerCopy) {
  Both("grown.bin", 1000, kLocalTime, kLocalTimeText);
  WriteFile(local_ / "grown.bin", Content(1200, 8));  // a later, longer version here
  ASSERT_TRUE(plat::SetFileTimeUtc((local_ / "grown.bin").string(), kLocalTime + 60));
  Both("stale.bin", 1000, kLocalTime, kServerTimeText);
  WriteFile(local_ / "stale.bin", Content(1300, 9));  // older here, and longer
  ASSERT_TRUE(plat::SetFileTimeUtc((local_ / "stale.bin").string(), kLocalTime));
  const int code =
      Run(Ini("UL", true, Keys("Overwrite=0\r\nNewer=1\r\nTrace=" + TracePath() + "\r\n")));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(peer_.Received("grown.bin"), Content(1200, 8));
  EXPECT_EQ(peer_.files["stale.bin"], Content(1000, 7));
  std::vector<std::string> mdtm, stor;
  for (const std::string& c : peer_.Commands()) {
    if (c.rfind("MDTM ", 0) == 0) mdtm.push_back(c);
    if (c.rfind("STOR ", 0) == 0) stor.push_back(c);
  }
  std::sort(mdtm.begin(), mdtm.end());
  EXPECT_EQ(mdtm, (std::vector<std::string>{"MDTM grown.bin", "MDTM stale.bin"}));
  EXPECT_EQ(stor, (std::vector<std::string>{"STOR grown.bin"}));
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("Newer: stale.bin: source 1300 bytes, time " + std::to_string(kLocalTime) +
                       "; target 1000 bytes, time " + std::to_string(kServerTime) +
                       ": target newer, skipped whatever the sizes"),
            std::string::npos)
      << trace;
}

// A side whose time is unknown: only a size difference would send the file again.
// Down: the server refuses "MDTM" for the file; up: the same. Both traced.
TEST_F(TimesJob, WithNewerAnUnknownTimeKeepsTheFileWhenTheSizesMatch) {
  Both("notime.bin", 800, kLocalTime, "");
  const int code = Run(Ini("SY", true, Keys("Overwrite=0\r\nNewer=1\r\nTrace=" + TracePath() + "\r\n")));
  EXPECT_EQ(code, 0);
  for (const std::string& c : peer_.Commands()) {
    EXPECT_NE(c.rfind("STOR", 0), 0u) << c;
    EXPECT_NE(c.rfind("RETR", 0), 0u) << c;
  }
  const std::string trace = TraceText();
  EXPECT_NE(trace.find("the server gives no time for notime.bin"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Newer: notime.bin: source 800 bytes, time " + std::to_string(kLocalTime) +
                       "; target 800 bytes, time ?: a time is unknown"),
            std::string::npos)
      << trace;
  EXPECT_EQ(TimeOf(local_ / "notime.bin"), kLocalTime);
}

// KeepTime where the server offers no "MFMT": nothing is sent for it and the trace
// says so once; a refused "MDTM" leaves the received file with its own time; a
// refused "MFMT" is no failure. The transfers themselves stand.
TEST_F(TimesJob, KeepTimeThatTheServerCannotServeFailsNothing) {
  SeedLocal(2, 600);
  SeedRemote(1, 700);  // no time known for dn1.bin
  const int code = Run(Ini("SY", true, Keys("KeepTime=1\r\nTrace=" + TracePath() + "\r\n")));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(peer_.Received("up1.bin"), Content(600, 1));
  EXPECT_EQ(peer_.Received("up2.bin"), Content(600, 2));
  EXPECT_EQ(ReadFile(local_ / "dn1.bin"), Content(700, 101));
  for (const std::string& c : peer_.Commands()) EXPECT_NE(c.rfind("MFMT", 0), 0u) << c;
  const std::string trace = TraceText();
  const std::string no_mfmt = "KeepTime: the server lists no MFMT";
  EXPECT_NE(trace.find(no_mfmt), std::string::npos) << trace;
  EXPECT_EQ(trace.find(no_mfmt), trace.rfind(no_mfmt)) << "traced more than once";
  EXPECT_NE(trace.find("the server gives no time for dn1.bin"), std::string::npos) << trace;

  // The same upload to a server that lists MFMT but refuses it.
  peer_.features = "MFMT";
  peer_.Script("MFMT", {"550 Permission denied.", "550 Permission denied."});
  for (const char* n : {"up1.bin", "up2.bin"}) peer_.files.erase(n);
  const int again = Run(Ini("UL", true, Keys("KeepTime=1\r\n")));
  EXPECT_EQ(again, 0);
  EXPECT_EQ(peer_.Received("up2.bin"), Content(600, 2));
}

// KeepTime with the inbox: the file in the inbox has the server's time.
TEST_F(TimesJob, KeepTimeReachesTheInbox) {
  SeedRemote(1, 5000);
  peer_.times["dn1.bin"] = "20250101120000.123";  // a fraction is dropped
  const int code = Run(Ini("DL", true, "KeepTime=1\r\nDeleteS=0\r\nLocalInbox=1\r\n"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(inbox_ / "dn1.bin"), Content(5000, 101));
  EXPECT_EQ(TimeOf(inbox_ / "dn1.bin"), kServerTime);
}

// With Mlsd the listing's "modify" fact is the server's time: no "MDTM" at all,
// neither for KeepTime nor for Newer.
TEST_F(TimesJob, KeepTimeAndNewerTakeTheMlsdModifyFact) {
  peer_.features = "MLST type*;size*;modify*;";
  peer_.files["dn1.bin"] = Content(2000, 101);
  Both("same.bin", 900, kServerTime, "");
  peer_.mlsd_listing = std::string("type=file;size=2000;modify=") + kServerTimeText +
                       ".250; dn1.bin\r\ntype=file;size=900;modify=" + kServerTimeText +
                       "; same.bin\r\n";
  const int code = Run(Ini("DL", true, Keys("Mlsd=1\r\nKeepTime=1\r\nNewer=1\r\nOverwrite=0\r\n")));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(local_ / "dn1.bin"), Content(2000, 101));
  EXPECT_EQ(TimeOf(local_ / "dn1.bin"), kServerTime);
  std::vector<std::string> retr;
  for (const std::string& c : peer_.Commands()) {
    EXPECT_NE(c.rfind("MDTM", 0), 0u) << c;
    if (c.rfind("RETR ", 0) == 0) retr.push_back(c);
  }
  EXPECT_EQ(retr, (std::vector<std::string>{"RETR dn1.bin"}));  // same.bin is identical
}

}  // namespace
}  // namespace faults
