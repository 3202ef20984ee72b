// Whole jobs with Mlsd=1 and Utf8=1 against the scripted peer: the command lines
// of each key, "MLSD" only when the server's features offer it ("LIST" otherwise),
// names that come through exactly both ways (leading and repeated blanks, UTF-8
// names beyond the ANSI code page), folders, links and the folder entries of an
// MLSD listing never fetched, and names the local file system cannot hold kept on
// the server.
#include <algorithm>
#include <string>
#include <vector>

#include "fault_job.h"

using jobtest::ReadFile;
using jobtest::WriteFile;

namespace faults {
namespace {

const char* const kFeatures = "MDTM\nMLST type*;size*;modify*;\nSIZE\nUTF8";

std::string MlsdFile(const std::string& name, std::size_t size) {
  return "type=file;size=" + std::to_string(size) + ";modify=20240102030405; " + name + "\r\n";
}

// The file names of a folder as UTF-8 (the test program's own narrow names are
// not, on Windows).
std::vector<std::string> Utf8Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().u8string());
  std::sort(out.begin(), out.end());
  return out;
}

fs::path At(const fs::path& dir, const std::string& utf8_name) { return dir / fs::u8path(utf8_name); }

class MlsdJob : public FaultJob {
 protected:
  // Runs the INI as it is, without the no-loss bookkeeping of Run (whose narrow
  // names cannot hold every UTF-8 name on Windows); these cases check both sides
  // themselves.
  int RunPlain(const std::string& ini_body) {
    WriteFile(root_.path() / "job.ini", ini_body);
    return RunPath((root_.path() / "job.ini").string());
  }
  std::string Keys(const std::string& more) {
    return "LocalInbox=0\r\nDeleteS=0\r\nDeleteC=0\r\nOverwrite=1\r\n" + more;
  }
};

// Both keys on: "FEAT" once after the login, "OPTS UTF8 ON" as the features list
// UTF8, and "MLSD" in place of "LIST" for both listings; the rest as today.
TEST_F(MlsdJob, WithBothKeysTheCommandLinesAreThese) {
  SeedLocal(1, 1000);
  SeedRemote(1, 2000);
  peer_.features = kFeatures;
  peer_.mlsd_listing = MlsdFile("dn1.bin", 2000);
  const int code = Run(Ini("SY", true, "Mlsd=1\r\nUtf8=1\r\n"));
  EXPECT_EQ(code, 0);
  const std::vector<std::string> want = {
      "USER joe", "PASS pw", "FEAT", "OPTS UTF8 ON", "CWD /in",
      "TYPE A", "PASV", "MLSD", "TYPE I", "PASV", "STOR up1.bin", "SIZE up1.bin",
      "TYPE A", "PASV", "MLSD", "SIZE dn1.bin", "TYPE I", "PASV", "RETR dn1.bin",
      "DELE dn1.bin", "QUIT"};
  EXPECT_EQ(peer_.Commands(), want);
  CheckNothingLost();
  CheckAllMoved(true, true);
}

