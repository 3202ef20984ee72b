// The job's own rules that need no server: where the INI file is, how its keys
// read, the log lines and files, the mask matcher and mask lists, the local
// candidates, the size in KB and the names a download may never write.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ftp/msFTP.h"
#include "job/ZELTCause.h"
#include "job/ZELTKeys.h"
#include "job/ZELTResumeRecord.h"
#include "job/ZELTSessionFactory.h"
#include "job/ZELTunit.h"
#include "job_test_util.h"
#include "net/Mswsock.h"
#include "net/WinsockStartup.h"
#include "net/msTlsErrors.h"
#include "net/msutils.h"
#include "platform/ascii_case.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/gauge.h"
#include "platform/ini_file.h"
#include "platform/masks.h"
#include "platform/readable_units.h"
#include "platform/test_hooks.h"
#include "support/expect_raised.h"

#include "job_test_files.h"

using jobtest::ReadFile;
using jobtest::TempDir;
using jobtest::WriteFile;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- configuration path

struct PathCase {
  // May be empty. Whether this text holds a separator or, on Windows, a colon decides which of the
  // rules below applies.
  const char* arg;
  const char* host;
  // Compared character for character, so the upper-case ".INI" of a name derived from the host and
  // the unchanged case of a given name are both part of the rule.
  const char* expected;
};

#if defined(_WIN32)
TEST(ResolveConfigPath, Table) {
  // Three outcomes. An argument that names no file (empty, or ending with a separator or colon)
  // gives the host's own path with its last extension replaced, so "host.tar.exe" gives
  // "host.tar.INI". A bare file name is joined to the host's folder. A name that holds a drive or
  // folder part comes back unchanged, even when it is relative.
  const PathCase cases[] = {
      {"", "C:\\apps\\host.exe", "C:\\apps\\host.INI"},
      {"C:\\cfg\\", "C:\\apps\\host.exe", "C:\\apps\\host.INI"},  // ends with "\"
      {"D:", "C:\\apps\\host.exe", "C:\\apps\\host.INI"},         // ends with ":"
      {"job.ini", "C:\\apps\\host.exe", "C:\\apps\\job.ini"},     // bare name: host folder
      {"sub\\job.ini", "C:\\apps\\host.exe", "sub\\job.ini"},     // relative: unchanged
      {"D:job.ini", "C:\\apps\\host.exe", "D:job.ini"},           // drive, no "\"
      {"\\\\srv\\share\\j.ini", "C:\\apps\\host.exe", "\\\\srv\\share\\j.ini"},
      {"", "C:\\apps\\host", "C:\\apps\\host.INI"},               // host without extension
      {"", "C:\\a.b\\host", "C:\\a.b\\host.INI"},                 // dot of a folder only
      {"", "C:\\apps\\host.tar.exe", "C:\\apps\\host.tar.INI"},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(ResolveConfigPath(c.arg, c.host), c.expected) << "argument '" << c.arg << "'";
}
#else
TEST(ResolveConfigPath, Table) {
  // The same three outcomes, with both separators recognised but the colon an ordinary character,
  // so "C:job.ini" is a bare name and goes beside the host. An extension is looked for only after
  // the last separator: in "/opt/q.d/host" the dot belongs to the folder, and ".INI" is appended
  // instead of replacing anything.
  const PathCase cases[] = {
      {"", "/opt/q/host.bin", "/opt/q/host.INI"},
      {"cfg/", "/opt/q/host.bin", "/opt/q/host.INI"},          // ends with a separator
      {"cfg\\", "/opt/q/host.bin", "/opt/q/host.INI"},         // "\" counts as one too
      {"job.ini", "/opt/q/host.bin", "/opt/q/job.ini"},        // bare name: host folder
      {"sub/job.ini", "/opt/q/host.bin", "sub/job.ini"},       // relative: unchanged
      {"sub\\job.ini", "/opt/q/host.bin", "sub\\job.ini"},
      {"/etc/j.ini", "/opt/q/host.bin", "/etc/j.ini"},
      {"C:job.ini", "/opt/q/host.bin", "/opt/q/C:job.ini"},    // no drives here
      {"", "/opt/q/host", "/opt/q/host.INI"},                  // host without extension
      {"", "/opt/q.d/host", "/opt/q.d/host.INI"},              // dot of a folder only
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(ResolveConfigPath(c.arg, c.host), c.expected) << "argument '" << c.arg << "'";
}
#endif

// ---------------------------------------------------------------- configuration keys

class LoadConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { form = std::make_unique<TMainForm>(nullptr); }
  void TearDown() override {
    form.reset();
    // LoadConfig fills the global Config, which outlives the form. Without this reset the values
    // one test read would still be there when the next one starts.
    Config = TZELTConfig();
  }
  // Each call overwrites the same job.ini, so a test can load several contents in turn. The
  // returned path has a folder part, and LoadConfig therefore opens it as given instead of looking
  // beside the host executable.
  std::string Write(const std::string& body) {
    const fs::path p = dir.path() / "job.ini";
    WriteFile(p, body);
    return p.string();
  }
  TempDir dir{"cfg"};
  std::unique_ptr<TMainForm> form;
};

TEST_F(LoadConfigTest, AllSixteenKeysAreRead) {
  // The text mixes the forms the reader must accept: a section name in lower case, blanks around
  // "=" and after a value, quotes that are dropped, and numbers written as decimal, "0x10" or "$A"
  // (10). A flag is on for a number other than zero, so "-1" and "0x10" both read as true.
  ASSERT_TRUE(form->LoadConfig(Write(
      "[zelt]\r\nLocal = C:\\in \r\nDirLog=\"logs\\\"\r\nLocalInbox=1\r\nRemote=/up\r\n"
      "Operation=dl\r\nServer=ftp.example:2121\r\nUser=joe\r\nPwd=s3cret\r\nPassive=-1\r\n"
      "Overwrite=0x10\r\nDisconnect=1\r\nConnect=1\r\nDeleteS=1\r\nDeleteC=1\r\n"
      "Service=$A\r\nMask=a*;b*\r\n")));
  EXPECT_EQ(Config.Local, "C:\\in");
  EXPECT_EQ(Config.DirLog, "logs\\");
  EXPECT_TRUE(Config.LocalInbox);
  EXPECT_EQ(Config.Remote, "/up");
  EXPECT_EQ(Config.Operation, "dl");
  EXPECT_EQ(Config.Server, "ftp.example:2121");
  EXPECT_EQ(Config.User, "joe");
  EXPECT_EQ(Config.Pwd, "s3cret");
  EXPECT_TRUE(Config.Passive);
  EXPECT_TRUE(Config.Overwrite);
  EXPECT_TRUE(Config.Disconnect);
  EXPECT_TRUE(Config.Connect);
  EXPECT_TRUE(Config.DeleteS);
  EXPECT_TRUE(Config.DeleteC);
  EXPECT_EQ(Config.Service, 10);
  EXPECT_EQ(Config.Mask, "a*;b*");
}

// Each row of the key table fills one field of its own, and no name comes twice
// (the reader does not tell "Mask" from "MASK").
TEST(KeyTable, EachKeyFillsItsOwnFieldAlone) {
  TempDir dir{"keys"};
  const std::string file = (dir.path() / "job.ini").string();
  WriteFile(file, "[ZELT]\r\n");
  TZELTConfig defaults;
  // A file with nothing but the section header gives the baseline: what each key holds when it is
  // absent. The loop below compares every later reading with it.
  ReadZELTKeys(TIniFile(file), defaults);
  std::set<std::string> names;
  for (const TZELTKey& k : ZELTKeys()) {
    // A row points to its field through exactly one of three members, by the kind of value. With
    // none set the key would have nowhere to go; with two, it would not be clear which field holds
    // the value.
    EXPECT_EQ((k.Text ? 1 : 0) + (k.Flag ? 1 : 0) + (k.Number ? 1 : 0), 1) << k.Name;
    // insert reports false in its second part when the name is already in the set. Names are
    // folded to upper case first, so two rows that differ only in case count as a duplicate.
    EXPECT_TRUE(names.insert(plat::AsciiUpper(k.Name)).second) << k.Name;
    // The address is compared, not the content: the lookup must ignore case and return the table's
    // own row, so ZELTKeys has to hand out the same lasting table on each call.
    EXPECT_EQ(FindZELTKey(plat::AsciiUpper(k.Name)), &k) << k.Name;
    // A flag prints as "0" when it is off, whatever text its row holds as Default; the other kinds
    // must print their Default exactly.
    EXPECT_EQ(ZELTKeyValue(k, defaults), k.Kind == TZELTKeyKind::kBool ? "0" : k.Default)
        << k.Name;
    // 7 suits each kind of key: as text it is simply a value, as a flag it is not zero, and as a
    // number it lies within TimeOut's range of 5 to 3600, so it comes back unchanged and differs
    // from the default of 30.
    WriteFile(file, std::string("[ZELT]\r\n") + k.Name + "=7\r\n");
    TZELTConfig read;
    ReadZELTKeys(TIniFile(file), read);
    // Looking at all rows after setting just one is what finds a row wired to another key's field:
    // the wrong key would change, and the right one would keep its default.
    for (const TZELTKey& other : ZELTKeys()) {
      if (&other == &k)
        EXPECT_NE(ZELTKeyValue(other, read), ZELTKeyValue(other, defaults)) << k.Name;
      else
        EXPECT_EQ(ZELTKeyValue(other, read), ZELTKeyValue(other, defaults)) << k.Name << " / " << other.Name;
    }
  }
}

// TimeOut reads as a number of seconds from 5 to 3600; without the key, or with a
// text that is no number, it is 30, the clients' time-out of always.
TEST(KeyTable, TimeOutKeepsToItsRange) {
  TempDir dir{"keys"};
  const std::string file = (dir.path() / "job.ini").string();
  // Two different rules meet here. Text that is no number falls back to the default, so "abc" and
  // an empty value give 30, while a real number out of range moves to the nearest limit, so 0 and
  // -1 give 5 and 3601 gives 3600. Hexadecimal is read before the range is applied: 0x10 is 16.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"", 30},
      {"TimeOut=abc\r\n", 30},
      {"TimeOut=\r\n", 30},
      {"TimeOut=0\r\n", 5},
      {"TimeOut=-1\r\n", 5},
      {"TimeOut=4\r\n", 5},
      {"TimeOut=5\r\n", 5},
      {"TimeOut=300\r\n", 300},
      {"TimeOut=3600\r\n", 3600},
      {"TimeOut=3601\r\n", 3600},
      {"TimeOut=0x10\r\n", 16},
  };
  for (const auto& [line, seconds] : cases) {
    WriteFile(file, std::string("[ZELT]\r\n") + line);
    TZELTConfig read;
    ReadZELTKeys(TIniFile(file), read);
    EXPECT_EQ(read.TimeOut, seconds) << line;
  }
}

