// The host program's --check and --dry-run, and a job file with a byte order mark,
// run as a user runs them: a copy of the host and the library in a folder of its
// own, the scripted FTP peer in this program, the host's output and exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "QuorinFTP.h"
#include "job_test_util.h"
#include "platform/file_times.h"
#include "platform/files.h"
#include "support/scripted_ftp_peer.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using jobtest::ReadFile;
using jobtest::TempDir;
using jobtest::WriteFile;
namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
const char* const kHostName = "quorinftp.exe";
#else
const char* const kHostName = "quorinftp";
#endif

std::string Line(const std::string& name, std::size_t size) {
  return "-rw-r--r--   1 ftp      ftp      " + std::to_string(size) + " Jan 01 12:00 " + name +
         "\r\n";
}

// Every plain file below a folder: relative name -> bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : "")] =
        e.is_regular_file() ? ReadFile(e.path()) : "";
  return out;
}

struct HostRun {
  int code = -1;
  std::string out;
};

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path here = fs::path(plat::ExtractFilePath(plat::HostExePath()));
    fs::copy_file(here / kHostName, bin_.path() / kHostName);
    fs::copy_file(here / QUORINFTP_LIBRARY_FILE, bin_.path() / QUORINFTP_LIBRARY_FILE);
    local_ = work_.path() / "local";
    fs::create_directory(local_);
  }

  // Runs the host copy with `args` in the folder `cwd` (default: work_), its output
  // (standard output and error) collected.
  HostRun Run(const std::vector<std::string>& args, const fs::path& cwd = fs::path(),
              bool as_nobody = false) {
    // A file per run, apart from the job's folders: under Wine the ended host may
    // hold its handle a moment longer, so it is not removed here.
    const fs::path out_file = out_.path() / ("run" + std::to_string(++runs_) + ".txt");
    const std::string host = (bin_.path() / kHostName).string();
    const std::string dir = (cwd.empty() ? work_.path() : cwd).string();
    HostRun r;
#if defined(_WIN32)
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(out_file.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string cmd = "\"" + host + "\"";
    for (const std::string& a : args) cmd += " \"" + a + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi)) {
      WaitForSingleObject(pi.hProcess, INFINITE);
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      r.code = static_cast<int>(code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
#else
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      FILE* f = std::fopen(out_file.string().c_str(), "wb");
      if (!f || chdir(dir.c_str()) != 0) _exit(120);
      // Root writes everywhere: folders closed to writing need another user.
      if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(121);
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
      std::vector<char*> argv{const_cast<char*>(host.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(host.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
#endif
    r.out = ReadFile(out_file);
    return r;
  }

  // A sound download job against the peer; `extra` lines go at the end of [ZELT].
  std::string SoundJob(const std::string& extra = "") const {
    return "[ZELT]\r\nLocal=" + local_.string() + "\r\nRemote=/\r\nOperation=DL\r\nServer=127.0.0.1:" +
           std::to_string(peer_.Port()) + "\r\nUser=joe\r\nPwd=pw\r\nPassive=1\r\n" + extra;
  }

  fs::path Ini(const std::string& text) {
    const fs::path p = work_.path() / "job.ini";
    WriteFile(p, text);
    return p;
  }

  TempDir bin_{"host"};
  TempDir work_{"work"};
  TempDir out_{"out"};
  int runs_ = 0;
  fs::path local_;
  qftest::ScriptedFtpPeer peer_;
};

// A job file that reads as written: every key explained, no problem, exit 0.
TEST_F(HostProgram, CheckOfASoundFileExitsZero) {
  const std::vector<std::string> sound = {
      SoundJob(),
      // The reader finds a section in any letter case and with blanks in the brackets.
      "\xEF\xBB\xBF" + SoundJob(),
  };
  for (std::string text : sound) {
    const HostRun r = Run({"--check", Ini(text).string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("0 errors, 0 warnings: the job would run as written."), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Operation   \"DL\" (line 4) -> \"DL\": download"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Passive     \"1\" (line 8) -> 1: on: passive-mode"), std::string::npos)
        << r.out;
    // The password itself is never printed.
    EXPECT_EQ(r.out.find("pw"), std::string::npos) << r.out;
  }
  for (const char* header : {"[zelt]", "[ ZELT ]"}) {
    std::string text = SoundJob();
    text.replace(0, 6, header);
    const HostRun r = Run({"--check", Ini(text).string()});
    EXPECT_EQ(r.code, 0) << header << "\n" << r.out;
  }
  EXPECT_EQ(peer_.Connections(), 0);
}

// Every usual mistake is named with its key, what the job makes of it and the fix;
// the file fails the check; nothing connects anywhere.
TEST_F(HostProgram, CheckNamesEachMistakeWithItsFix) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
  };
  const std::string sha1 = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01";
  const std::string sound = SoundJob();
  auto in = [](std::string t, const std::string& from, const std::string& to) {
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  auto replaced = [&](const std::string& from, const std::string& to) { return in(sound, from, to); };
  // An upload from a folder whose files the masks miss.
  auto upload_from = [&](const char* folder, const char* file) {
    fs::create_directory(work_.path() / folder);
    WriteFile(work_.path() / folder / file, "x");
    return in(replaced("Local=" + local_.string(), "Local=" + (work_.path() / folder).string()),
              "Operation=DL", "Operation=UL");
  };
  const Case cases[] = {
      {"typo in a key",
       replaced("Passive=1", "Pasive=1"),
       {"error: Pasive (line 8): unknown key", "did you mean Passive? Write Passive=1"}},
      {"word for a number",
       replaced("Passive=1", "Passive=yes"),
       {"error: Passive (line 8): \"yes\" is no number, so it reads as 0 (off)",
        "fix: write Passive=1 for on, Passive=0 for off"}},
      {"typo in Operation",
       replaced("Operation=DL", "Operaton=DL"),
       {"error: Operaton (line 4): unknown key", "did you mean Operation? Write Operation=DL",
        "error: Operation: missing"}},
      {"Operation as a word",
       replaced("Operation=DL", "Operation=Upload"),
       {"error: Operation (line 4): \"Upload\" reads as \"Up\"", "moves nothing",
        "fix: write Operation=UL (upload), DL (download) or SY (both)"}},
      {"Operation in lower-case words",
       replaced("Operation=DL", "Operation=download"),
       {"\"download\" reads as \"do\"", "moves nothing"}},
      {"port that is no number",
       replaced(":" + std::to_string(peer_.Port()), ":21z1"),
       {"error: Server (line 5): the port \"21z1\" is no number", "on port 21",
        "fix: write Server=127.0.0.1:PORT"}},
      {"IPv6 address without its closing bracket",
       replaced("127.0.0.1:" + std::to_string(peer_.Port()), "[::1:21"),
       {"error: Server (line 5): Invalid server address [::1:21: \"]\" missing", "result 3",
        "fix: write Server=[IPv6 address] or [IPv6 address]:PORT"}},
      {"bare IPv6 address",
       replaced("127.0.0.1:" + std::to_string(peer_.Port()), "2001:db8::5"),
       {"error: Server (line 5): Invalid server address 2001:db8::5: an IPv6 address goes in "
        "brackets"}},
      {"port of an IPv6 address that is no number",
       replaced("127.0.0.1:" + std::to_string(peer_.Port()), "[::1]:21z1"),
       {"error: Server (line 5): the port \"21z1\" is no number", "\"[::1]\" on port 21",
        "fix: write Server=[::1]:PORT"}},
      {"Secure as a word",
       sound + "Secure=yes\r\n",
       {"error: Secure (line 9): \"yes\" is none of the values", "result 3",
        "Secure=0 (plain FTP), 1 (explicit TLS, AUTH TLS) or 2 (implicit TLS)"}},
      {"SHA-1 fingerprint",
       sound + "Secure=1\r\nCertificate=" + sha1 + "\r\n",
       {"error: Certificate (line 10): 40 hexadecimal digits: a SHA-1 fingerprint",
        "openssl x509 -noout -fingerprint -sha256"}},
      {"garbled fingerprint",
       sound + "Secure=1\r\nCertificate=zz\r\n",
       {"error: Certificate (line 10): no SHA-256 fingerprint"}},
      {"negative Retries",
       sound + "Retries=-1\r\n",
       {"error: Retries (line 9): \"-1\" is below 0, so it reads as 0",
        "Retries=N with N 0 or more"}},
      {"Retries no number",
       sound + "Retries=three\r\n",
       {"error: Retries (line 9): \"three\" is no number, so it reads as 0"}},
      {"Parallel above 16",
       sound + "Parallel=40\r\n",
       {"error: Parallel (line 9): \"40\" is not from 1 to 16, so it reads as 16",
        "Parallel=N with N from 1 to 16 (default 1)",
        "up to 16 sessions, as many files at a time"}},
      {"Parallel below 1",
       sound + "Parallel=0\r\n",
       {"error: Parallel (line 9): \"0\" is not from 1 to 16, so it reads as 1",
        "one session, one file at a time"}},
      {"a key the job does not have",
       sound + "Time_Out=5\r\n",
       {"error: Time_Out (line 9): no such key: the time-out's key is TimeOut",
        "remove the line Time_Out=5"}},
      {"section name with a typo",
       replaced("[ZELT]", "[ZELTS]"),
       {"error: [ZELT] (line 1): no [ZELT] section; [ZELTS] is not read",
        "rename [ZELTS] to [ZELT]"}},
      {"section name swapped", replaced("[ZELT]", "[ZLET]"), {"rename [ZLET] to [ZELT]"}},
      {"no section at all",
       replaced("[ZELT]\r\n", ""),
       {"error: [ZELT]: no [ZELT] section", "put the line [ZELT] above the keys"}},
      {"second section",
       sound + "[ZELT]\r\nMask=*\r\n",
       {"error: [ZELT] (line 9): a second [ZELT] section"}},
      {"Local missing",
       replaced("Local=" + local_.string(), "Local=" + (work_.path() / "nope").string()),
       {"error: Local (line 2): the folder", "does not exist: result 4"}},
      {"Local empty",
       replaced("Local=" + local_.string(), "Local="),
       {"error: Local (line 2): empty"}},
      {"no inbox folder",
       sound + "LocalInbox=1\r\n",
       {"error: LocalInbox (line 9): the inbox", "INBOX",
        "does not exist: received files stay in Local"}},
      {"markers' folder missing",
       sound + "DirLog=" + (work_.path() / "gone" / "").string() + "\r\n",
       {"error: DirLog (line 9): the markers' folder", "does not exist"}},
      {"mask that selects no local file",
       upload_from("up", "a.dat") + "Mask=*.txt\r\n",
       {"error: Mask (line 9): \"*.txt\" selects none of the 1 files", "a.dat"}},
      {"default mask and names without a dot",
       upload_from("nodot", "README"),
       {"error: Mask: \"*.*\" selects none of the 1 files", "*.* needs a dot in the name"}},
      {"invalid mask", sound + "Mask=[a\r\n", {"error: Mask (line 9): '[a' is an invalid mask"}},
  };
  for (const Case& c : cases) {
    const HostRun r = Run({"--check", Ini(c.text).string()});
    EXPECT_EQ(r.code, 1) << c.what << "\n" << r.out;
    for (const std::string& e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << c.what << ": no \"" << e << "\" in\n" << r.out;
    EXPECT_NE(r.out.find("the job would not run as written."), std::string::npos) << c.what;
  }
  // A missing file fails as the job would (result 1).
  const HostRun missing = Run({"--check", (work_.path() / "absent.ini").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.out.find("the job file does not exist: the job ends with result 1"),
            std::string::npos);
  EXPECT_EQ(peer_.Connections(), 0);
}

#if !defined(_WIN32)
// Folders the job would write into but cannot: Local of a download is an error, the
// log folder beside the host a warning. Run as another user than root, since root
// writes everywhere.
TEST_F(HostProgram, CheckFindsFoldersThatAreNotWritable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the host as another user";
  fs::permissions(work_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(local_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path ini = Ini(SoundJob("Report=job.json\r\n"));
  fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const HostRun r = Run({"--check", ini.string()}, fs::path(), true);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("error: Report (line 9): the report's folder " +
                       (bin_.path() / "").string() + " is not writable: the job writes no report"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("error: Local (line 2): the folder " + local_.string() + " is not writable"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("error: log: the log folder"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the activity log and the error file are not written"), std::string::npos);
  EXPECT_EQ(peer_.Connections(), 0);
}
#endif

// The log folder that LogDir names is looked at instead of the host's: one that
// does not exist is an error (the job would leave no .LOG and no .ERR), one that
// exists is no finding at all.
TEST_F(HostProgram, CheckLooksAtTheLogFolderOfLogDir) {
  const fs::path missing = work_.path() / "no-logs";
  HostRun r = Run({"--check", Ini(SoundJob("LogDir=" + missing.string() + "\r\n")).string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("error: LogDir (line 9): the log folder " + missing.string()),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("does not exist: the activity log and the error file are not written"),
            std::string::npos) << r.out;
  fs::create_directory(missing);
  r = Run({"--check", Ini(SoundJob("LogDir=" + missing.string() + "\r\n")).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("LogDir (line"), std::string::npos) << r.out;
}

// Warnings alone leave the exit code at 0, and are marked as warnings.
TEST_F(HostProgram, CheckWarningsAloneExitZero) {
  const HostRun r = Run({"--check", Ini(SoundJob("Trace=1\r\nOperation=DLx\r\nComment=x\r\n")).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("warning: Trace (line 9): names a file, not a switch"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("warning: Operation (line 10): given again"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("warning: Comment (line 11): unknown key"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 errors, 3 warnings: the job would run as written."), std::string::npos)
      << r.out;
}

// Verify is 0 or 1: 1 reads as on without a finding, another number as on with a
// warning, a word as off with an error.
TEST_F(HostProgram, CheckReadsVerify) {
  struct Case {
    const char* value;
    int code;
    const char* reading;
    const char* finding;  // "" for none
  };
  const Case cases[] = {
      {"1", 0, "Verify      \"1\" (line 9) -> 1: on: each transfer is held against", ""},
      {"0", 0, "Verify      \"0\" (line 9) -> 0: off", ""},
      {"2", 0, "-> 1: on:", "warning: Verify (line 9): \"2\" reads as on"},
      {"yes", 1, "-> 0: off",
       "error: Verify (line 9): \"yes\" is no number, so it reads as 0 (off)"},
  };
  for (const Case& c : cases) {
    const HostRun r =
        Run({"--check", Ini(SoundJob(std::string("Verify=") + c.value + "\r\n")).string()});
    EXPECT_EQ(r.code, c.code) << c.value << "\n" << r.out;
    EXPECT_NE(r.out.find(c.reading), std::string::npos) << c.value << "\n" << r.out;
    if (*c.finding) {
      EXPECT_NE(r.out.find(c.finding), std::string::npos) << c.value << "\n" << r.out;
    } else {
      EXPECT_EQ(r.out.find("Verify (line"), std::string::npos) << c.value << "\n" << r.out;
    }
  }
}

// Protocol and the SFTP keys: what an SFTP job ignores, what it needs (a trusted
// host key), fingerprints and files it cannot use, and an FTP job with SFTP keys.
// The key file and known_hosts file are looked for beside the host, as the job
// looks for them.
TEST_F(HostProgram, CheckOfProtocolAndTheSftpKeys) {
  const std::string fp = "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s";
  const std::string port = std::to_string(peer_.Port());
  WriteFile(bin_.path() / "id_test", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  WriteFile(bin_.path() / "known", "[127.0.0.1]:22 ssh-ed25519 AAAA\n");
  // SoundJob with Passive=1 (line 8) turned into Protocol=SFTP, and `extra`.
  auto sftp = [&](const std::string& extra) {
    std::string t = SoundJob(extra);
    t.replace(t.find("Passive=1"), 9, "Protocol=sftp");
    return t;
  };
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"sound, by host key and key file beside the host",
       sftp("HostKey=" + fp + "\r\nKeyFile=id_test\r\n"), 0,
       {"0 errors, 0 warnings", "SFTP over SSH", "1 fingerprint trusted",
        "key " + (bin_.path() / "id_test").string()},
       {}},
      {"sound, by known_hosts beside the host", sftp("KnownHosts=known\r\n"), 0,
       {"0 errors, 0 warnings", "host keys from " + (bin_.path() / "known").string()}, {}},
      {"port 22 when Server names none",
       [&] {
         std::string t = sftp("HostKey=" + fp + "\r\n");
         t.replace(t.find("127.0.0.1:" + port), 10 + port.size(), "127.0.0.1");
         return t;
       }(),
       0, {"host 127.0.0.1, port 22"}, {}},
      {"unknown protocol", SoundJob("Protocol=SCP\r\n"), 1,
       {"error: Protocol (line 9): \"SCP\" is neither FTP nor SFTP",
        "fails without connecting (result 3)", "fix: write Protocol=FTP or Protocol=SFTP"},
       {}},
      {"no host key trusted", sftp(""), 1,
       {"error: HostKey: neither HostKey nor KnownHosts is set",
        "ssh-keyscan -p " + port + " 127.0.0.1 | ssh-keygen -lf -"},
       {}},
      {"fingerprints not in OpenSSH's form",
       sftp("HostKey=" + fp + "; SHA256:abc ;" + fp + "=;MD5:12:34\r\n"), 1,
       {"error: HostKey (line 9): \"SHA256:abc\" is no SHA256 fingerprint",
        "\"" + fp + "=\" is no SHA256 fingerprint", "\"MD5:12:34\" is no SHA256 fingerprint"},
       {"\"" + fp + "\" is no"}},
      {"files that cannot be read",
       sftp("HostKey=" + fp + "\r\nKnownHosts=nowhere\r\nKeyFile=" +
            (work_.path() / "nokey").string() + "\r\n"),
       1,
       {"error: KnownHosts (line 10): the file \"" + (bin_.path() / "nowhere").string() +
            "\" cannot be read",
        "error: KeyFile (line 11): the file \"" + (work_.path() / "nokey").string() +
            "\" cannot be read"},
       {}},
      {"FTP's keys in an SFTP job",
       sftp("HostKey=" + fp + "\r\nPassive=1\r\nSecure=yes\r\nCertificate=zz\r\nMlsd=1\r\n"
            "Epsv=1\r\nUtf8=1\r\n"),
       0,
       {"warning: Passive (line 10): does not apply with Protocol=SFTP",
        "warning: Secure (line 11): does not apply", "warning: Certificate (line 12): does not apply",
        "warning: Mlsd (line 13): does not apply", "warning: Epsv (line 14): does not apply",
        "warning: Utf8 (line 15): does not apply", "0 errors, 6 warnings"},
       {"is none of the values", "no SHA-256 fingerprint"}},
      {"SFTP keys in an FTP job", SoundJob("Protocol=FTP\r\nHostKey=" + fp + "\r\nKeyFile=x\r\n"), 0,
       {"warning: HostKey (line 10): applies to Protocol=SFTP only",
        "warning: KeyFile (line 11): applies to Protocol=SFTP only", "0 errors, 2 warnings"},
       {}},
  };
  for (const Case& c : cases) {
    const HostRun r = Run({"--check", Ini(c.text).string()});
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
    for (const std::string& e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << c.what << ": no \"" << e << "\" in\n" << r.out;
    for (const std::string& e : c.absent)
      EXPECT_EQ(r.out.find(e), std::string::npos) << c.what << ": \"" << e << "\" in\n" << r.out;
  }
  EXPECT_EQ(peer_.Connections(), 0);
}

// The text of an OpenSSH private key file ("openssh-key-v1") that is encrypted
// with `cipher` ("none": not) and whose public half is of `type`; its key bytes are
// zeros, as --check reads only the header and the public half's type.
std::string OpenSshKeyFile(const std::string& cipher, const std::string& type) {
  auto str = [](const std::string& v) {
    const std::uint32_t n = static_cast<std::uint32_t>(v.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)} +
           v;
  };
  const std::string pub = str(type) + str(std::string(32, '\0'));
  const std::string blob = std::string("openssh-key-v1", 15) + str(cipher) +
                           str(cipher == "none" ? "none" : "bcrypt") +
                           str(cipher == "none" ? "" : std::string(20, 'k')) +
                           std::string("\0\0\0\1", 4) + str(pub) + str(std::string(64, 'x'));
  static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < blob.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(blob[i]) << 16;
    if (i + 1 < blob.size()) v |= static_cast<unsigned char>(blob[i + 1]) << 8;
    if (i + 2 < blob.size()) v |= static_cast<unsigned char>(blob[i + 2]);
    text += b64[(v >> 18) & 63];
    text += b64[(v >> 12) & 63];
    text += i + 1 < blob.size() ? b64[(v >> 6) & 63] : '=';
    text += i + 2 < blob.size() ? b64[v & 63] : '=';
  }
  std::string wrapped;
  for (std::size_t i = 0; i < text.size(); i += 70) wrapped += text.substr(i, 70) + "\n";
  return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + wrapped + "-----END OPENSSH PRIVATE KEY-----\n";
}

// What fails only once the job runs, told beforehand: a comment after a value, a
// time-out out of range, a file saved as UTF-16, a log folder that is missing, key
// files that log no one in; and what the job reads as meant passes (an empty
// Passive=, a sound TimeOut and Lock, a sound key).
TEST_F(HostProgram, CheckFindsWhatFailsOnlyWhenTheJobRuns) {
  const std::string fp = "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s";
  const std::string sound = SoundJob();
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = sound;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Passive=1 (line 8) turned into Protocol=SFTP with a trusted host key (line 9)
  // and the key file `key` beside the host (line 10).
  auto sftp_key = [&](const std::string& key, const std::string& pwd) {
    std::string t = replaced("Passive=1", "Protocol=SFTP");
    t.replace(t.find("Pwd=pw"), 6, "Pwd=" + pwd);
    return t + "HostKey=" + fp + "\r\nKeyFile=" + key + "\r\n";
  };
  WriteFile(bin_.path() / "id_ed25519", OpenSshKeyFile("none", "ssh-ed25519"));
  WriteFile(bin_.path() / "id_locked", OpenSshKeyFile("aes256-ctr", "ssh-ed25519"));
  WriteFile(bin_.path() / "id_rsa", OpenSshKeyFile("none", "ssh-rsa"));
  WriteFile(bin_.path() / "id_ed25519.pub", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE0 joe@host\n");
  std::string utf16 = "\xFF\xFE";
  for (char ch : sound) utf16 += std::string{ch, '\0'};
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"comment after a value",
       replaced("Remote=/", "Remote=/in ; inbound"),
       1,
       {"error: Remote (line 3): \"/in ; inbound\" is read whole, \"; inbound\" included",
        "fix: write Remote=/in and put the comment on a line of its own beginning with ;"}},
      {"TimeOut 0",
       sound + "TimeOut=0\r\n",
       1,
       {"error: TimeOut (line 9): \"0\" is not from 5 to 3600, so it reads as 5",
        "fix: write TimeOut=N with N from 5 to 3600 (default 30)"}},
      {"TimeOut no number",
       sound + "TimeOut=abc\r\n",
       1,
       {"error: TimeOut (line 9): \"abc\" is no number, so it reads as 30"}},
      {"TimeOut too large",
       sound + "TimeOut=7200\r\n",
       1,
       {"error: TimeOut (line 9): \"7200\" is not from 5 to 3600, so it reads as 3600"}},
      {"TimeOut and Lock as meant",
       sound + "TimeOut=120\r\nLock=1\r\n",
       0,
       {"0 errors, 0 warnings", "TimeOut     \"120\" (line 9) -> 120: 120 s for each wait",
        "Lock        \"1\" (line 10) -> 1: on: one run of this job at a time"}},
      {"empty Passive",
       replaced("Passive=1", "Passive="),
       0,
       {"0 errors, 0 warnings", "Passive     \"\" (line 8) -> 0: off"}},
      {"UTF-16 file",
       utf16,
       1,
       {"error: file: saved as UTF-16 (Unicode): the job reads no key of it",
        "fix: save it as UTF-8 or ANSI"}},
      {"LogDir that does not exist",
       sound + "LogDir=" + (work_.path() / "no-logs").string() + "\r\n",
       1,
       {"error: LogDir (line 9): the log folder",
        "the activity log and the error file are not written"}},
      {"a sound key file", sftp_key("id_ed25519", ""), 0, {"0 errors, 0 warnings"}},
      {"a public key as KeyFile",
       sftp_key("id_ed25519.pub", ""),
       1,
       {"error: KeyFile (line 10): " + (bin_.path() / "id_ed25519.pub").string() +
            " is a public key",
        "fix: write KeyFile=id_ed25519 (the file without .pub)"}},
      {"a key with a passphrase and no Pwd",
       sftp_key("id_locked", ""),
       1,
       {"error: KeyFile (line 10): " + (bin_.path() / "id_locked").string() +
            " is protected by a passphrase and Pwd is empty",
        "fix: write the key's passphrase in Pwd"}},
      {"a key with a passphrase and its Pwd",
       sftp_key("id_locked", "secret"),
       0,
       {"0 errors, 0 warnings"}},
      {"an RSA login key",
       sftp_key("id_rsa", ""),
       1,
       {"error: KeyFile (line 10): " + (bin_.path() / "id_rsa").string() + " is an RSA key",
        "OpenSSH 8.8 and later refuse", "ssh-keygen -t ed25519"}},
  };
  for (const Case& c : cases) {
    const HostRun r = Run({"--check", Ini(c.text).string()});
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
    for (const std::string& e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << c.what << ": no \"" << e << "\" in\n" << r.out;
  }
  EXPECT_EQ(peer_.Connections(), 0);
}

#if !defined(_WIN32)
// A root job without LogDir run by a host installed among the system's programs
// would leave its .LOG and .ERR there: an error with the fix. A host elsewhere
// (this test's folder) gets no such finding.
TEST_F(HostProgram, CheckRefusesALogAmongTheSystemsPrograms) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to place a host in /usr/local/bin";
  const fs::path installed =
      fs::path("/usr/local/bin") / ("quorinftp-check-" + std::to_string(getpid()));
  fs::copy_file(bin_.path() / kHostName, installed);
  const std::string ini = Ini(SoundJob()).string();
  HostRun r;
  {
    const std::string out = (out_.path() / "installed.txt").string();
    const std::string cmd =
        "'" + installed.string() + "' --check '" + ini + "' >'" + out + "' 2>&1";
    const int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
  }
  fs::remove(installed);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("error: LogDir: empty: the job writes " + installed.filename().string() +
                       ".LOG and " + installed.filename().string() +
                       ".ERR into /usr/local/bin/, among the system's programs"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fix: write LogDir=/var/log/quorinftp"), std::string::npos) << r.out;
  const HostRun here = Run({"--check", ini});
  EXPECT_EQ(here.code, 0) << here.out;
  EXPECT_FALSE(fs::exists(fs::path("/usr/local/bin") / (installed.filename().string() + ".LOG")));
}
#endif

// A bare name is looked for beside the host, not in the current folder, as the job
// looks for it.
TEST_F(HostProgram, CheckResolvesTheFileAsTheJobDoes) {
  WriteFile(bin_.path() / "beside.ini", SoundJob());
  const HostRun r = Run({"--check", "beside.ini"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Job file: " + (bin_.path() / "beside.ini").string()), std::string::npos)
      << r.out;
}

// The dry run of an SY job with every deleting key on: the plan names each file and
// what would happen to it; afterwards both sides, the markers and the host's log
// files are exactly as before, and the server saw no command that changes anything.
TEST_F(HostProgram, DryRunPlansAndChangesNothing) {
  const fs::path inbox = work_.path() / "INBOX";
  const fs::path markers = work_.path() / "markers";
  fs::create_directory(inbox);
  fs::create_directory(markers);
  WriteFile(markers / "ZELT3END.LOG", "");
  WriteFile(local_ / "up1.txt", "12345");
  WriteFile(local_ / "both.txt", "local");
  WriteFile(inbox / "kept.txt", "old");
  peer_.files["down1.txt"] = "abc";
  peer_.files["both.txt"] = "remote";
  peer_.files["kept.txt"] = "new";
  peer_.listing = Line("down1.txt", 3) + Line("both.txt", 6) + Line("kept.txt", 3) +
                  Line("a\\b.txt", 1) + Line("a?b.txt", 1) + Line("DOWN1.TXT", 3);
  peer_.files["a?b.txt"] = "q";
  peer_.files["DOWN1.TXT"] = "ABC";
  const std::string text = "[ZELT]\r\nLocal=" + local_.string() + "\r\nRemote=/pub\r\nOperation=sy\r\n"
                           "Server=127.0.0.1:" + std::to_string(peer_.Port()) +
                           "\r\nUser=joe\r\nPwd=pw\r\nPassive=1\r\nDeleteS=1\r\nDeleteC=1\r\n"
                           "LocalInbox=1\r\nDirLog=" + (markers / "").string() + "\r\nMask=*.txt\r\n"
                           "Connect=1\r\nDisconnect=1\r\n";
  const fs::path ini = Ini(text);
  const auto work_before = Snapshot(work_.path());
  const auto bin_before = Snapshot(bin_.path());
  const auto server_before = peer_.files;

  const HostRun r = Run({"--dry-run", ini.string()});

  EXPECT_EQ(r.code, 0) << r.out;
  const std::string m = (markers / "").string();
  for (const std::string& e : {
         std::string("dial-up  entry 0  (not dialed in a dry run)"),
             std::string("send     up1.txt  (5 bytes)"),
             std::string("delete   up1.txt  (in Local, DeleteC=1)"),
             std::string("skip     both.txt  (exists on the server, Overwrite=0)"),
             std::string("receive  down1.txt  (3 bytes)"),
             "inbox    down1.txt  (moved to " + (inbox / "down1.txt").string() + ")",
             std::string("delete   down1.txt  (on the server, DeleteS=1)"),
             std::string(
                 "skip     both.txt  (exists in Local, Overwrite=0, stays on the server although "
                 "DeleteS=1: only received files are deleted there)"),
             "keep     kept.txt  (stays in Local: the inbox already holds " +
                 (inbox / "kept.txt").string() + ")",
             std::string("skip     a\\b.txt  (unsafe name"),
#if defined(_WIN32)
             // Windows holds no "?" in a name, and tells names apart without case.
             std::string("skip     a?b.txt  (a name the local file system cannot hold)"),
             std::string("skip     DOWN1.TXT  (already received under another name)"),
#else
           std::string("receive  a?b.txt  (1 bytes)"),
           std::string("receive  DOWN1.TXT  (3 bytes)"),
#endif
             "delete   " + m + "ZELT3END.LOG  (marker)", "write    " + m + "ZELT3OK.LOG  (marker)",
             "write    " + m + "ZELT3END.LOG  (marker)",
             std::string("Result 0: the plan could be made."),
       })
    EXPECT_NE(r.out.find(e), std::string::npos) << "no \"" << e << "\" in\n" << r.out;
  // Nothing changed on either side, nor beside the host (no log, no error file),
  // and the temporary copy of the job file is gone.
  EXPECT_EQ(Snapshot(work_.path()), work_before);
  EXPECT_EQ(Snapshot(bin_.path()), bin_before);
  EXPECT_EQ(peer_.files, server_before);
  std::vector<std::string> verbs = peer_.Verbs();
  for (const char* v : {"STOR", "RETR", "DELE", "RNFR", "RNTO", "MKD", "APPE"})
    EXPECT_EQ(std::count(verbs.begin(), verbs.end(), v), 0) << v;
  for (const char* v : {"USER", "PASS", "CWD", "LIST"})
    EXPECT_GE(std::count(verbs.begin(), verbs.end(), v), 1) << v;
  EXPECT_EQ(r.out.find("pw"), std::string::npos) << r.out;
}

// A host of its own may set DryRun itself: a relative plan file counts from the
// working folder of the call, never from Local, which the job makes current.
TEST_F(HostProgram, DryRunKeyOfTheFileWritesThePlanBesideTheCaller) {
  peer_.files["news.txt"] = "hello";
  peer_.listing = Line("news.txt", 5);
  const auto local_before = Snapshot(local_);
  const HostRun r = Run({Ini(SoundJob("DryRun=plan.txt\r\n")).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Snapshot(local_), local_before);
  EXPECT_NE(ReadFile(work_.path() / "plan.txt").find("receive  news.txt  (5 bytes)"), std::string::npos);
  EXPECT_FALSE(jobtest::Exists(bin_.path() / "quorinftp.LOG"));
}

// Newer decides in a dry run too (it only asks), and the plan says why a file
// stays; KeepTime sets no time on either side.
TEST_F(HostProgram, DryRunWithNewerAndKeepTimeOnlyAsks) {
  WriteFile(local_ / "grown.txt", "longer here");
  WriteFile(local_ / "same.txt", "alike");
  ASSERT_TRUE(plat::SetFileTimeUtc((local_ / "same.txt").string(), 1700000000));
  peer_.files["grown.txt"] = "short";
  peer_.files["same.txt"] = "alike";
  peer_.times["same.txt"] = "20231114221320";
  peer_.features = "MFMT";
  peer_.listing = Line("grown.txt", 5) + Line("same.txt", 5);
  const auto local_before = Snapshot(local_);
  const auto server_before = peer_.files;
  std::string text = SoundJob("Mask=*.txt\r\nNewer=1\r\nKeepTime=1\r\n");
  text.replace(text.find("Operation=DL"), 12, "Operation=SY");
  const HostRun r = Run({"--dry-run", Ini(text).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  for (const std::string& e : {
           std::string("send     grown.txt  (11 bytes)"),
           std::string("skip     same.txt  (exists on the server, Overwrite=0, Newer: not sent again)"),
           std::string("skip     same.txt  (exists in Local, Overwrite=0, Newer: not sent again)"),
       })
    EXPECT_NE(r.out.find(e), std::string::npos) << "no \"" << e << "\" in\n" << r.out;
  EXPECT_EQ(Snapshot(local_), local_before);
  EXPECT_EQ(peer_.files, server_before);
  for (const char* v : {"STOR", "RETR", "MFMT"}) {
    const std::vector<std::string> verbs = peer_.Verbs();
    EXPECT_EQ(std::count(verbs.begin(), verbs.end(), v), 0) << v;
  }
  std::int64_t t = 0;
  EXPECT_TRUE(plat::GetFileTimeUtc((local_ / "same.txt").string(), t));
  EXPECT_EQ(t, 1700000000);
}

// The dry run ends with the job's own code when the plan cannot be made.
TEST_F(HostProgram, DryRunGivesTheJobsResultWhenItCannotPlan) {
  peer_.Script("CWD", {"550 No such folder."});
  const HostRun r = Run({"--dry-run", Ini(SoundJob()).string()});
  EXPECT_EQ(r.code, 4) << r.out;
  EXPECT_NE(r.out.find("Result 4: the job's own result code."), std::string::npos) << r.out;
}

// A job file that an editor saved with a UTF-8 byte order mark runs like any other.
TEST_F(HostProgram, JobFileWithAByteOrderMarkRuns) {
  peer_.files["news.txt"] = "hello";
  peer_.listing = Line("news.txt", 5);
  const HostRun r = Run({Ini("\xEF\xBB\xBF" + SoundJob()).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(ReadFile(local_ / "news.txt"), "hello");
  EXPECT_TRUE(jobtest::Exists(work_.path() / "ZELT3OK.LOG"));
}

// Settings that undo the job, each a warning with its fix (the job runs as written:
// exit 0); a Report that cannot be written is an error.
TEST_F(HostProgram, CheckNamesSettingsThatUndoTheJob) {
  fs::create_directory(work_.path() / "INBOX");
  WriteFile(work_.path() / "INBOX" / "kept.txt", "old");
  WriteFile(local_ / "old.txt", "here");
  auto sync = [&](const std::string& extra) {
    std::string t = SoundJob(extra);
    t.replace(t.find("Operation=DL"), 12, "Operation=SY");
    return t;
  };
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const std::string bin = (bin_.path() / "").string();
  const Case cases[] = {
      {"SY with DeleteC and DeleteS",
       sync("DeleteC=1\r\nDeleteS=1\r\n"),
       0,
       {"warning: DeleteC (line 9): with Operation=SY each file sent is deleted in Local, so the "
        "download that follows receives it back in the same run and DeleteS=1 then removes it from "
        "the server: the partner never sees the files sent",
        "fix: send and receive in two jobs (UL with DeleteC, DL with DeleteS)"},
       {}},
      {"SY with DeleteC alone",
       sync("DeleteC=1\r\n"),
       0,
       {"warning: DeleteC (line 9): with Operation=SY each file sent is deleted in Local",
        "receives it back in the same run (the server keeps its copy)"},
       {}},
      {"SY with Overwrite and DeleteS",
       sync("Overwrite=1\r\nDeleteS=1\r\n"),
       0,
       {"warning: DeleteS (line 10): with Operation=SY and Overwrite=1 each file sent is received "
        "back in the same run"},
       {}},
      {"SY without DeleteC", sync("DeleteS=1\r\n"), 0, {"0 errors, 0 warnings"}, {"received back"}},
      {"DryRun left in the file",
       SoundJob("DryRun=plan.txt\r\n"),
       0,
       {"warning: DryRun (line 9): DryRun=plan.txt is set in the file: every run of it only plans",
        "fix: remove the line DryRun=..."},
       {}},
      {"a name the inbox already holds",
       SoundJob("LocalInbox=1\r\n"),
       0,
       {"warning: LocalInbox (line 9): the inbox " + (work_.path() / "INBOX" / "").string() +
        " already holds 1 file that the masks take (e.g. \"kept.txt\"): a received file of such a "
        "name is not moved there, it stays in Local"},
       {"a later SY"}},
      {"the same under SY",
       sync("LocalInbox=1\r\n"),
       0,
       {"a later SY sends it back to the server"},
       {}},
      {"DeleteS with Overwrite=0 and names in Local",
       SoundJob("DeleteS=1\r\n"),
       0,
       {"warning: DeleteS (line 9): with Overwrite=0 a remote file whose name is in Local (1 file "
        "there now, e.g. \"old.txt\") is skipped, and stays on the server although DeleteS=1"},
       {}},
      {"DeleteS with Overwrite=1",
       SoundJob("DeleteS=1\r\nOverwrite=1\r\n"),
       0,
       {"0 errors, 0 warnings"},
       {}},
      {"a sound Report",
       SoundJob("Report=job.json\r\n"),
       0,
       {"Report      \"job.json\" (line 9) -> \"job.json\": JSON report of each job to " + bin +
            "job.json",
        "0 errors, 0 warnings"},
       {}},
      {"Report in a folder that does not exist",
       SoundJob("Report=nowhere\\job.json\r\n"),
       1,
       {"error: Report (line 9): the report's folder " + bin + "nowhere" +
        std::string(1, plat::PathDelimiter()) + " does not exist: the job writes no report"},
       {}},
      {"Report naming a folder",
       SoundJob("Report=" + work_.path().string() + "\r\n"),
       1,
       {"error: Report (line 9): " + work_.path().string() + " is a folder: no report is written"},
       {}},
      {"Report naming the job file",
       SoundJob("Report=" + (work_.path() / "job.ini").string() + "\r\n"),
       1,
       {"error: Report (line 9): names the job file itself"},
       {}},
  };
  for (const Case& c : cases) {
    const HostRun r = Run({"--check", Ini(c.text).string()});
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
    for (const std::string& e : c.expected)
      EXPECT_NE(r.out.find(e), std::string::npos) << c.what << ": no \"" << e << "\" in\n" << r.out;
    for (const std::string& e : c.absent)
      EXPECT_EQ(r.out.find(e), std::string::npos) << c.what << ": \"" << e << "\" in\n" << r.out;
  }
  EXPECT_EQ(peer_.Connections(), 0);
}

// The dry run names the same settings before its plan, marks the file that the
// inbox clash would leave in Local, says where the report would go and writes none.
TEST_F(HostProgram, DryRunNamesSettingsThatUndoTheJob) {
  fs::create_directory(work_.path() / "INBOX");
  WriteFile(work_.path() / "INBOX" / "kept.txt", "old");
  WriteFile(local_ / "up.txt", "12345");
  peer_.files["kept.txt"] = "new";
  peer_.listing = Line("kept.txt", 3);
  std::string text = SoundJob(
      "DeleteC=1\r\nDeleteS=1\r\nLocalInbox=1\r\nDryRun=left-in.txt\r\nReport=job.json\r\n");
  text.replace(text.find("Operation=DL"), 12, "Operation=SY");
  const HostRun r = Run({"--dry-run", Ini(text).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  const std::size_t plan = r.out.find("Plan:");
  ASSERT_NE(plan, std::string::npos) << r.out;
  for (const std::string& e : {
           std::string(
               "warning: DeleteC: with Operation=SY each file sent is deleted in Local, so the "
               "download that follows receives it back in the same run and DeleteS=1 then "
               "removes it from the server"),
           std::string("warning: DryRun: DryRun=left-in.txt is set in the file: every run of it "
                       "only plans"),
           std::string("warning: LocalInbox: the inbox "),
       }) {
    const std::size_t at = r.out.find(e);
    EXPECT_LT(at, plan) << "no \"" << e << "\" before the plan in\n" << r.out;
  }
  EXPECT_NE(r.out.find("keep     kept.txt  (stays in Local: the inbox already holds " +
                       (work_.path() / "INBOX" / "kept.txt").string() + ")"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("report   " + (bin_.path() / "job.json").string() +
                       "  (not written in a dry run)"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(jobtest::Exists(bin_.path() / "job.json"));
  EXPECT_FALSE(jobtest::Exists(work_.path() / "left-in.txt"));

  // Without an inbox folder every received file would stay in Local.
  fs::remove_all(work_.path() / "INBOX");
  const HostRun none = Run({"--dry-run", Ini(text).string()});
  EXPECT_EQ(none.code, 0) << none.out;
  EXPECT_LT(none.out.find("warning: LocalInbox: LocalInbox=1 but there is no inbox folder " +
                          (work_.path() / "INBOX" / "").string() +
                          ": every received file stays in Local and a later SY sends it back"),
            none.out.find("Plan:"))
      << none.out;
  EXPECT_NE(none.out.find("keep     kept.txt  (stays in Local: no inbox folder"), std::string::npos)
      << none.out;
}

// A real run with a name the inbox already holds: the file stays in Local and the
// run says so (standard error, the summary, the report); the activity log keeps
// exactly its lines. A job whose selections take nothing says which, and still
// ends with result 0.
TEST_F(HostProgram, RealRunNamesFilesKeptInLocalAndSelectionsThatTookNothing) {
  const fs::path inbox = work_.path() / "INBOX";
  fs::create_directory(inbox);
  WriteFile(inbox / "kept.txt", "old");
  peer_.files["kept.txt"] = "new";
  peer_.files["fresh.txt"] = "fresh";
  peer_.listing = Line("kept.txt", 3) + Line("fresh.txt", 5);
  HostRun r = Run({Ini(SoundJob("LocalInbox=1\r\nReport=job.json\r\n")).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(ReadFile(local_ / "kept.txt"), "new");
  EXPECT_EQ(ReadFile(inbox / "kept.txt"), "old");
  EXPECT_EQ(ReadFile(inbox / "fresh.txt"), "fresh");
#if !defined(_WIN32)
  // The Windows host shows these lines in its window.
  EXPECT_NE(r.out.find("kept in Local: kept.txt (the inbox already holds " +
                       (inbox / "kept.txt").string() + ")"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("received 2 files (8 B), skipped 0, deleted 0, kept in Local 1;"),
            std::string::npos)
      << r.out;
#endif
  const std::string report = ReadFile(bin_.path() / "job.json");
  EXPECT_NE(report.find(
                "{\"name\": \"kept.txt\", \"direction\": \"download\", \"bytes\": 3, \"outcome\": "
                "\"kept\", \"why\": \"the inbox already holds "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"kept\": 1,"), std::string::npos) << report;
  std::vector<std::string> lines;
  ASSERT_TRUE(jobtest::SplitCrLf(
      ReadFile(bin_.path() / (std::string(kHostName).substr(0, 9) + ".LOG")), lines));
  std::vector<std::string> messages;
  // Date, blank, time (an AM/PM marker on some systems), blank, message.
  const std::regex stamp(R"(^\S+ \d{1,2}\D\d{2}\D\d{2}(?: ?[AaPp]\.?[Mm]\.?)? ([^]*)$)");
  for (const std::string& l : lines) {
    std::smatch m;
    messages.push_back(std::regex_match(l, m, stamp) ? m[1].str() : "<unstamped> " + l);
  }
  const std::vector<std::string> today = {"",
                                          "Inizializazione...",
                                          "Avvio connessione internet ...",
                                          "Ricerca Server in corso ...",
                                          "Tentativo di connessione N1 ...",
                                          "Ricezione - kept.txt  0KB",
                                          "Ricezione - fresh.txt  0KB",
                                          "Disconnessione in corso ...",
                                          ""};
  EXPECT_EQ(messages, today);

  // No inbox folder at all: the received file stays in Local, and the run says so.
  fs::remove_all(inbox);
  fs::remove(local_ / "kept.txt");
  peer_.listing = Line("kept.txt", 3);
  r = Run({Ini(SoundJob("LocalInbox=1\r\nReport=job.json\r\n")).string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(ReadFile(local_ / "kept.txt"), "new");
#if !defined(_WIN32)
  EXPECT_NE(r.out.find("kept in Local: kept.txt (no inbox folder " + (inbox / "").string() + ")"),
            std::string::npos)
      << r.out;
#endif
  EXPECT_NE(
      ReadFile(bin_.path() / "job.json").find("\"outcome\": \"kept\", \"why\": \"no inbox folder "),
      std::string::npos);

  // Nothing on the server, nothing in Local that the masks take.
  peer_.files.clear();
  peer_.listing.clear();
  WriteFile(local_ / "a.dat", "x");
  std::string sync = SoundJob("Mask=*.txt\r\nReport=job.json\r\n");
  sync.replace(sync.find("Local=" + local_.string()), 6 + local_.string().size(),
               "Local=" + (work_.path() / "out").string());
  fs::create_directory(work_.path() / "out");
  WriteFile(work_.path() / "out" / "a.dat", "x");
  sync.replace(sync.find("Operation=DL"), 12, "Operation=SY");
  r = Run({Ini(sync).string()});
  EXPECT_EQ(r.code, 0) << r.out;
#if !defined(_WIN32)
  EXPECT_NE(r.out.find("; nothing matched Mask \"*.txt\" in Local " +
                       (work_.path() / "out").string() + " nor on the server in /; "),
            std::string::npos)
      << r.out;
#endif
  const std::string none = ReadFile(bin_.path() / "job.json");
  EXPECT_NE(none.find("\"nothing_matched\": {\"mask\": \"*.txt\", \"where\": [{\"side\": "
                      "\"local\", \"folder\": "),
            std::string::npos)
      << none;
  EXPECT_NE(none.find("{\"side\": \"server\", \"folder\": \"/\"}]}"), std::string::npos) << none;
}

}  // namespace