// Each key alone, and a server without MLSD (or without FEAT at all): the listing
// falls back to "LIST" and the job moves the files as today.
TEST_F(MlsdJob, EachKeyAloneAndTheFallbackToList) {
  const struct {
    const char* keys;
    const char* features;
    std::vector<std::string> login_tail;
    const char* listing;
  } cases[] = {
      {"Mlsd=1\r\n", kFeatures, {"FEAT"}, "MLSD"},
      {"Mlsd=1\r\n", "MDTM\nSIZE", {"FEAT"}, "LIST"},
      {"Mlsd=1\r\n", "", {"FEAT"}, "LIST"},
      {"Utf8=1\r\n", kFeatures, {"FEAT", "OPTS UTF8 ON"}, "LIST"},
      {"Utf8=1\r\n", "MDTM", {"FEAT"}, "LIST"},
      {"Mlsd=0\r\nUtf8=0\r\n", kFeatures, {}, "LIST"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.keys) + " / " + t.features);
    qftest::ScriptedFtpPeer peer;
    peer.features = t.features;
    peer.files["dn1.bin"] = Content(3000, 1);
    peer.listing = FileLine("dn1.bin", 3000);
    peer.mlsd_listing = MlsdFile("dn1.bin", 3000);
    std::string ini = Ini("DL", true, Keys(t.keys));
    const std::string port = ":" + std::to_string(peer_.Port());
    ini.replace(ini.find(port), port.size(), ":" + std::to_string(peer.Port()));
    fs::remove(local_ / "dn1.bin");
    EXPECT_EQ(RunPlain(ini), 0);
    std::vector<std::string> want = {"USER joe", "PASS pw"};
    want.insert(want.end(), t.login_tail.begin(), t.login_tail.end());
    for (const char* c : {"CWD /in", "TYPE A", "PASV"}) want.push_back(c);
    want.push_back(t.listing);
    for (const char* c : {"SIZE dn1.bin", "TYPE I", "PASV", "RETR dn1.bin", "QUIT"}) want.push_back(c);
    EXPECT_EQ(peer.Commands(), want);
    EXPECT_TRUE(ReadFile(local_ / "dn1.bin") == peer.files["dn1.bin"]);
  }
}

// Names with leading and repeated blanks, and UTF-8 names beyond code page 1252
// (Greek, CJK), arrive under their exact names; a folder, a link, the folder
// itself and its parent, and an entry of an unknown type are never fetched.
TEST_F(MlsdJob, DownloadedNamesAreExactAndOnlyFilesAreFetched) {
  const std::vector<std::string> files = {
      " lead.bin", "   three lead.bin", "two  blanks   inside.bin",
      "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.bin",             // Greek
      "\xE6\xBC\xA2\xE5\xAD\x97 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin",  // CJK
      "caf\xC3\xA9 na\xC3\xAFve.bin"};
  peer_.features = kFeatures;
  std::string listing = "type=cdir;modify=20240101000000; .\r\ntype=pdir; ..\r\n";
  int seed = 1;
  for (const std::string& n : files) {
    peer_.files[n] = Content(5000 + static_cast<std::size_t>(seed), seed);
    listing += MlsdFile(n, peer_.files[n].size());
    ++seed;
  }
  // Entries that are no files: the server holds bytes under their names too, so a
  // fetch of one would show.
  for (const char* n : {"folder.bin", "link.bin", "device.bin"}) peer_.files[n] = "not a file";
  listing += "type=dir;size=0; folder.bin\r\ntype=OS.unix=slink:/etc/passwd; link.bin\r\n"
             "type=OS.unix=chr-13/29; device.bin\r\n";
  peer_.mlsd_listing = listing;
  EXPECT_EQ(RunPlain(Ini("DL", true, Keys("Mlsd=1\r\nUtf8=1\r\n"))), 0);
  std::vector<std::string> fetched = ArgumentsOf(peer_, "RETR");
  std::sort(fetched.begin(), fetched.end());
  std::vector<std::string> want = files;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(fetched, want);
  EXPECT_EQ(Utf8Names(local_), want);
  // Compared whole, not printed: the contents are binary.
  for (const std::string& n : files) EXPECT_TRUE(ReadFile(At(local_, n)) == peer_.files[n]) << n;
}

// The same names uploaded: each arrives on the server under its exact name, byte
// for byte; with Overwrite=0 a name that the MLSD listing holds as a file is
// skipped, one it holds only as a folder is not.
TEST_F(MlsdJob, UploadedNamesAreExact) {
  const std::vector<std::string> files = {
      " lead.bin", "two  blanks   inside.bin", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.bin",
      "\xE6\xBC\xA2\xE5\xAD\x97 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.bin", "there.bin",
      "folder.bin"};
  int seed = 20;
  for (const std::string& n : files) WriteFile(At(local_, n), Content(7000, seed++));
  peer_.features = kFeatures;
  peer_.files["there.bin"] = "kept";
  peer_.mlsd_listing = MlsdFile("there.bin", 4) + "type=dir; folder.bin\r\n";
  EXPECT_EQ(RunPlain(Ini("UL", true,
                         "LocalInbox=0\r\nDeleteS=0\r\nDeleteC=0\r\nOverwrite=0\r\nMlsd=1\r\nUtf8=1\r\n")),
            0);
  for (const std::string& n : files) {
    if (n == "there.bin") continue;
    EXPECT_TRUE(peer_.Received(n) == ReadFile(At(local_, n))) << n;
  }
  EXPECT_EQ(peer_.files["there.bin"], "kept");
  EXPECT_EQ(ArgumentsOf(peer_, "STOR").size(), files.size() - 1);
}