TEST_F(LoadConfigTest, DefaultsWhenSectionOrKeysAreMissing) {
  // A successful load replaces old values with defaults and does not merge: the key is absent from
  // [ZELT], so this text must be gone afterwards. A failed load is the opposite case and keeps
  // what was there.
  Config.Local = "left over";
  // The file exists but has no [ZELT] section. That still counts as loaded, and "Local" under
  // another section must not be picked up.
  ASSERT_TRUE(form->LoadConfig(Write("[OTHER]\nLocal=x\n")));
  EXPECT_EQ(Config.Local, "");
  EXPECT_EQ(Config.DirLog, "..\\");
  EXPECT_EQ(Config.Mask, "*.*");
  EXPECT_EQ(Config.Operation, "");
  EXPECT_EQ(Config.Service, 0);
  EXPECT_FALSE(Config.Passive || Config.Overwrite || Config.LocalInbox || Config.Connect ||
               Config.Disconnect || Config.DeleteS || Config.DeleteC);
}

TEST_F(LoadConfigTest, ValueRules) {
  struct Case {
    // Holds three INI lines in one text; the loop adds the section header before it and the last
    // line end after it.
    const char* line;
    bool overwrite;
    const char* operation;
    int service;
  };
  // Operation keeps its case but is cut to two characters, so "SYNC" becomes "SY" while "U" stays
  // as short as it is. Flags go through the number reader, which is why "True" and "Yes" are off.
  // Text that is no 32-bit number, such as "abc" or 99999999999, leaves Service at 0, and "0x"
  // without digits turns no flag on.
  const Case cases[] = {
      {"Overwrite=True\nOperation=SYNC\nService=abc", false, "SY", 0},  // words are not numbers
      {"Overwrite=Yes\nOperation=U\nService=2", false, "U", 2},
      {"Overwrite=1\nOperation=ul\nService= -3", true, "ul", -3},
      {"Overwrite=0\nOperation=\nService=99999999999", false, "", 0},  // beyond 32 bits
      {"Overwrite=0x\nOperation=\"DL\"\nService=0X1f", false, "DL", 31},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(form->LoadConfig(Write(std::string("[ZELT]\n") + c.line + "\n")));
    EXPECT_EQ(Config.Overwrite, c.overwrite) << c.line;
    EXPECT_EQ(Config.Operation, c.operation) << c.line;
    EXPECT_EQ(Config.Service, c.service) << c.line;
  }
}

TEST_F(LoadConfigTest, MaskAbsentOrEmpty) {
  // A key that is present but empty stays empty and does not fall back to "*.*". The difference
  // matters to a job: an empty mask takes no file at all, while "*.*" takes each name with a dot.
  ASSERT_TRUE(form->LoadConfig(Write("[ZELT]\nMask=\n")));
  EXPECT_EQ(Config.Mask, "");
  ASSERT_TRUE(form->LoadConfig(Write("[ZELT]\nLocal=x\n")));
  EXPECT_EQ(Config.Mask, "*.*");
}

TEST_F(LoadConfigTest, MissingFileKeepsTheEarlierValues) {
  Config.Server = "kept";
  EXPECT_FALSE(form->LoadConfig((dir.path() / "absent.ini").string()));
  // A folder of that name is not a configuration file either.
  fs::create_directory(dir.path() / "folder.ini");
  EXPECT_FALSE(form->LoadConfig((dir.path() / "folder.ini").string()));
  EXPECT_EQ(Config.Server, "kept");
}

TEST_F(LoadConfigTest, BareNameIsLookedForBesideTheHostNotInTheWorkingFolder) {
  // The file has to be written into the real folder of the test program, which is shared between
  // runs, so a random number keeps two runs from meeting on one name.
  const std::string name = "job_unit_bare_" + std::to_string(std::random_device()() % 100000) + ".ini";
  const fs::path beside_host = fs::path(plat::ExtractFilePath(plat::HostExePath())) / name;
  const std::string saved = plat::GetCurrentDir();
  ASSERT_TRUE(plat::SetCurrentDir(dir.str()));
  WriteFile(dir.path() / name, "[ZELT]\nServer=from-cwd\n");
  // At this point the file exists in the working folder only, so the failure proves that a bare
  // name is not looked for there. Writing the second file beside the host is what makes the next
  // load succeed.
  EXPECT_FALSE(form->LoadConfig(name));
  WriteFile(beside_host, "[ZELT]\nServer=beside-host\n");
  EXPECT_TRUE(form->LoadConfig(name));
  EXPECT_EQ(Config.Server, "beside-host");
  // With a separator the name is taken relative to the working folder.
  fs::create_directory(dir.path() / "sub");
  WriteFile(dir.path() / "sub" / "j.ini", "[ZELT]\nServer=relative\n");
  // The backslash is used on every platform, although the file was written through the native
  // path. LoadConfig must therefore turn it into a separator that the system can open.
  EXPECT_TRUE(form->LoadConfig("sub\\j.ini"));
  EXPECT_EQ(Config.Server, "relative");
  // The process must leave the temporary folder before the fixture removes it, since Windows
  // refuses to delete a folder that is a process's current one.
  plat::SetCurrentDir(saved);
  fs::remove(beside_host);
}

// ---------------------------------------------------------------- log and error file

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2026-03-04 05:06:07 for every stamp.
    TDateTime d = 0, t = 0;
    ASSERT_TRUE(plat::TryEncodeDate(2026, 3, 4, d));
    ASSERT_TRUE(plat::TryEncodeTime(5, 6, 7, 0, t));
    // A TDateTime counts days, with the time of day as a fraction, so the two encoded parts are
    // simply added to give one instant.
    instant = d + t;
    // The hook captures the fixture itself and reads the instant at each call. It must be taken
    // out again before the fixture goes, or a later clock reading would use a destroyed object.
    plat::SetClockForTests([this] { return instant; });
    // Built with the platform's own formatting functions instead of a fixed text, so the tests pin
    // the order (date, blank, time, blank) and not the layout of the date.
    stamp = plat::ShortDateStamp(instant) + " " + plat::LongTimeStamp(instant) + " ";
    form = std::make_unique<TMainForm>(nullptr);
    const std::string exe = plat::HostExePath();
    log_path = plat::ChangeFileExt(exe, ".LOG");
    err_path = plat::ChangeFileExt(exe, ".ERR");
    // The names come from the test program itself, so a file left by an earlier run would have the
    // same path. Both go before the test starts, since the log is appended to and old lines would
    // be counted.
    plat::DeleteFile(log_path);
    plat::DeleteFile(err_path);
  }
  void TearDown() override {
    form.reset();
    plat::SetClockForTests(nullptr);
    plat::DeleteFile(log_path);
    plat::DeleteFile(err_path);
  }
  // Reads the whole log back and cuts it at CR LF. A last line without its line end makes the
  // check fail, but the test goes on with the lines that were split off.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    EXPECT_TRUE(jobtest::SplitCrLf(ReadFile(log_path), lines)) << "every line ends with CR LF";
    return lines;
  }
  TDateTime instant = 0;
  std::string stamp;
  std::unique_ptr<TMainForm> form;
  std::string log_path, err_path;
};

TEST_F(LogTest, StampIsDateBlankTimeBlank) {
  EXPECT_EQ(StampedLine("x"), stamp + "x");
  EXPECT_EQ(StampedLine(""), stamp);
  // The time carries seconds.
  EXPECT_NE(plat::LongTimeStamp(instant).find("07"), std::string::npos);
}

