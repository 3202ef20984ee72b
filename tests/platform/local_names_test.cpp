// The platform's name and path rules: which names a download may create, how names
// are told apart, the separators of configuration paths, paths resolved by text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plat_test_util.h"
#include "platform/files.h"
#include "platform/local_names.h"

namespace {

// Checks the rules for local names, where most answers depend on the platform: the tables and
// tests carry expectations for Windows and POSIX, and the preprocessor picks the set that applies.
// Storable names are tried from a table and then at the length limit in a real folder. Path
// resolution is checked as pure text, and on POSIX also beside a real link to show where that
// differs from following it.
struct NameRow {
  const char* name;
  bool windows;  // storable on Windows
  bool posix;    // storable on POSIX
};

// Windows refuses its reserved characters, control characters, a final dot or blank, and device
// names even with an extension, as in con.txt. COM0 and CONSOLE only resemble device names and are
// allowed. On POSIX just the slash, the empty name and the two dot names are refused.
const NameRow kNames[] = {
    {"a.dat", true, true},        {"A.DAT", true, true},       {".hidden", true, true},
    {"a>b.dat", false, true},     {"q?.dat", false, true},     {"s*.dat", false, true},
    {"p|.dat", false, true},      {"x\".dat", false, true},    {"lt<.dat", false, true},
    {"c:d", false, true},         {"back\\slash", false, true}, {"sl/ash", false, false},
    {"CON", false, true},         {"con.txt", false, true},    {"Nul.dat", false, true},
    {"COM1", false, true},        {"lpt9.log", false, true},   {"AUX .x", false, true},
    {"CONIN$", false, true},      {"COM0", true, true},        {"CONSOLE", true, true},
    {"trail.", false, true},      {"blank ", false, true},     {"tab\tname", false, true},
    {"", false, false},           {".", false, false},         {"..", false, false},
};

TEST(LocalNames, WhichNamesTheFolderCanStore) {
  for (const NameRow& r : kNames) {
#if defined(_WIN32)
    EXPECT_EQ(plat::CanStoreFileName("", r.name), r.windows) << "'" << r.name << "'";
#else
    EXPECT_EQ(plat::CanStoreFileName("", r.name), r.posix) << "'" << r.name << "'";
#endif
  }
}

TEST(LocalNames, LongNamesUpToTheSystemsLimit) {
  plattest::TempDir dir;
#if defined(_WIN32)
  // The whole path stays below MAX_PATH (260) with the "A" functions.
  const std::size_t room = 259 - (dir.Dir().size());
  // The smaller limit wins: a folder text of 40 characters leaves 219 for the name, while one of 3
  // leaves 256, which is cut to the 255 a single name may have.
  const std::size_t longest = room < 255 ? room : 255;
#else
  const std::size_t longest = 255;
#endif
  EXPECT_TRUE(plat::CanStoreFileName(dir.Dir(), std::string(longest, 'n')));
  // One character more than the name accepted above, which pins the limit exactly.
  EXPECT_FALSE(plat::CanStoreFileName(dir.Dir(), std::string(longest + 1, 'n')));
}

TEST(LocalNames, DeviceNamesAndSeparatorsArePlatformRules) {
#if defined(_WIN32)
  EXPECT_TRUE(plat::IsDeviceName("nul"));
  EXPECT_TRUE(plat::IsDeviceName("COM3.tar.gz"));
  // Blanks between the device name and the dot do not hide it, and everything after the first dot
  // is ignored, as the row above shows. COM10 is free because only one digit belongs to a port
  // name.
  EXPECT_TRUE(plat::IsDeviceName("prn  .txt"));
  EXPECT_FALSE(plat::IsDeviceName("COM10"));
  EXPECT_FALSE(plat::IsDeviceName("NULL"));
  EXPECT_TRUE(plat::IsConfigSeparator(':'));
  EXPECT_FALSE(plat::IsConfigSeparator('/'));
  EXPECT_EQ(plat::LocalNameKey("a.dat"), plat::LocalNameKey("A.DAT"));
#else
  EXPECT_FALSE(plat::IsDeviceName("NUL"));
  EXPECT_FALSE(plat::IsConfigSeparator(':'));
  EXPECT_TRUE(plat::IsConfigSeparator('/'));
  // Equal keys mean the same local file, so on POSIX names that differ in case must get different
  // keys.
  EXPECT_NE(plat::LocalNameKey("a.dat"), plat::LocalNameKey("A.DAT"));
#endif
  EXPECT_TRUE(plat::IsConfigSeparator('\\'));
  EXPECT_EQ(plat::LocalNameKey("x.dat"), plat::LocalNameKey("x.dat"));
}

TEST(LocalNames, PathsResolveFromTheBaseByText) {
#if defined(_WIN32)
  EXPECT_EQ(plat::ResolvePathByText("C:\\data\\link", "..\\INBOX\\a.dat"), "C:\\data\\INBOX\\a.dat");
  EXPECT_EQ(plat::ResolvePathByText("C:\\data\\link", ".\\x\\..\\m.log"), "C:\\data\\link\\m.log");
  // A path with its own drive and root ignores the base altogether.
  EXPECT_EQ(plat::ResolvePathByText("C:\\data\\link", "D:\\logs\\m.log"), "D:\\logs\\m.log");
#else
  EXPECT_EQ(plat::ResolvePathByText("/data/link", "../INBOX/a.dat"), "/data/INBOX/a.dat");
  // The base counts as a folder even without a final separator, so ".." removes "link". A
  // separator at the end of the given path is kept.
  EXPECT_EQ(plat::ResolvePathByText("/data/link", "..\\INBOX\\"), "/data/INBOX/");
  EXPECT_EQ(plat::ResolvePathByText("/data/link/", "./x/../m.log"), "/data/link/m.log");
  EXPECT_EQ(plat::ResolvePathByText("/data/link", "/logs/../m.log"), "/m.log");
  // Going up from the root stays at the root, so both ".." steps have no effect and only a
  // remains.
  EXPECT_EQ(plat::ResolvePathByText("/", "../../a"), "/a");
  // A link's ".." is the folder that holds the link, not its target's parent.
  plattest::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "far" / "away");
  std::filesystem::create_directory_symlink(dir.Path() / "far" / "away", dir.Path() / "link");
  // Following the link would lead to far/away, whose parent gives far/INBOX. By text, ".." just
  // removes "link" and the result lies beside it.
  EXPECT_EQ(plat::ResolvePathByText((dir.Path() / "link").string(), "../INBOX"),
            (dir.Path() / "INBOX").string());
#endif
}

}  // namespace