// Names the local file system cannot hold as they are stay on the server, and the
// files after them still come: on Windows a trailing blank or a character such as
// ":"; with Utf8=1 everywhere on Windows bytes that are no UTF-8. Natively such
// names are bytes like any other.
TEST_F(MlsdJob, NamesTheLocalSystemCannotHoldAreKept) {
  const std::vector<std::string> names = {"trailing blank.bin ", "a:b.bin", "bad\xFF\xFE.bin",
                                          "fine.bin"};
  peer_.features = kFeatures;
  for (const std::string& n : names) {
    peer_.files[n] = Content(900, static_cast<int>(n.size()));
    peer_.mlsd_listing += MlsdFile(n, 900);
  }
  EXPECT_EQ(RunPlain(Ini("DL", true, "LocalInbox=0\r\nDeleteS=1\r\nMlsd=1\r\nUtf8=1\r\n")), 0);
#if defined(_WIN32)
  const std::vector<std::string> fetched = {"fine.bin"};
#else
  const std::vector<std::string> fetched = {"trailing blank.bin ", "a:b.bin", "bad\xFF\xFE.bin",
                                            "fine.bin"};
#endif
  EXPECT_EQ(ArgumentsOf(peer_, "RETR"), fetched);
  // Each one that was not fetched is still on the server (DeleteS only deletes
  // what was received).
  for (const std::string& n : names) {
    const bool got = std::find(fetched.begin(), fetched.end(), n) != fetched.end();
    EXPECT_EQ(peer_.files.count(n), got ? 0u : 1u) << n;
  }
  EXPECT_TRUE(ReadFile(local_ / "fine.bin") == Content(900, 8));
}

// With Utf8=1 the INI's values are names too: read in the ANSI code page (and
// turned into UTF-8) when the file has no byte order mark, taken as UTF-8 when it
// has one. Here the local folder is named by each: "café" in code page 1252, and
// "λ-café" (beyond it) in a UTF-8 file. Natively the values are bytes.
TEST_F(MlsdJob, IniValuesAreReadInTheFilesEncoding) {
  const struct {
    const char* bom;
    const char* local_in_ini;
#if defined(_WIN32)
    const char* folder_utf8;
#endif
  } cases[] = {
#if defined(_WIN32)
      {"", "caf\xE9", "caf\xC3\xA9"},
      {"\xEF\xBB\xBF", "\xCE\xBB-caf\xC3\xA9", "\xCE\xBB-caf\xC3\xA9"},
#else
      {"", "caf\xE9"},
      {"\xEF\xBB\xBF", "\xCE\xBB-caf\xC3\xA9"},
#endif
  };
  peer_.features = kFeatures;
  peer_.files["dn1.bin"] = Content(1500, 3);
  peer_.mlsd_listing = MlsdFile("dn1.bin", 1500);
  for (const auto& t : cases) {
    SCOPED_TRACE(t.local_in_ini);
#if defined(_WIN32)
    const fs::path folder = root_.path() / fs::u8path(t.folder_utf8);
#else
    const fs::path folder = root_.path() / t.local_in_ini;
#endif
    fs::create_directory(folder);
    std::string ini = Ini("DL", true, Keys("Mlsd=1\r\nUtf8=1\r\n"));
    const std::string local = "Local=" + local_.string();
    ini.replace(ini.find(local), local.size(),
                "Local=" + (root_.path() / "").string() + t.local_in_ini);
    EXPECT_EQ(RunPlain(t.bom + ini), 0);
    EXPECT_TRUE(ReadFile(folder / "dn1.bin") == peer_.files["dn1.bin"]);
  }
}

}  // namespace
}  // namespace faults