TEST_F(LogTest, PrepareLogFilesNamesFilesAfterTheHostAndKeepsTheLog) {
  // An error file from an earlier job. PrepareLogFiles must remove it, or a job without errors
  // would seem to have failed with the old message.
  WriteFile(err_path, "old error\r\n");
  form->PrepareLogFiles();
  EXPECT_EQ(Config.LogFile, log_path);
  EXPECT_EQ(Config.ErrFile, err_path);
  // PrepareLogFiles also notes the current folder in the global SavedDir.
  EXPECT_EQ(SavedDir, plat::GetCurrentDir());
  EXPECT_FALSE(jobtest::Exists(err_path));
  ASSERT_TRUE(jobtest::Exists(log_path));
  // The log is created at once and empty, before any line is written.
  EXPECT_EQ(ReadFile(log_path), "");
  // An existing log keeps its lines; new ones are appended.
  form->LogInfo("first");
  form->PrepareLogFiles();
  form->LogInfo("");
  form->LogInfo("second");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{stamp + "first", stamp, stamp + "second"}));
  // The pane gets the plain text without the stamp, and a second PrepareLogFiles does not clear
  // it: "first" is still there. An empty message counts as a line in both places, shown in the log
  // as the stamp alone.
  EXPECT_EQ(form->Memo1->Lines(), (std::vector<std::string>{"first", "", "second"}));
}

TEST_F(LogTest, ErrorGoesPrefixedToPaneAndLogAndAloneToTheErrorFile) {
  form->PrepareLogFiles();
  form->LogError("Connessione al server non riuscita!");
  form->LogError("Verificare la connessione ad internet.");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            stamp + "Errore: Connessione al server non riuscita!",
                            stamp + "Errore: Verificare la connessione ad internet."}));
  // Each error replaces the one before, so after two calls the file holds the last message only.
  // It carries the stamp but not the "Errore: " prefix that the log and the pane show.
  EXPECT_EQ(ReadFile(err_path), stamp + "Verificare la connessione ad internet.\r\n");
  EXPECT_EQ(form->Memo1->Lines().back(), "Errore: Verificare la connessione ad internet.");
}

TEST_F(LogTest, UnwritableLogFilesAreLeftOutQuietly) {
  form->PrepareLogFiles();
  TempDir d{"nolog"};
  // The paths are changed after PrepareLogFiles has run, so that the writes themselves fail. The
  // messages must still reach the pane, with nothing raised and no folder made.
  Config.LogFile = (d.path() / "missing" / "x.LOG").string();
  Config.ErrFile = (d.path() / "missing" / "x.ERR").string();
  form->LogInfo("only in the pane");
  form->LogError("also");
  // Exactly two lines: a write that fails later adds no notice of its own. The notice about an
  // unwritable log belongs to PrepareLogFiles, as a test further down shows.
  EXPECT_EQ(form->Memo1->Lines(), (std::vector<std::string>{"only in the pane", "Errore: also"}));
  EXPECT_FALSE(jobtest::Exists(d.path() / "missing"));
}

TEST(LogFolder, LogDirValues) {
  const char sep = plat::PathDelimiter();
  const std::string s(1, sep);
#if defined(_WIN32)
  const std::string exe = "C:\\Jobs\\host.exe", abs = "D:\\logs", beside = "C:\\Jobs\\";
#else
  const std::string exe = "/opt/jobs/host", abs = "/var/log/quorinftp", beside = "/opt/jobs/";
#endif
  struct Case {
    std::string key, folder;
  };
  // In each case the result ends with exactly one separator, so a file name can be appended
  // directly. "..\\logs" keeps its ".." unresolved behind the host's folder, and its backslash
  // becomes the platform's own separator.
  const Case cases[] = {
      {"", beside},                             // no key: beside the host, as always
      {"logs", beside + "logs" + s},            // relative to the host's folder
      {"logs" + s, beside + "logs" + s},        // a trailing separator is not doubled
      {"..\\logs", beside + ".." + s + "logs" + s},  // written for Windows, both targets
      {abs, abs + s},                           // absolute: as given
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveLogFolder(c.key, exe), c.folder) << c.key;
}

TEST_F(LogTest, LogDirHoldsBothFilesNamedAfterTheHost) {
  TempDir d{"logdir"};
  Config.LogDir = d.path().string();
  form->PrepareLogFiles();
  // PrepareLogFiles has already turned the key into the two file paths, so it is no longer needed.
  // This fixture does not reset Config, and a folder left here would be used by later tests after
  // it has been removed.
  Config.LogDir.clear();
  // Only the file names come from the host here; the folder comes from LogDir. Taking the
  // extension off the bare name and adding ".LOG" or ".ERR" gives the same names as beside the
  // host.
  const std::string host = plat::ExtractFileName(plat::HostExePath());
  EXPECT_EQ(Config.LogFile, (d.path() / plat::ChangeFileExt(host, ".LOG")).string());
  EXPECT_EQ(Config.ErrFile, (d.path() / plat::ChangeFileExt(host, ".ERR")).string());
  form->LogError("x");
  EXPECT_TRUE(jobtest::Exists(Config.LogFile));
  EXPECT_TRUE(jobtest::Exists(Config.ErrFile));
  // The path the host's own folder would give must stay unused, which shows that the key moves the
  // log and does not copy it.
  EXPECT_FALSE(jobtest::Exists(log_path)) << "nothing beside the host";
  // The pane shows the job's lines only: the log could be written.
  EXPECT_EQ(form->Memo1->Lines(), (std::vector<std::string>{"Errore: x"}));
}

TEST_F(LogTest, ALogThatCannotBeWrittenIsToldInThePane) {
  TempDir d{"nologdir"};
  Config.LogDir = (d.path() / "missing").string();
  form->PrepareLogFiles();
  Config.LogDir.clear();
  form->LogInfo("Inizializazione...");
  const std::vector<std::string> pane = form->Memo1->Lines();
  // One notice and one job line. The notice comes first, from PrepareLogFiles, and the LogInfo
  // that fails after it does not repeat it.
  ASSERT_EQ(pane.size(), 2u);
  EXPECT_EQ(pane[0], "Impossibile scrivere il file di log " + Config.LogFile);
  EXPECT_EQ(pane[1], "Inizializazione...");
  EXPECT_FALSE(jobtest::Exists(d.path() / "missing")) << "the folder is not made";
}

// ---------------------------------------------------------------- masks

TEST(MatchesMask, Table) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  const Case cases[] = {
      {"abc.txt", "*.*", true},     {"abc", "*.*", false},       {"abc", "*", true},
      {".x", "*.*", true},          {"ABC.TXT", "abc.txt", true}, {"abc.txt", "ABC.TXT", true},
      {"a", "a*?", true},           {"A", "a*?", true},          {"ab", "a?", true},
      {"a", "a?", false},           {"abc", "a?", false},        {"a", "a*??", true},
      {"dx", "[!a-c]*", true},      {"Bx", "[!a-c]*", false},    {"cx", "[!a-c]*", false},
      {"x", "[!a-c]*", true},       {"b", "[a-c]", true},        {"B", "[a-c]", true},
      {"d", "[a-c]", false},        {"-", "[!a-c]", true},       {"c", "[c-a]", false},
      {"q", "[xyq]", true},         {"\xe8" "a", "\xc8*", false}, {"\xe8" "a", "\xe8*", true},
      {"aXbXc", "*x*c", true},      {"aXbXd", "*x*c", false},    {"abcabd", "*ab?", true},
      {"report.txt", "re*.t?t", true}, {"re.txt", "re*.t?t", true}, {"", "", true},
      {"x", "", false},             {" a", " *", true},          {"a", " *", false},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*a*c", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << "'" << c.name << "' vs '" << c.mask << "'";
}

TEST(MatchesMask, InvalidMasksNameTheirPosition) {
  // 31 times "*a", 62 characters in all: one floating element more than a mask may have.
  const std::string thirty_one = [] {
    std::string m;
    for (int i = 0; i < 31; ++i) m += "*a";
    return m;
  }();
  // The first 60 characters are 30 times "*a", the largest number of floating elements still
  // accepted.
  const std::string thirty = thirty_one.substr(0, 60);
  struct Case {
    std::string mask;
    int pos;
  };
  // Positions count from 1. A set that is never closed is reported one past the end: "[abc" has 4
  // characters and gives 5. A misplaced "-" or an empty set is reported at the character that
  // breaks the rule, so "[a-c-e]" gives 5, its second "-". With too many stars the position is the
  // one after the 31st star, which stands at 61, so both masks give 62.
  const Case cases[] = {
      {"[abc", 5}, {"a[", 3}, {"[]", 2}, {"[!]", 3}, {"[-a]", 2}, {"[a-]", 4},
      {"[a-c-e]", 5}, {"*[a-", 5}, {thirty_one, 62}, {thirty + "*", 62},
  };
  for (const Case& c : cases) {
    qftest::ExpectRaised<EMaskException>(
        [&] { MatchesMask("a", c.mask); },
        [&](const EMaskException& e) {
          EXPECT_EQ(e.Message, "'" + c.mask + "' is an invalid mask at (" + std::to_string(c.pos) + ")");
        }, "no error for '" + c.mask + "'");
  }
  // Thirty floating elements are still fine.
  EXPECT_FALSE(MatchesMask("a", thirty));
}

