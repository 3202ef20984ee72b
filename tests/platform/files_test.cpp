// Paths and files: splitting, the plain-file search, copying without replacing,
// hidden temporary names and the small text writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "plat_test_util.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/exceptions.h"
#include "platform/temp_files.h"
#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using plattest::ReadFile;
using plattest::TempDir;
using plattest::WriteFile;

// Runs the plat file helpers against the real file system. A test that touches the disk makes its
// own TempDir, fills it with the test helpers or std::filesystem, calls the helper, and then
// checks both the returned value and what is left on disk, since a refused operation must also
// leave the files as they were. Path splitting is checked as plain text from a table. The current
// folder belongs to the whole process, so the tests that change it save it first and set it back
// as their last step.
TEST(Paths, SplittingTable) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
    const char* ext;
  };
  // In every row folder plus name gives the path back, with the separator kept on the folder. The
  // extension runs from the last dot of the name and includes that dot, so c.tar.gz gives .gz,
  // .profile is all extension, and the dot in dir.d\file counts for nothing because it stands in
  // the folder.
  const Case cases[] = {
      {"C:\\HOST\\APP.EXE", "APP.EXE", "C:\\HOST\\", ".EXE"},
      {"job.ini", "job.ini", "", ".ini"},
      {"", "", "", ""},
      {"..\\INBOX\\", "", "..\\INBOX\\", ""},
      {"dir.d\\file", "file", "dir.d\\", ""},
      {"a/b/c.tar.gz", "c.tar.gz", "a/b/", ".gz"},
      {"noext", "noext", "", ""},
      {".profile", ".profile", "", ".profile"},
      {"folder\\", "", "folder\\", ""},
#if defined(_WIN32)
      {"D:job.ini", "job.ini", "D:", ".ini"},
#else
      {"D:job.ini", "D:job.ini", "", ".ini"},  // no drives on POSIX
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(plat::ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(plat::ExtractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(plat::ChangeFileExt("C:\\HOST\\APP.EXE", ".INI"), "C:\\HOST\\APP.INI");
  // With no extension to replace, the new one is appended; the next check has a dot in the folder
  // only, which must not be taken for the start of an extension.
  EXPECT_EQ(plat::ChangeFileExt("/opt/host/app", ".LOG"), "/opt/host/app.LOG");
  EXPECT_EQ(plat::ChangeFileExt("dir.d\\app", ".ERR"), "dir.d\\app.ERR");
  EXPECT_TRUE(plat::IsPathSeparator('\\'));
  EXPECT_TRUE(plat::IsPathSeparator('/'));
  EXPECT_FALSE(plat::IsPathSeparator('.'));
#if defined(_WIN32)
  EXPECT_TRUE(plat::IsPathSeparator(':'));
  EXPECT_EQ(plat::PathDelimiter(), '\\');
#else
  EXPECT_FALSE(plat::IsPathSeparator(':'));
  EXPECT_EQ(plat::PathDelimiter(), '/');
  EXPECT_EQ(plat::NativePath("..\\INBOX\\a.txt"), "../INBOX/a.txt");
#endif
}

TEST(Files, HostExeAndWorkingFolder) {
  const std::string exe = plat::HostExePath();
  EXPECT_TRUE(plat::FileExists(exe)) << exe;
  // This ties the test to its program's name: the executable must keep "files_test" in its file
  // name.
  EXPECT_NE(exe.find("files_test"), std::string::npos) << exe;
  const std::string saved = plat::GetCurrentDir();
  TempDir dir;
  ASSERT_TRUE(plat::SetCurrentDir(dir.Dir()));
  // Written by a relative name and then looked up by its full path, which proves that the working
  // folder of the process really moved.
  WriteFile("here.txt", "x");
  EXPECT_TRUE(plat::FileExists(dir.File("here.txt")));
  EXPECT_FALSE(plat::SetCurrentDir(""));
  EXPECT_FALSE(plat::SetCurrentDir(dir.File("missing")));
  // Set back while dir still exists, because Windows does not remove a folder that is the current
  // one of a process.
  ASSERT_TRUE(plat::SetCurrentDir(saved));
  EXPECT_EQ(plat::GetCurrentDir(), saved);
}

TEST(Files, ExistenceAndSmallWriters) {
  TempDir dir;
  const std::string f = dir.File("a.log");
  EXPECT_FALSE(plat::FileExists(f));
  EXPECT_FALSE(plat::FileExists(dir.Dir()));  // a folder is not a file
  EXPECT_TRUE(plat::DirectoryExists(dir.Dir()));
  ASSERT_TRUE(plat::CreateEmptyFile(f));
  EXPECT_TRUE(plat::FileExists(f));
  EXPECT_FALSE(plat::DirectoryExists(f));
  // The line ends are part of the text passed in; the exact comparison below shows that AppendText
  // adds none of its own and does not translate CRLF.
  ASSERT_TRUE(plat::AppendText(f, "one\r\n"));
  ASSERT_TRUE(plat::AppendText(f, "two\r\n"));
  EXPECT_EQ(ReadFile(f), "one\r\ntwo\r\n");
  ASSERT_TRUE(plat::WriteText(f, "only\r\n"));
  EXPECT_EQ(ReadFile(f), "only\r\n");
  ASSERT_TRUE(plat::CreateEmptyFile(f));  // empties
  EXPECT_EQ(ReadFile(f), "");
  EXPECT_TRUE(plat::DeleteFile(f));
  EXPECT_FALSE(plat::DeleteFile(f));
  // Neither writer creates a missing folder on the way to its file; both report failure instead.
  EXPECT_FALSE(plat::WriteText(dir.File("no-folder/x.txt"), "x"));
  EXPECT_FALSE(plat::AppendText(dir.File("no-folder/x.txt"), "x"));
}

TEST(Files, CopyNoReplaceRefusesAnExistingTargetAndLeavesItIntact) {
  TempDir dir;
  const std::string src = dir.File("src.bin"), dst = dir.File("dst.bin");
  std::string payload(300000, '\0');
  // Since 31 is odd, the low byte of i * 31 takes all 256 values before it repeats (0, 31, 62,
  // ...). The payload therefore holds zero bytes, CR and LF, so a copy that stopped at a zero or
  // translated line ends would show.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31);
  WriteFile(src, payload);
  ASSERT_TRUE(plat::CopyFileNoReplace(src, dst));
  EXPECT_EQ(ReadFile(dst), payload);
  // The target now differs from the source in length and content, so even a refused copy that had
  // truncated or partly overwritten it would be noticed.
  WriteFile(dst, "keep me");
  EXPECT_FALSE(plat::CopyFileNoReplace(src, dst));
  EXPECT_EQ(ReadFile(dst), "keep me");
  EXPECT_FALSE(plat::CopyFileNoReplace(dir.File("missing"), dir.File("new.bin")));
  // A copy whose source cannot be opened must not leave an empty target behind.
  EXPECT_FALSE(plat::FileExists(dir.File("new.bin")));
}

TEST(Files, RenameReplacesTheTarget) {
  TempDir dir;
  WriteFile(dir.File("a"), "new");
  WriteFile(dir.File("b"), "old");
  ASSERT_TRUE(plat::RenameFileReplace(dir.File("a"), dir.File("b")));
  EXPECT_EQ(ReadFile(dir.File("b")), "new");
  EXPECT_FALSE(plat::FileExists(dir.File("a")));
}

// Reduces a listing to its names as a set, so the comparisons do not depend on the order in which
// the folder returns its entries.
std::set<std::string> Names(const std::vector<plat::FileEntry>& entries) {
  std::set<std::string> s;
  for (const auto& e : entries) s.insert(e.name);
  return s;
}

TEST(Files, ListPlainFilesLeavesOutFoldersAndHiddenFiles) {
  TempDir dir;
  WriteFile(dir.File("a.txt"), "12345");
  WriteFile(dir.File("B.DAT"), "");
  WriteFile(dir.File("ro.txt"), "r");
  // A read-only file must still be listed: only hidden files and things that are not regular files
  // are left out.
  std::filesystem::permissions(dir.File("ro.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  std::filesystem::create_directory(dir.File("sub"));
  WriteFile(dir.File("sub/inner.txt"), "x");
  std::string hidden_tmp;
  {
    // The inner block ends the stream's life before the folder is searched, so the listing does
    // not run against a file this test still holds open.
    auto tmp = plat::CreateHiddenTempFile(dir.Dir(), hidden_tmp);
    ASSERT_TRUE(tmp);
    tmp->Write("partial", 7);
  }
#if !defined(_WIN32)
  WriteFile(dir.File(".dotfile"), "x");
  // Opening a pipe for reading normally waits for a writer, so a search that opened its entries to
  // examine them would hang here.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory_symlink(dir.File("sub"), dir.File("link-to-dir"));
  std::filesystem::create_symlink(dir.File("a.txt"), dir.File("link-to-file"));
  // Of the three links only the one to a.txt counts as a plain file. One leads to a folder and
  // this one to nothing, and the search must skip it without failing.
  std::filesystem::create_symlink(dir.File("gone"), dir.File("dangling"));
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir.File("sock");
  // sun_path is a small fixed array. The strict comparison leaves at least one byte of the zeroed
  // addr as terminator. With a longer temp path no socket entry is made, and the expected set
  // stays right because a socket is not in it either way.
  if (s >= 0 && sock_path.size() < sizeof addr.sun_path) {
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
#endif
  const auto entries = plat::ListPlainFiles(dir.Dir());
  std::set<std::string> expected = {"a.txt", "B.DAT", "ro.txt"};
#if !defined(_WIN32)
  expected.insert("link-to-file");  // a link to a regular file is a plain file
  // Closing the descriptor does not remove the socket's entry from the folder, so the second
  // listing further down still has to skip it.
  if (s >= 0) close(s);
#endif
  EXPECT_EQ(Names(entries), expected);
  for (const auto& e : entries) {
    if (e.name == "a.txt") {
      EXPECT_EQ(e.size, 5);
    }
    if (e.name == "B.DAT") {
      EXPECT_EQ(e.size, 0);
    }
  }
  // The write permission is given back because Windows refuses to delete a read-only file, which
  // would get in the way of removing the folder.
  std::filesystem::permissions(dir.File("ro.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // The same search without a trailing separator, and of a missing folder.
  EXPECT_EQ(Names(plat::ListPlainFiles(dir.Path().string())), expected);
  EXPECT_TRUE(plat::ListPlainFiles(dir.File("missing")).empty());
}

// Temporary files: a fixed-length hidden name in the folder asked for, made
// exclusively, a new name each time, never an existing file opened.
TEST(Files, HiddenTempFilesAreNewShortAndInTheFolder) {
  TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string path;
    auto f = plat::CreateHiddenTempFile(dir.Dir(), path);
    ASSERT_TRUE(f);
    // The folder part is compared with that of another name in dir, so both sides carry the same
    // separator at the end.
    EXPECT_EQ(plat::ExtractFilePath(path), plat::ExtractFilePath(dir.File("x")));
    const std::string name = plat::ExtractFileName(path);
    EXPECT_EQ(name.size(), plat::kTempNameLength);
    EXPECT_TRUE(plat::IsTempFileName(name)) << name;
    // insert().second is false when the set already holds the name, so a repeat among the 50 fails
    // at once.
    EXPECT_TRUE(names.insert(name).second) << "name given twice: " << name;
    EXPECT_EQ(f->Size(), 0);
  }
  // None of them is a plain file of the folder search.
  EXPECT_TRUE(plat::ListPlainFiles(dir.Dir()).empty());
  EXPECT_EQ(plat::ListPlainFiles(dir.Dir()).size(), 0u);
  // A folder without a final separator, and one that does not exist.
  std::string path;
  EXPECT_TRUE(plat::CreateHiddenTempFile(dir.Path().string(), path));
  // path still holds the name from the successful call above, so finding it empty afterwards
  // proves that a failed call clears it.
  EXPECT_FALSE(plat::CreateHiddenTempFile(dir.File("missing"), path));
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(plat::IsTempFileName("a.dat"));
  // A leading dot alone does not make a name one of the temporary names; IsTempFileName checks for
  // more than that.
  EXPECT_FALSE(plat::IsTempFileName(".a.dat.partial"));
}

TEST(Files, CreateTempModeNeverOpensAnExistingFile) {
  TempDir dir;
  WriteFile(dir.File("taken"), "keep");
  EXPECT_THROW(TFileStream(dir.File("taken"), fmCreateTemp), EFCreateError);
  // The old content shows that the file was not truncated before the constructor threw.
  EXPECT_EQ(ReadFile(dir.File("taken")), "keep");
#if !defined(_WIN32)
  // Nor a link in its place (the link's target stays untouched and absent).
  std::filesystem::create_symlink(dir.File("target"), dir.File("link"));
  // The link points to nothing, so a plain create would follow it and make the target. Exclusive
  // creation fails on the link itself.
  EXPECT_THROW(TFileStream(dir.File("link"), fmCreateTemp), EFCreateError);
  EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
#endif
}

TEST(Files, MoveFileNoReplaceRenamesAndNeverReplaces) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("INBOX"));
  WriteFile(dir.File("a.dat"), "new a");
  EXPECT_TRUE(plat::MoveFileNoReplace(dir.File("a.dat"), dir.File("INBOX/a.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.dat")));
  EXPECT_EQ(ReadFile(dir.File("INBOX/a.dat")), "new a");
  // An inbox file of that name stays, and so does the source.
  WriteFile(dir.File("a.dat"), "newer a");
  EXPECT_FALSE(plat::MoveFileNoReplace(dir.File("a.dat"), dir.File("INBOX/a.dat")));
  EXPECT_EQ(ReadFile(dir.File("INBOX/a.dat")), "new a");
  EXPECT_EQ(ReadFile(dir.File("a.dat")), "newer a");
  // Starts as true so that the false checked below must have been written by the call, although
  // the call itself fails: a taken name is not reported through this flag.
  bool cross = true;
  EXPECT_FALSE(plat::RenameNoReplace(dir.File("a.dat"), dir.File("INBOX/a.dat"), cross));
  EXPECT_FALSE(cross);
  // No folder to go to: nothing moves.
  EXPECT_FALSE(plat::MoveFileNoReplace(dir.File("a.dat"), dir.File("none/a.dat")));
  EXPECT_EQ(ReadFile(dir.File("a.dat")), "newer a");
  std::set<std::string> inbox;
  // std::filesystem lists hidden entries too, unlike ListPlainFiles, so a temporary file left over
  // from one of the moves would show up here.
  for (const auto& e : std::filesystem::directory_iterator(dir.File("INBOX")))
    inbox.insert(e.path().filename().string());
  EXPECT_EQ(inbox, (std::set<std::string>{"a.dat"}));
}

#if !defined(_WIN32)
TEST(Files, BackslashSeparatesFoldersOnPosix) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("INBOX"));
  const std::string saved = plat::GetCurrentDir();
  ASSERT_TRUE(plat::SetCurrentDir(dir.File("INBOX")));
  // A backslash is an ordinary name character on POSIX. Without conversion this would make one
  // file literally called ..\INBOX\x.txt in the working folder; with it the path goes up and back
  // into INBOX, where the next check reads it.
  ASSERT_TRUE(plat::WriteText("..\\INBOX\\x.txt", "via backslash"));
  EXPECT_EQ(ReadFile(dir.File("INBOX/x.txt")), "via backslash");
  EXPECT_TRUE(plat::FileExists("..\\INBOX\\x.txt"));
  EXPECT_TRUE(plat::DirectoryExists("..\\INBOX\\"));
  ASSERT_TRUE(plat::SetCurrentDir(saved));
}
#endif

}  // namespace

namespace {

TEST(Files, MarkVisibleUndoesMarkHidden) {
  TempDir dir;
  const std::string f = dir.File("report.txt");
  WriteFile(f, "x");
  EXPECT_TRUE(plat::MarkHidden(f));
#if defined(_WIN32)
  EXPECT_TRUE(Names(plat::ListPlainFiles(dir.Dir())).empty());  // hidden: not found
#endif
  EXPECT_TRUE(plat::MarkVisible(f));
  // The file is found under its first name again, so hiding and showing must leave the name
  // unchanged as a pair. Between the two calls only Windows has a check, because there hiding is
  // an attribute that the search respects.
  EXPECT_EQ(Names(plat::ListPlainFiles(dir.Dir())), std::set<std::string>{"report.txt"});
  EXPECT_FALSE(plat::MarkHidden(dir.File("missing")));
  EXPECT_FALSE(plat::MarkVisible(dir.File("missing")));
}

}  // namespace