TEST(SplitMasks, SeparatorsAndEmptyMasks) {
  using L = TStringList;
  // An empty text still yields one mask, the empty one, and not an empty list. In general there is
  // one mask more than there are separators, so ";," gives three empty ones.
  EXPECT_EQ(TMainForm::SplitMasks(""), L{""});
  EXPECT_EQ(TMainForm::SplitMasks("*.*"), L{"*.*"});
  EXPECT_EQ(TMainForm::SplitMasks("a*;b*"), (L{"a*", "b*"}));
  EXPECT_EQ(TMainForm::SplitMasks("a*,b*"), (L{"a*", "b*"}));
  // Blanks are not trimmed: the second mask begins with a blank and will match only names that do
  // too.
  EXPECT_EQ(TMainForm::SplitMasks("a*, b*"), (L{"a*", " b*"}));
  EXPECT_EQ(TMainForm::SplitMasks("a*;"), (L{"a*", ""}));
  EXPECT_EQ(TMainForm::SplitMasks(";,"), (L{"", "", ""}));
}

TEST(MatchesAnyMask, FirstMatchWinsAndLaterInvalidMasksAreNotCompiled) {
  EXPECT_TRUE(TMainForm::MatchesAnyMask("b1.txt", "a*;b*"));
  EXPECT_TRUE(TMainForm::MatchesAnyMask("b1.txt", "a*,b*"));
  EXPECT_FALSE(TMainForm::MatchesAnyMask("b1.txt", "a*, b*"));  // the blank belongs to the mask
  EXPECT_TRUE(TMainForm::MatchesAnyMask(" b1.txt", "a*, b*"));
  EXPECT_TRUE(TMainForm::MatchesAnyMask("a.txt", "a*;"));
  EXPECT_FALSE(TMainForm::MatchesAnyMask("x.txt", "a*;"));
  // The list holds a single empty mask, which takes nothing but an empty name, so no real file is
  // selected.
  EXPECT_FALSE(TMainForm::MatchesAnyMask("x.txt", ""));
  EXPECT_TRUE(TMainForm::MatchesAnyMask("a.txt", "a*;[bad"));
  // The same list that was accepted for "a.txt" raises here: the first mask does not match, so the
  // search reaches "[bad" and has to compile it. An invalid mask can therefore go unnoticed until
  // some name gets that far.
  EXPECT_THROW(TMainForm::MatchesAnyMask("x.txt", "a*;[bad"), EMaskException);
}

// ---------------------------------------------------------------- local candidates

class LocalCandidatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TMainForm>(nullptr);
    saved = plat::GetCurrentDir();
    // LocalCandidates and LocalSizes take no folder; they search the process's current one. The
    // fixture therefore moves there, and goes back in TearDown before the temporary folder is
    // removed.
    ASSERT_TRUE(plat::SetCurrentDir(dir.str()));
  }
  void TearDown() override {
    plat::SetCurrentDir(saved);
    form.reset();
  }
  TempDir dir{"local"};
  std::unique_ptr<TMainForm> form;
  std::string saved;
};

TEST_F(LocalCandidatesTest, PlainFilesOnlyPairedWithTheirSizes) {
  WriteFile(dir.path() / "a.txt", std::string(1500, 'a'));
  WriteFile(dir.path() / "b.dat", "bb");
  WriteFile(dir.path() / "nodot", "n");
  WriteFile(dir.path() / "empty.txt", "");
  // Its name matches the mask, so only its being a folder keeps it out.
  fs::create_directory(dir.path() / "folder.txt");
#if defined(_WIN32)
  WriteFile(dir.path() / "hidden.txt", "h");
  // Windows marks hidden and system files by attribute, so both must be left out although their
  // names match.
  ASSERT_TRUE(jobtest::MarkHidden((dir.path() / "hidden.txt").string()));
  WriteFile(dir.path() / "system.txt", "s");
  ASSERT_TRUE(jobtest::MarkSystem((dir.path() / "system.txt").string()));
#else
  WriteFile(dir.path() / ".hidden.txt", "h");
  // A named pipe matches by name but is no plain file; opening one to send it would wait for a
  // writer that may never come.
  ASSERT_TRUE(jobtest::MakeFifo((dir.path() / "pipe.txt").string()));
  // Links are judged by what they point to: this one leads to a folder and is left out, while the
  // next leads to a plain file and is listed with that file's 1500 bytes.
  fs::create_directory_symlink(dir.path() / "folder.txt", dir.path() / "link.txt");
  fs::create_symlink(dir.path() / "a.txt", dir.path() / "filelink.txt");
  WriteFile(dir.path() / "bad\nname.txt", "x");  // cannot travel in a "STOR" line
#endif
  const TStringList names = form->LocalCandidates("*.*");
  // Names and sizes come from two separate calls and belong together by index, so both must walk
  // the folder in the same order and apply the same rules.
  const TStringList sizes = form->LocalSizes("*.*");
  ASSERT_EQ(names.size(), sizes.size());
  std::map<std::string, std::string> got;
  for (std::size_t i = 0; i < names.size(); ++i) got[names[i]] = sizes[i];
  std::map<std::string, std::string> want = {{"a.txt", "1500"}, {"b.dat", "2"}, {"empty.txt", "0"}};
#if !defined(_WIN32)
  want["filelink.txt"] = "1500";  // a link to a plain file is a plain file
#endif
  EXPECT_EQ(got, want);
  // "*" also takes the name without a dot; the order is the folder search's.
  std::set<std::string> star;
  for (const std::string& n : form->LocalCandidates("*")) star.insert(n);
  std::set<std::string> want_star = {"nodot"};
  for (const auto& w : want) want_star.insert(w.first);
  EXPECT_EQ(star, want_star);
  // The expected order is taken from ListPlainFiles itself, since a folder search promises no
  // sorting. The filter keeps only the names that "*.*" should take.
  TStringList order;
  for (const plat::FileEntry& f : plat::ListPlainFiles(dir.str()))
    if (want.count(f.name)) order.push_back(f.name);
  EXPECT_EQ(names, order);
  // With several masks the result keeps the order of the folder and is not grouped by mask: each
  // file is tested against the whole list once.
  EXPECT_EQ(form->LocalCandidates("b*;e*"), [&] {
    TStringList expect;
    for (const std::string& n : names)
      if (n[0] == 'b' || n[0] == 'e') expect.push_back(n);
    return expect;
  }());
  EXPECT_TRUE(form->LocalCandidates("").empty());
  // The folder has files, so the broken mask is compiled for the first name and raises. In an
  // empty folder the same mask would go unnoticed.
  EXPECT_THROW(form->LocalCandidates("[x"), EMaskException);
}

TEST_F(LocalCandidatesTest, SizesBeyondTwoGigabytesStayTrue) {
  // A sparse file: no disk space is used for its 3 GiB.
  const fs::path big = dir.path() / "big.bin";
  WriteFile(big, "");
  std::error_code ec;
  // 3 GiB is 3221225472 bytes, above the 2147483647 that a signed 32-bit size can hold, so any
  // narrowing on the way would show as a wrong or negative number.
  fs::resize_file(big, 3221225472ULL, ec);
  if (ec) GTEST_SKIP() << "no sparse 3 GiB file here: " << ec.message();
  EXPECT_EQ(form->LocalSizes("*"), TStringList{"3221225472"});
  const std::vector<plat::FileEntry> files = form->LocalCandidateFiles("*");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size, 3221225472LL);
  // 3221225472 / 1024 = 3145728 exactly, so no rounding is involved.
  EXPECT_EQ(SizeInKB(files[0].size), "3145728");
}

TEST_F(LocalCandidatesTest, EmptyFolderGivesEmptyLists) {
  EXPECT_TRUE(form->LocalCandidates("*").empty());
  EXPECT_TRUE(form->LocalSizes("*").empty());
  // No name is tested, so even an invalid mask raises nothing.
  EXPECT_TRUE(form->LocalCandidates("[x").empty());
}

// ---------------------------------------------------------------- the window

TEST(MainForm, StoredSettingsAndHandlers) {
  TMainForm form(nullptr);
  EXPECT_EQ(form.Name, "MainForm");
  // The session comes from the factory at the first login attempt.
  EXPECT_EQ(form.Session(), nullptr);
  // The gauge starts with a range of 0 to 100 and is given a file's size as its maximum only
  // later.
  EXPECT_EQ(form.Gauge1->MinValue(), 0);
  EXPECT_EQ(form.Gauge1->MaxValue(), 100);
  EXPECT_EQ(form.Gauge1->Progress(), 0);
  EXPECT_TRUE(form.Memo1->Lines().empty());

  // A close request before any session lets the window close.
  bool can_close = false;
  form.FormCloseQuery(&form, can_close);
  EXPECT_TRUE(can_close);
  // The request is remembered even though there was no session to cancel.
  EXPECT_TRUE(form.CloseRequested());
}

TEST(MainForm, TheFactorysFtpSessionMovesTheGaugeAndTakesTheCloseRequest) {
  StartWinsock();
  // With all keys at their defaults the factory picks plain FTP, which is what the cast below
  // relies on.
  Config = TZELTConfig();
  Config.Server = "127.0.0.1";
  Config.User = "never\r\nsent";  // ends the attempt before it connects
  TMainForm form(nullptr);
  // The attempt fails, yet it leaves the session behind, with its events attached. That is all
  // this test needs, so no server has to run.
  EXPECT_FALSE(form.TryLogin());
  auto* ftp = dynamic_cast<TmsFTPClient*>(form.Session());
  ASSERT_NE(ftp, nullptr);

  // Progress moves the gauge, held within its range.
  ASSERT_TRUE(ftp->OnDataTransferProgress);
  // Without a data socket there is no stream position to ask, so the count passed with the event
  // is used.
  ftp->OnDataTransferProgress(nullptr, 40);
  EXPECT_EQ(form.Gauge1->Progress(), 40);
  ftp->OnDataTransferProgress(nullptr, 1000);
  EXPECT_EQ(form.Gauge1->Progress(), 100);
  EXPECT_EQ(form.Gauge1->PercentDone(), 100);

  // Files of 2 GiB and more: the event's count stops at 2^31-1, the gauge follows the
  // data socket's true position instead of sticking below the file's size.
  TmsSocket data(nullptr);
  // Of 4294967296 bytes, 3221225472 have moved, which is 75 percent. Had the gauge used the
  // event's count, which stops at 2147483647, it would show about half.
  form.Gauge1->SetMaxValue(4LL << 30);
  data.StreamPosition = 3LL << 30;
  ftp->OnDataTransferProgress(&data, INT32_MAX);
  EXPECT_EQ(form.Gauge1->Progress(), 3LL << 30);
  EXPECT_EQ(form.Gauge1->PercentDone(), 75);

  // No trace: no line hooks, so the client does no extra work for them.
  EXPECT_FALSE(ftp->OnLineSent);
  EXPECT_FALSE(ftp->OnLineReceived);
  EXPECT_FALSE(ftp->OnConnecting);

  // A close request cancels the FTP client and lets the window close.
  bool can_close = false;
  form.FormCloseQuery(&form, can_close);
  EXPECT_TRUE(can_close);
  EXPECT_TRUE(ftp->Canceled);
  Config = TZELTConfig();
}

TEST(SessionFactory, MakesTheKeysProtocolWithItsStoredSettings) {
  TComponent owner(nullptr);
  const std::unique_ptr<TZELTJobSession> ftp_job =
      MakeJobSession(TZELTSessionKeys(), &owner, TZELTSessionHooks());
  const auto* ftp = dynamic_cast<const TmsFTPClient*>(&ftp_job->Session());
  ASSERT_NE(ftp, nullptr);
  EXPECT_EQ(ftp->TimeOut(), 30);
  EXPECT_EQ(ftp->Port, 21);
  EXPECT_FALSE(ftp->PassiveMode);
  EXPECT_EQ(ftp->ServerType(), stAuto);
  EXPECT_EQ(ftp->TransferType, ttBinary);
  EXPECT_EQ(ftp->ProxyPort, 0);
  EXPECT_EQ(ftp->ProxyType, fpUserNoLogon);
  EXPECT_EQ(ftp->Host(), "");

  TZELTSessionKeys sftp_keys;
  // Set by hand instead of through ReadSessionKeys, so the test depends on the factory alone.
  sftp_keys.known = true;
  sftp_keys.sftp = true;
  const std::unique_ptr<TZELTJobSession> sftp_job =
      MakeJobSession(sftp_keys, &owner, TZELTSessionHooks());
  EXPECT_EQ(dynamic_cast<const TmsFTPClient*>(&sftp_job->Session()), nullptr);
  // Traced, SFTP's session is the client seen through the trace: every
  // operation noted, as no line of its own can be shown.
  std::vector<std::string> notes;
  TZELTSessionHooks traced;
  // The hook writes into the list by reference, so the list is declared before the session that
  // holds the hook and is destroyed after it.
  traced.note = [&notes](const std::string& text) { notes.push_back(text); };
  const std::unique_ptr<TZELTJobSession> traced_job = MakeJobSession(sftp_keys, &owner, traced);
  // Closing is noted even though no session was ever opened: the note comes from the call, not
  // from anything sent.
  traced_job->Session().CloseSession();
  EXPECT_EQ(notes, std::vector<std::string>{"session: close"});
}

TEST(SessionFactory, FtpTracesItsLinesWithItsOwnSecretsMasked) {
  TComponent owner(nullptr);
  // Declared before the session, because its hooks hold references to both lists.
  std::vector<std::string> sent, received;
  TZELTSessionHooks hooks;
  hooks.line_sent = [&sent](const std::string& line) { sent.push_back(line); };
  hooks.line_received = [&received](const std::string& line) { received.push_back(line); };
  const std::unique_ptr<TZELTJobSession> job = MakeJobSession(TZELTSessionKeys(), &owner, hooks);
  auto* ftp = dynamic_cast<TmsFTPClient*>(&job->Session());
  ASSERT_NE(ftp, nullptr);
  ASSERT_TRUE(ftp->OnLineSent);
  ASSERT_TRUE(ftp->OnLineReceived);
  // The events are called directly, so no connection is needed. The command word is recognised in
  // either case and kept as written, and only its argument is replaced: "acct billing" becomes
  // "acct ****". "USER" and "RETR" pass unchanged.
  for (const char* line : {"USER joe", "PASS s3cret", "acct billing", "RETR a.txt"})
    ftp->OnLineSent(ftp, line);
  ftp->OnLineReceived(ftp, "230 Logged in");
  EXPECT_EQ(sent, (std::vector<std::string>{"USER joe", "PASS ****", "acct ****", "RETR a.txt"}));
  EXPECT_EQ(received, std::vector<std::string>{"230 Logged in"});
}

TEST(SessionFactory, KeysAreReadOnceWithTheLineThatNamesABadOne) {
  // One row for each combination of keys, with all that ReadSessionKeys should make of it. A bad
  // Protocol makes the whole set unknown, while a bad Secure or Certificate leaves the protocol
  // known and is told through the problem text alone. For SFTP the same two keys are ignored, so
  // "9" and "xyz" raise no complaint.
  const struct {
    const char* protocol;
    const char* secure;
    const char* certificate;
    bool known, sftp;
    // 0 is plain FTP, 1 explicit FTPS and 2 implicit FTPS, as the report names show.
    int secure_mode;
    const char* report_name;
    const char* trace_mode;  // with Passive=1
    const char* problem;
  } cases[] = {
      {"", "", "", true, false, 0, "FTP", "passive", ""},
      {"ftp", "2", "", true, false, 2, "FTPS implicit", "passive", ""},
      // Secure and Certificate are FTP's.
      {"SFTP", "9", "xyz", true, true, 0, "SFTP", "SFTP", ""},
      {"SCP", "", "", false, false, 0, "unknown", "protocol SCP",
       "Valore non valido per Protocol: \"SCP\" (ammessi: vuoto, FTP, SFTP)"},
      {"FTP", "3", "", true, false, 0, "unknown", "passive",
       "Valore non valido per Secure: \"3\" (ammessi: vuoto, 0, 1, 2)"},
      {"", "1", "not hex", true, false, 1, "FTPS explicit", "passive",
       "Valore non valido per Certificate: impronta SHA-256 attesa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + "/" + c.secure + "/" + c.certificate);
    TZELTConfig config;
    config.Protocol = c.protocol;
    config.Secure = c.secure;
    config.Certificate = c.certificate;
    config.Passive = true;
    const TZELTSessionKeys keys = ReadSessionKeys(config);
    EXPECT_EQ(keys.known, c.known);
    EXPECT_EQ(keys.sftp, c.sftp);
    EXPECT_EQ(keys.utf8_names, c.sftp);  // SFTP's names are always UTF-8
    // When a key is bad the mode is not compared, so in those rows the number in the table has no
    // effect.
    if (keys.problem.empty()) {
      EXPECT_EQ(keys.secure, c.secure_mode);
    }
    EXPECT_EQ(keys.report_name, c.report_name);
    EXPECT_EQ(keys.trace_mode, c.trace_mode);
    EXPECT_EQ(keys.problem, c.problem);
  }
}

// ---------------------------------------------------------------- sizes and names

TEST(SizeInKB, RoundsHalfToEven) {
  // An exact half goes to the even neighbour: 1536 is 1.5 and gives 2, 2560 is 2.5 and also gives
  // 2, 3584 is 3.5 and gives 4, and 512 is 0.5 and gives 0. 3000000000 / 1024 is 2929687.5, a half
  // again, so it gives 2929688. One byte past a half rounds up as usual: 513 gives 1.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},       {100, "0"},     {511, "0"},     {512, "0"},   {513, "1"},
      {1023, "1"},    {1024, "1"},    {1536, "2"},    {2560, "2"},  {3584, "4"},
      {2047, "2"},    {3000000000LL, "2929688"},      {4294967296LL, "4194304"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeInKB(c.first), c.second) << c.first;
}

TEST(ShownName, ValidUtf8StaysOtherBytesShowAsHex) {
  // The name is always put in quotes. Well-formed UTF-8 stays as it is; control characters and
  // bytes that form no valid sequence are written one by one as "\x" and two upper-case hex
  // digits, so a malformed sequence of three bytes shows as three escapes.
  const std::pair<std::string, std::string> cases[] = {
      {"a.txt", "\"a.txt\""},
      {"caf\xc3\xa9.txt", "\"caf\xc3\xa9.txt\""},  // UTF-8 "e acute"
      {"\xce\x91\xe6\xbc\xa2\xf0\x9f\x98\x80", "\"\xce\x91\xe6\xbc\xa2\xf0\x9f\x98\x80\""},
      {"caf\xe9.txt", "\"caf\\xE9.txt\""},      // Latin-1
      {"\xc0\xaf", "\"\\xC0\\xAF\""},           // overlong "/"
      {"\xed\xa0\x80", "\"\\xED\\xA0\\x80\""},  // a surrogate
      {"\xe6\xbc", "\"\\xE6\\xBC\""},           // cut short
      {"tab\tx", "\"tab\\x09x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownName(c.first), c.second) << c.second;
}

TEST(SafeNames, DownloadNamesStayInsideTheLocalFolder) {
  // Only the exact names "." and ".." mean a folder, so "..a", "a.." and "..." are ordinary names.
  // A byte above 127 is accepted too, whether or not it is valid UTF-8.
  for (const char* ok : {"a.txt", "..a", "a..", "a b.txt", "\xe8.txt", "...", "#1"})
    EXPECT_TRUE(IsSafeDownloadName(ok)) << ok;
  // Both separators are refused on every platform, as either could lead out of the local folder.
  // The empty name, control characters and DEL (7F) are refused as well.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "\\x", "a\x01" "b", "tab\tx",
                          "cr\r", "del\x7f"})
    EXPECT_FALSE(IsSafeDownloadName(bad)) << bad;
  // The length is given explicitly, because a string built from the literal alone would end at the
  // NUL and lose the very byte under test.
  EXPECT_FALSE(IsSafeDownloadName(std::string("nul\0x", 5)));
#if defined(_WIN32)
  // On Windows a colon means a drive or an alternate data stream, so the bytes would not end up in
  // a file of that name.
  EXPECT_FALSE(IsSafeDownloadName("c:x"));
  EXPECT_FALSE(IsSafeDownloadName("a.txt:stream"));
  // Windows reserves these names in any case and with any extension, so "prn.tar.gz" still means
  // the printer: the part before the first dot decides.
  for (const char* device : {"NUL", "con", "Aux.txt", "com1", "LPT9.log", "prn.tar.gz"})
    EXPECT_FALSE(IsSafeDownloadName(device)) << device;
  // Near misses that must stay usable: the reserved ports are a single digit from 1 to 9, so
  // "com0" and "COM10" are plain files, and so is a longer word that merely begins with a device
  // name.
  for (const char* plain : {"console.txt", "com0", "COM10", "nul_", "lpt"})
    EXPECT_TRUE(IsSafeDownloadName(plain)) << plain;
#else
  EXPECT_TRUE(IsSafeDownloadName("NUL"));
  EXPECT_TRUE(IsSafeDownloadName("c:x"));
#endif
}

TEST(ResumeRecord, TheTimeLineIsTheUtcTimeWordReadAsSeconds) {
  TempDir dir{"rsm"};
  // A record is a list of lines in fixed order: the title with its version, the remote name, the
  // size, the time and the name of the partial file. Only the time line varies below.
  const std::string head = "QuorinFTP resume 2\nreport.txt\n1024\n";
  const std::string partial = ".qf-abcdefghijkl.tmp\n";
  // "taken" says whether the record is accepted at all, "timed" whether it carries a usable time.
  // 20240102030405 is 2 January 2024, 03:04:05 UTC: midnight of that day is 1704153600 and the
  // time adds 11045 seconds, giving 1704164645. A fraction is dropped. A malformed time spoils the
  // whole record, while an empty line only leaves it without a time.
  const struct {
    std::string time_line;
    bool taken, timed;
    std::int64_t seconds;
  } cases[] = {
      {"20240102030405", true, true, 1704164645},
      {"19700101000000", true, true, 0},
      {"", true, false, 0},  // a record of an older version: never gone on with
      {"20240102030405.5", true, true, 1704164645},
      {"20241302030405", false, false, 0},  // no such month
      {"2024010203040", false, false, 0},
      {"20240102030405.123456789012", false, false, 0},  // longer than a record holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time_line);
    const fs::path file = dir.path() / "r.rsm";
    WriteFile(file, head + c.time_line + "\n" + partial);
    TZELTResumeRecord r;
    ASSERT_EQ(ReadResumeRecord(file.string(), r), c.taken);
    // After a refusal the fields of the record are not looked at, so nothing is promised about
    // them.
    if (!c.taken) continue;
    EXPECT_EQ(r.timed, c.timed);
    EXPECT_EQ(r.time, c.seconds);
    EXPECT_EQ(r.size, 1024);
  }
}

TEST(SafeNames, UploadNamesAreTheProtocolsToJudge) {
  // FTP: the name must fit one command line. SFTP takes the same names (a line
  // break would still break the activity log's line), for a reason of its own.
  const struct {
    std::string name;
    bool taken;
  } cases[] = {{"a b.txt", true}, {"tab\tx", true}, {"caf\xc3\xa9", true},
               {"a\rb", false},   {"a\nb", false},  {std::string("a\0b", 3), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ShownName(c.name));
    TZELTSessionKeys sftp_keys;
    sftp_keys.sftp = true;
    // An empty text means that the name is accepted; otherwise it is the reason to show.
    const std::string ftp = UploadNameRefusal(TZELTSessionKeys(), c.name);
    const std::string sftp = UploadNameRefusal(sftp_keys, c.name);
    EXPECT_EQ(ftp.empty(), c.taken);
    EXPECT_EQ(sftp.empty(), c.taken);
    if (!c.taken) {
      EXPECT_EQ(ftp, "unsafe name: it cannot travel in an FTP command");
      // Stricter than it looks: "SFTP" contains "FTP", so the reason for SFTP may not name its own
      // protocol either.
      EXPECT_EQ(sftp.find("FTP"), std::string::npos) << sftp;
    }
  }
}

TEST(Trace, SecretsAreMaskedAndControlCharactersEscaped) {
  TZELTTrace t;
  // Open is what gives the trace the password that Clean will blot out. The tests below look only
  // at the text Clean returns.
  t.Open("unused.trc", "pw#1");
  // An empty argument to PASS is masked too, so the trace does not tell that it was empty. "PASV"
  // and "PASSWORD" are other words and keep theirs. In "a\\b pw#1.txt" the password is caught as
  // part of a file name, because a blank and a dot stand around it.
  const std::vector<std::pair<std::string, std::string>> sent = {
      {"PASS pw#1", "PASS ****"},
      {"pass pw#1", "pass ****"},
      {"PASS ", "PASS ****"},
      {"ACCT billing", "ACCT ****"},
      {"PASV", "PASV"},
      {"PASSWORD x", "PASSWORD x"},
      {"USER joe@ftp.example:21", "USER joe@ftp.example:21"},
      {"RETR a\\b pw#1.txt", "RETR a\\b ****.txt"},
      {"STOR tab\there", "STOR tab\\x09here"},
  };
  // A sent line as the job's trace writes it: the protocol's own secrets masked
  // by the protocol (FTP's "PASS", "ACCT"), then the trace's cleaning.
  for (const auto& c : sent) EXPECT_EQ(t.Clean(TraceableCommandLine(c.first)), c.second) << c.first;
  // Two passwords side by side give two masks, eight stars in all. Control characters become
  // "\x1B" or "\x0D", so a server's text can neither break a trace line nor move the cursor of a
  // terminal showing it; a byte above 127 such as E8 is kept.
  const std::vector<std::pair<std::string, std::string>> received = {
      {"550 No such file", "550 No such file"},
      {"500 'PASS pw#1': not understood", "500 'PASS ****': not understood"},
      {"230 pw#1pw#1", "230 ********"},
      {"220 \x1b[2Jhello\r", "220 \\x1B[2Jhello\\x0D"},
      {"226 caf\xe8", "226 caf\xe8"},
  };
  for (const auto& c : received) EXPECT_EQ(t.Clean(c.first), c.second) << c.first;
  // A one-letter password: the argument of PASS is masked, the letter stands
  // masked where it is a word of its own, and every other word stays readable.
  TZELTTrace e;
  e.Open("unused.trc", "e");
  // "e" stands alone in "e.txt", because the dot ends the word, and is masked there; in "peter" it
  // is inside a word and stays.
  const std::vector<std::pair<std::string, std::string>> short_secret = {
      {"PASS e", "PASS ****"},
      {"USER peter", "USER peter"},
      {"RETR e.txt", "RETR ****.txt"},
  };
  for (const auto& c : short_secret)
    EXPECT_EQ(e.Clean(TraceableCommandLine(c.first)), c.second) << c.first;
  // "ee" consists of nothing but the password repeated, so both letters are masked, while the "e"
  // in "Service" or "ready" is part of a longer word and stays.
  const std::vector<std::pair<std::string, std::string>> short_received = {
      {"220 Service ready, welcome", "220 Service ready, welcome"},
      {"331 Password required for peter", "331 Password required for peter"},
      {"500 'PASS e': command not understood", "500 'PASS ****': command not understood"},
      {"331 Send e", "331 Send ****"},
      {"230 ee", "230 ********"},
      {"Ricerca Server in corso ...", "Ricerca Server in corso ..."},
  };
  for (const auto& c : short_received) EXPECT_EQ(e.Clean(c.first), c.second) << c.first;
  // Inside a word the password is left as it is (a token of its own it is not).
  EXPECT_EQ(t.Clean("230 xpw#1 pw#1y"), "230 xpw#1 pw#1y");
  // Without a password nothing is blotted out.
  TZELTTrace none;
  none.Open("unused.trc", "");
  EXPECT_EQ(none.Clean("230 Logged in"), "230 Logged in");
}

// ---------------------------------------------------------------- causes, summary

TEST(FailureCause, WhatAPersonReadsForEachKindOfError) {
  const std::string fp(64, 'a');
  // Held as exception_ptr so that unrelated types fit in one table, even a thrown int and no
  // exception at all. Known socket codes become short phrases, with 11001 and 11004 sharing one;
  // other codes, such as 10048, keep their full text. An empty server reply means that the
  // connection was closed.
  const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
      {std::make_exception_ptr(EmsServerError("530 Login incorrect.")), "530 Login incorrect."},
      {std::make_exception_ptr(EmsServerError("")), "the server closed the connection"},
      {std::make_exception_ptr(EWinsockError("[10061] Connection refused")), "connection refused"},
      {std::make_exception_ptr(EWinsockError("[11001] Host not found")), "no such host"},
      {std::make_exception_ptr(EWinsockError("[11004] Valid name, no data record")), "no such host"},
      {std::make_exception_ptr(EWinsockError("[10054] Connection reset by peer")), "connection reset"},
      {std::make_exception_ptr(EWinsockError("[10060] Connection timed out")), "connection timed out"},
      {std::make_exception_ptr(EWinsockError("[10048] Address already in use")), "[10048] Address already in use"},
      {std::make_exception_ptr(EWinsockError("Winsock not loaded")), "Winsock not loaded"},
      {std::make_exception_ptr(EmsTimedOutError()), "timed out: no answer within the time-out"},
      {std::make_exception_ptr(EmsCanceledError()), "canceled"},
      {std::make_exception_ptr(EFCreateError("Cannot create file a.bin")), "Cannot create file a.bin"},
      // The TLS layer's text for a person; a refusal with the server's reply.
      {std::make_exception_ptr(EmsTlsError(tfCertificate, "pin differs", plat::TlsProblem::kPinMismatch,
                                           "certificate does not match the pin; the server's is SHA256 " + fp)),
       "certificate does not match the pin; the server's is SHA256 " + fp},
      {std::make_exception_ptr(EmsTlsError(tfCertificate, "certificate has expired", plat::TlsProblem::kExpired)),
       "certificate expired or not yet valid"},
      {std::make_exception_ptr(EmsTlsError(tfRefused, "534 Policy requires SSL.")),
       "the server refused to start TLS: 534 Policy requires SSL."},
      {std::make_exception_ptr(std::runtime_error("odd")), "odd"},
      {std::make_exception_ptr(42), "unknown error"},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureCause(c.first), c.second) << c.second;
  // The code counts only as digits in brackets at the start. Empty brackets, a letter among the
  // digits, missing brackets and a number too large to hold all give 0.
  EXPECT_EQ(WinsockCodeOf("[10061] Connection refused"), 10061);
  EXPECT_EQ(WinsockCodeOf("[] x"), 0);
  EXPECT_EQ(WinsockCodeOf("[1x] x"), 0);
  EXPECT_EQ(WinsockCodeOf("10061"), 0);
  EXPECT_EQ(WinsockCodeOf("[99999999999999999999] x"), 0);
}

TEST(Summary, CountsTimeAndTheResultsMeaning) {
  TJobTally t;
  EXPECT_EQ(SummaryLine(t, 0, 0),
            "sent 0 files (0 B), received 0 files (0 B), skipped 0, deleted 0; 0.0 s; result 0: nothing failed");
  t.FilesSent = 1;
  t.BytesSent = 1000;
  t.FilesReceived = 3;
  // 5 times 2^30 bytes, written as 5.00 GB, while 1000 bytes stay below the first step of 1024 and
  // are shown in full.
  t.BytesReceived = 5LL << 30;
  t.Skipped = 2;
  t.Deleted = 4;
  // Time is passed in milliseconds: 12345 shows as 12.3 s. The singular "1 file" is checked here
  // as well.
  EXPECT_EQ(SummaryLine(t, 12345, 6),
            "sent 1 file (1000 B), received 3 files (5.00 GB), skipped 2, deleted 4; 12.3 s; result 6: download failed");
  // 3723000 ms is 1 hour, 2 minutes and 3 seconds, and is shown in the form used for long times
  // instead of as seconds. The line is cut at its first "; ", which here comes just before the
  // time.
  const std::string long_job = SummaryLine(TJobTally(), 3723000, 3);
  EXPECT_EQ(long_job.substr(long_job.find("; ")), "; 1:02:03; result 3: no login after five attempts");
  // The known results run from 0 to 6 without a gap, so a new code needs a meaning in the function
  // and a higher limit in this loop.
  for (int code = 0; code <= 6; ++code) EXPECT_STRNE(ResultMeaning(code), "unknown result") << code;
  EXPECT_STREQ(ResultMeaning(7), "unknown result");
}

// The counts only some jobs have, and a job whose selections took nothing.
TEST(Summary, NamesNewerSkipsFilesKeptInLocalAndSelectionsThatTookNothing) {
  TJobTally t;
  t.Skipped = 3;
  // This is a part of Skipped, not an addition to it: the line says 3 skipped, of which 1 was
  // newer. The text in brackets and "kept in Local" are left out when their counts are zero, as
  // the test above shows.
  t.SkippedNewer = 1;
  t.FilesReceived = 2;
  t.BytesReceived = 10;
  t.KeptInLocal = 1;
  EXPECT_EQ(
      SummaryLine(t, 0, 0),
      "sent 0 files (0 B), received 2 files (10 B), skipped 3 (1 newer on the receiving side), "
      "deleted 0, kept in Local 1; 0.0 s; result 0: nothing failed");
  TJobTally none;
  none.Mask = "*.txt";
  // The flag tells the side: false for a folder in Local, true for one on the server.
  none.NothingMatched = {{false, "/data/out"}, {true, "/in"}};
  EXPECT_EQ(
      SummaryLine(none, 0, 0),
      "sent 0 files (0 B), received 0 files (0 B), skipped 0, deleted 0; nothing matched Mask "
      "\"*.txt\" in Local /data/out nor on the server in /in; 0.0 s; result 0: nothing failed");
  // One side moved files: nothing is said of the other.
  none.FilesSent = 1;
  EXPECT_EQ(NothingMatchedText(none), "");
}

// The report's strings: JSON escapes, UTF-8 kept, a byte that is no UTF-8 becomes
// U+FFFD; times in ISO 8601 UTC.
TEST(Report, JsonStringsAndTimes) {
  const std::pair<std::string, std::string> strings[] = {
      {"plain.txt", "\"plain.txt\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"tab\tcr\rlf\n\x01\x1f\x7f", "\"tab\\tcr\\rlf\\n\\u0001\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"latin1 \xE9t\xE9", "\"latin1 \xEF\xBF\xBDt\xEF\xBF\xBD\""},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80",
       "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD, surrogate "
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
  };
  for (const auto& s : strings) EXPECT_EQ(JsonString(s.first), s.second) << s.first;
  EXPECT_TRUE(ValidUtf8("caf\xC3\xA9"));
  EXPECT_FALSE(ValidUtf8("caf\xE9"));
  EXPECT_EQ(IsoUtc(0), "1970-01-01T00:00:00Z");
  // The leap day of a year divisible by 100 but also by 400, where a simplified calendar rule
  // would go wrong.
  EXPECT_EQ(IsoUtc(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(IsoUtc(1700000000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(IsoUtc(4102444799), "2099-12-31T23:59:59Z");
  const std::int64_t now = NowUtcSeconds();
  // The real clock can only be checked against a lower bound; 1700000000 is 14 November 2023.
  EXPECT_GT(now, 1700000000);

  // A name whose bytes are no UTF-8 keeps them, exactly, beside the readable form;
  // the password is none of the report's fields.
  TZELTReport r;
  r.codePage = false;
  r.startUtc = 1700000000;
  r.job = "/etc/job.ini";
  r.protocol = "FTP";
  TReportFile f;
  f.name = "\xE9t\xE9.txt";
  f.outcome = "received";
  f.bytes = 3;
  r.files.push_back(f);
  // push_back stored a copy, so the same object can be given a new name for the second entry.
  f.name = "caf\xC3\xA9.txt";
  r.files.push_back(f);
  TJobTally t;
  t.FilesReceived = 2;
  const std::string json = ReportJson(r, t, 1700000001, 0);
  // The bytes E9 74 E9 are written as e974e9 in "name_bytes", so the true name can be rebuilt
  // although both E9 show as U+FFFD in "name". The match also fixes the order of the fields and
  // the blanks after colons and commas.
  EXPECT_NE(
      json.find("{\"name\": \"\xEF\xBF\xBDt\xEF\xBF\xBD.txt\", \"name_bytes\": \"e974e92e747874\", "
                "\"direction\": \"download\", \"bytes\": 3, \"outcome\": \"received\""),
      std::string::npos)
      << json;
  // "direction" follows the name directly: valid UTF-8 gets no "name_bytes".
  EXPECT_NE(json.find("{\"name\": \"caf\xC3\xA9.txt\", \"direction\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"start\": \"2023-11-14T22:13:20Z\",\n  \"end\": \"2023-11-14T22:13:21Z\""),
            std::string::npos)
      << json;
  // Nothing was set for the login or for empty selections, and such fields are written as null,
  // not left out.
  EXPECT_NE(json.find("\"login\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"nothing_matched\": null"), std::string::npos) << json;
}

TEST(ReadableUnits, BytesAndSeconds) {
  // A negative count shows as 0 B, and 1023 is the last value shown in bytes. KB and MB have one
  // decimal here, while 2.50 GB and 3.00 TB have two. TB is the largest unit, so 5000 TB is not
  // carried further.
  const std::pair<std::int64_t, const char*> bytes[] = {
      {-5, "0 B"}, {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
      {10 << 20, "10.0 MB"}, {(5LL << 30) / 2, "2.50 GB"}, {3LL << 40, "3.00 TB"}, {5000LL << 40, "5000.0 TB"}};
  for (const auto& b : bytes) EXPECT_EQ(plat::ReadableBytes(b.first), b.second) << b.first;
  // Below a minute the unit is written, from 60 on the clock form is used: 187 is 3 minutes 7
  // seconds, and 3723 is 3600 + 120 + 3, so 1:02:03. The leading part has no zero before it.
  const std::pair<std::int64_t, const char*> secs[] = {
      {-1, "0 s"}, {0, "0 s"}, {59, "59 s"}, {60, "1:00"}, {187, "3:07"}, {3723, "1:02:03"}};
  for (const auto& s : secs) EXPECT_EQ(plat::ReadableSeconds(s.first), s.second) << s.first;
}

TEST(Trace, RelativeNamesLieBesideTheHostExecutable) {
#if defined(_WIN32)
  const std::string exe = "C:\\apps\\host.exe";
  EXPECT_EQ(ResolveTracePath("job.trc", exe), "C:\\apps\\job.trc");
  // Unlike ResolveConfigPath, which returns a relative path with a folder in it unchanged, this
  // one places it under the host's folder.
  EXPECT_EQ(ResolveTracePath("logs\\job.trc", exe), "C:\\apps\\logs\\job.trc");
  EXPECT_EQ(ResolveTracePath("D:\\t\\job.trc", exe), "D:\\t\\job.trc");
  EXPECT_EQ(ResolveTracePath("\\\\srv\\share\\job.trc", exe), "\\\\srv\\share\\job.trc");
#else
  const std::string exe = "/opt/apps/host";
  EXPECT_EQ(ResolveTracePath("job.trc", exe), "/opt/apps/job.trc");
  // Backslashes become the native separator, so one INI file serves both platforms.
  EXPECT_EQ(ResolveTracePath("logs\\job.trc", exe), "/opt/apps/logs/job.trc");
  EXPECT_EQ(ResolveTracePath("/var/t/job.trc", exe), "/var/t/job.trc");
  // The separators are converted before the path is judged, which makes this an absolute one.
  EXPECT_EQ(ResolveTracePath("\\var\\t\\job.trc", exe), "/var/t/job.trc");
  // A colon is an ordinary character here.
  EXPECT_EQ(ResolveTracePath("C:job.trc", exe), "/opt/apps/C:job.trc");
#endif
  // No key must stay no path, since an empty path means no trace. ResolveLogFolder differs here:
  // there an empty key gives the host's folder.
  EXPECT_EQ(ResolveTracePath("", exe), "");
}

TEST_F(LoadConfigTest, TraceKeyTurnsTheTraceOnWithAHeader) {
  ASSERT_TRUE(form->LoadConfig(Write("[ZELT]\r\nServer=ftp.example\r\nPwd=s3cret\r\n")));
  EXPECT_EQ(Config.Trace, "");
  EXPECT_FALSE(form->Trace.Active());

  const std::string trace = (dir.path() / "t.trc").string();
  WriteFile(trace, "kept\r\n");
  const std::string ini = Write("[ZELT]\r\nServer=ftp.example\r\nPwd=s3cret\r\nOperation=DL\r\n"
                                "Trace=" + trace + "\r\n");
  // Loading the configuration is what opens the trace and writes its header, so the file already
  // has content before any job step runs.
  ASSERT_TRUE(form->LoadConfig(ini));
  EXPECT_EQ(Config.Trace, trace);
  EXPECT_TRUE(form->Trace.Active());
  std::vector<std::string> lines;
  ASSERT_TRUE(jobtest::SplitCrLf(ReadFile(trace), lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "kept");  // appended to, never emptied
  EXPECT_EQ(lines[1].rfind("==== ", 0), 0u) << lines[1];
  // The parts are looked for one by one, so the header's layout and order can change without
  // breaking the test. That a password was set is told, but never its text.
  for (const char* part : {"INI ", "job.ini", "server ftp.example", "(password set)",
                           "operation DL"})
    EXPECT_NE(lines[1].find(part), std::string::npos) << part << " in " << lines[1];
  EXPECT_EQ(lines[1].find("s3cret"), std::string::npos);
  // Ends the trace, after which it no longer counts as active; the next loads then start without
  // one.
  form->TraceEnd(0);
  EXPECT_FALSE(form->Trace.Active());

  // A trace named like the INI file or the activity log would write into them.
  const std::string log_before = Config.LogFile;
  Config.LogFile = (dir.path() / "host.LOG").string();
  // The first round names the INI file itself. Write always uses the same path, so the rewritten
  // job.ini asks for a trace into job.ini.
  for (const std::string& taken : {ini, Config.LogFile}) {
    const std::string before = ReadFile(taken);
    // The load still succeeds; only the trace stays off.
    ASSERT_TRUE(form->LoadConfig(Write("[ZELT]\r\nTrace=" + taken + "\r\n")));
    EXPECT_FALSE(form->Trace.Active()) << taken;
    // For the INI file the comparison would mean nothing, because Write has just replaced its
    // content.
    if (taken != ini) {
      EXPECT_EQ(ReadFile(taken), before);
    }
  }
  Config.LogFile = log_before;
}

namespace {

// Newer's verdict for a file on both sides: two known times first, in whole
// seconds (the newer copy wins whatever the sizes), then the sizes; a side without
// a time never overwrites on its own.
TEST(Newer, VerdictTable) {
  const TCopyFacts unknown_time{100, false, 0};
  // A TCopyFacts holds the size, whether the time is known, and the time in seconds. Times decide
  // first: the source at 1000 against 999 is newer whatever the sizes. Equal times, or a time
  // missing on either side, leave it to the sizes: 101 against 100 is kSizesDiffer. A size of -1
  // is unknown and never counts as different, so with equal times the verdict is kNotNewer.
  const struct {
    TCopyFacts source, target;
    TNewerVerdict verdict;
  } cases[] = {
      {{100, true, 1000}, {100, true, 999}, TNewerVerdict::kSourceNewer},
      {{100, true, 1000}, {100, true, 1000}, TNewerVerdict::kNotNewer},     // identical
      {{100, true, 999}, {100, true, 1000}, TNewerVerdict::kTargetNewer},   // older
      {{100, true, 999}, {101, true, 1000}, TNewerVerdict::kTargetNewer},   // older, other size
      {{5000, true, 1}, {10, true, 86400}, TNewerVerdict::kTargetNewer},    // older, far larger
      {{101, true, 1000}, {100, true, 999}, TNewerVerdict::kSourceNewer},   // newer, other size
      {{101, true, 1000}, {100, true, 1000}, TNewerVerdict::kSizesDiffer},  // same time, other size
      {{100, false, 0}, {101, true, 1000}, TNewerVerdict::kSizesDiffer},
      {{100, true, 1000}, {101, false, 0}, TNewerVerdict::kSizesDiffer},
      {unknown_time, {100, true, 5}, TNewerVerdict::kTimeUnknown},
      {{100, true, 5}, unknown_time, TNewerVerdict::kTimeUnknown},
      {{-1, true, 1000}, {100, true, 999}, TNewerVerdict::kSourceNewer},  // size unknown
      {{-1, true, 999}, {100, true, 1000}, TNewerVerdict::kTargetNewer},
      {{-1, true, 1000}, {100, true, 1000}, TNewerVerdict::kNotNewer},
      {{-1, false, 0}, {-1, false, 0}, TNewerVerdict::kTimeUnknown},
  };
  for (const auto& c : cases) {
    const TNewerVerdict v = JudgeNewer(c.source, c.target);
    EXPECT_EQ(static_cast<int>(v), static_cast<int>(c.verdict))
        << c.source.size << "/" << c.source.time << " against " << c.target.size << "/"
        << c.target.time;
    // Only two verdicts lead to a copy: a newer source, and sizes that differ when the times
    // cannot decide. With an unknown time and equal sizes the target is left alone.
    EXPECT_EQ(NewerTransfers(v), c.verdict == TNewerVerdict::kSourceNewer ||
                                     c.verdict == TNewerVerdict::kSizesDiffer);
  }
}

}  // namespace
