// quorinftp [CONFIG]: the host program. Loads the QuorinFTP library from its own
// folder by name (it is not linked to it), looks RunFTP up by name, runs one job
// with CONFIG (or the empty string) and exits with the job's result code.
//
// quorinftp --check [CONFIG] explains the job file without running anything,
// through the job's own key table and INI reader (linked in, not the library).
// quorinftp --dry-run [CONFIG] runs the job on a temporary copy of the file with
// key DryRun set, and prints the plan the job wrote.
#include <cstdio>
#include <cstring>
#include <string>

#include "QuorinFTP.h"
#include "host_command_line.h"
#include "job/ZELTCheck.h"
#include "job/ZELTCrossings.h"
#include "job/ZELTKeys.h"
#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/local_names.h"

#if defined(_WIN32)
#include <windows.h>
// The platform layer's own DeleteFile, not the system's macro.
#undef DeleteFile
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Exit codes of the host itself, apart from the job's 0 to 6.
constexpr int kExitNoLibrary = 100;
// Besides a wrong command line, a dry run returns this when its private folder or the copy in it
// cannot be made.
constexpr int kExitUsage = 101;
// Exit codes of --check.
constexpr int kExitCheckErrors = 1;

// The pieces join into one string at compile time, with the library's file name spliced in. main
// prints it with fputs, so a percent sign needs no doubling, and not through PrintLine, which
// would turn its line ends into \x0A.
const char kHelp[] =
    "Usage: quorinftp [CONFIG]\n"
    "       quorinftp --check [CONFIG]\n"
    "       quorinftp -n|--dry-run [CONFIG]\n"
    "       quorinftp -h|--help\n"
    "       quorinftp -V|--version\n"
    "Options may stand anywhere on the line (quorinftp job.ini --dry-run); -- ends\n"
    "them, for a CONFIG whose name begins with -. An unknown option is refused by\n"
    "its name (exit 101).\n"
    "\n"
    "Runs one unattended FTP job described by the INI file CONFIG with the\n"
    "QuorinFTP library (" QUORINFTP_LIBRARY_FILE
    "), which is loaded from this program's\n"
    "folder. The exit code is the job's result code.\n"
    "\n"
    "--check   connects nowhere and runs nothing: prints how the job reads every\n"
    "          key (the value it takes and what that does) and every problem with\n"
    "          its fix: unknown keys (with the nearest known one), values that read\n"
    "          as something else (Passive=yes reads as 0), an Operation that moves\n"
    "          nothing, a port that is no number, bad Secure, Certificate, Retries,\n"
    "          Protocol, HostKey, unreadable KeyFile or KnownHosts, an SFTP job\n"
    "          that trusts no host key, FTP-only keys set for SFTP,\n"
    "          no [ZELT] section, folders missing or not writable (the Report's\n"
    "          too), a mask that selects no local file, a comment after a value,\n"
    "          a UTF-16 file, TimeOut out of range, a log among the system's\n"
    "          programs, a KeyFile that is public, RSA or needs a passphrase that\n"
    "          Pwd lacks; and as warnings the settings that undo the job (SY with\n"
    "          DeleteC, a DryRun line left in, names the inbox already holds,\n"
    "          skipped files DeleteS leaves on the server). Exit 0: the job would\n"
    "          run as written (warnings alone, marked \"warning\", keep 0); 1: at\n"
    "          least one error.\n"
    "--dry-run dials nothing, connects, logs in, changes folders and lists, then\n"
    "          prints the warnings of --check about settings that undo the job and\n"
    "          the plan: each file the job would send, receive or skip (and\n"
    "          why), delete or move to the inbox, and the markers. It transfers,\n"
    "          deletes, renames and creates nothing on either side and leaves the\n"
    "          activity log and the error file alone. Exit 0 when the plan could be\n"
    "          made, else the job's result code. It runs the job on a copy of\n"
    "          CONFIG (owner-only, in the temporary folder, deleted afterwards)\n"
    "          that has DryRun=<plan file> first in [ZELT].\n"
    "\n"
    "CONFIG:\n"
    "  absent or ending with a folder separator: the INI file beside this program\n"
    "  that bears its name (quorinftp.INI); a bare file name: that file in this\n"
    "  program's folder; any other path: used as given (relative to the current\n"
    "  folder).\n"
    "\n"
    "Keys of section [ZELT] (default in brackets):\n"
    "  Local       local working folder                                  []\n"
    "  DirLog      prefix of the marker files (a folder ends with \\)     [..\\]\n"
    "  LocalInbox  1: move received files to ..\\INBOX\\ beside Local      [0]\n"
    "  Remote      remote folder, sent to the server's CWD               []\n"
    "  Operation   UL upload, DL download, SY upload then download       []\n"
    "  Server      host[:port] or [IPv6 address][:port] (21; SFTP 22)    []\n"
    "              a name's addresses are tried in turn, IPv4 first,\n"
    "              all within the time-out\n"
    "  User        user name on the server                               []\n"
    "  Pwd         password (SFTP with KeyFile: the key's passphrase)    []\n"
    "  Passive     1: passive-mode data connections                      [0]\n"
    "  Overwrite   1: replace files already on the receiving side        [0]\n"
    "  Disconnect  1: hang up the dial-up connection at the end          [0]\n"
    "  Connect     1: dial before connecting to the server               [0]\n"
    "  DeleteS     1: delete each received file on the server            [0]\n"
    "  DeleteC     1: delete each sent local file                        [0]\n"
    "  Service     position (from 0) of the dial-up phonebook entry      [0]\n"
    "  Mask        file masks separated by ; or ,                        [*.*]\n"
    "  Trace       job trace file (turn it on first when a job fails)    []\n"
    "              appended to: each command (PASS ****), reply, data\n"
    "              connection and the cause of each error; in this\n"
    "              program's folder unless the path is absolute; the\n"
    "              password is masked wherever it stands as a word\n"
    "  Secure      FTP over TLS: empty or 0 plain FTP; 1 explicit (AUTH TLS\n"
    "              before the login, then PBSZ 0 and PROT P, so listings and\n"
    "              files are protected too); 2 implicit (TLS from the first\n"
    "              byte, port 990 when Server names none); any other value\n"
    "              fails the login                                       []\n"
    "  Certificate SHA-256 fingerprint of the server's certificate (hex;\n"
    "              colons, blanks, letter case ignored): only that one is\n"
    "              accepted. Empty: the certificate must chain to a root\n"
    "              the system trusts and match the name or address of\n"
    "              Server                                                []\n"
    "  With Secure set, nothing falls back to plain FTP: a refused AUTH TLS,\n"
    "  PBSZ or PROT, a failed handshake or a certificate that fails its check\n"
    "  fails that login attempt (result 3 after five), with one log line that\n"
    "  names the cause. A TLS download or listing whose data connection ends\n"
    "  without the server's close_notify fails (result 5 or 6) and deletes\n"
    "  nothing. Both builds refuse TLS below 1.2, RSA/DH keys below 2048 bits,\n"
    "  EC keys below 256 and SHA-1 signatures, also with a pin; every TLS\n"
    "  handshake must complete within the time-out.\n"
    "  Retries     N: try a transfer or listing again, up to N times per\n"
    "              job, when the line was lost or timed out or the server\n"
    "              said 421/425/426/450/451 (new login, pause 1 s doubling\n"
    "              to 30 s; 5xx never); spent: result 5 or 6. Also five\n"
    "              more login attempts after the pause when all five\n"
    "              timed out, were refused or reset, or got 421 (never\n"
    "              after a wrong password or a refused certificate)      [0]\n"
    "  Resume      1: a cut download stays in a hidden file in Local and\n"
    "              goes on with REST next time if the server's SIZE and\n"
    "              MDTM are unchanged, else (or without MDTM) starts\n"
    "              over; with Atomic a cut upload goes on from the bytes\n"
    "              the server holds (SIZE, REST, STOR)                   [0]\n"
    "  Atomic      1: upload under a hidden temporary name (one for all\n"
    "              tries of a file), RNFR/RNTO once SIZE matched; a failed\n"
    "              upload gives result 5, deletes the temporary file and\n"
    "              keeps the local one                                   [0]\n"
    "  Mlsd        1: ask FEAT after the login and list with MLSD when the\n"
    "              server offers it (names exactly as sent, leading and\n"
    "              repeated blanks too; folders and links never fetched);\n"
    "              LIST otherwise                                        [0]\n"
    "  Utf8        1: names on the wire are UTF-8 (OPTS UTF8 ON when FEAT\n"
    "              lists UTF8); on Windows local files are named through\n"
    "              the wide-character API, so names beyond the ANSI code\n"
    "              page keep their exact name; INI values are converted\n"
    "              from the ANSI code page                               [0]\n"
    "  KeepTime    1: a received file takes the sender's time, UTC, to the\n"
    "              second: MDTM after a download; MFMT after an upload\n"
    "              where FEAT lists it (else the server's own time)      [0]\n"
    "  Newer       1 (with Overwrite 0): a file that exists on the\n"
    "              receiving side goes again when the source is newer\n"
    "              (MDTM, whole seconds), or with the same time and\n"
    "              another size; a newer copy there is never replaced,\n"
    "              whatever the sizes; without a time only the size\n"
    "              counts. Under SY nothing sent is fetched back         [0]\n"
    "  Epsv        1: passive mode asks EPSV over IPv4 too (PASV when the\n"
    "              server refuses it); over IPv6 EPSV and EPRT are always\n"
    "              used                                                  [0]\n"
    "  LogDir      folder of quorinftp.LOG and quorinftp.ERR: absolute, or\n"
    "              relative to this program's folder (not created); empty:\n"
    "              beside this program                                   []\n"
    "  DryRun      plan file: a dry run that moves nothing and writes its\n"
    "              plan there (what --dry-run sets)                      []\n"
    "  Protocol    FTP (also empty) or SFTP (over SSH, port 22 when Server\n"
    "              names none), any letter case; any other value fails\n"
    "              every login without connecting. With SFTP, Passive,\n"
    "              Secure, Certificate, Mlsd, Epsv and Utf8 do not apply []\n"
    "  HostKey     SFTP: the server's host key fingerprints as OpenSSH\n"
    "              prints them (SHA256:..., ; between several), e.g. from\n"
    "              ssh-keyscan -p PORT HOST | ssh-keygen -lf -           []\n"
    "  KnownHosts  SFTP: OpenSSH known_hosts file of trusted host keys;\n"
    "              in this program's folder unless absolute              []\n"
    "  KeyFile     SFTP: private key (OpenSSH format) for the login, Pwd\n"
    "              its passphrase; empty: password login; in this\n"
    "              program's folder unless absolute                      []\n"
    "  Report      JSON report of each job (files and their outcome, totals,\n"
    "              result, causes; never the password), written whole at\n"
    "              the job's end through a temporary file, or not at all;\n"
    "              not in a dry run; in this program's folder unless\n"
    "              absolute; schema in the README and the man page       []\n"
    "  Parallel    N: up to N sessions (1 to 16) move files at the same\n"
    "              time, FTP and SFTP, each logged in as the first; every\n"
    "              rule holds per file, each file's log lines together, in\n"
    "              the order the files end; SY's upload half ends before\n"
    "              its download half; a server that takes fewer sessions\n"
    "              gets fewer                                            [1]\n"
    "  Verify      1: each transfer is held against the server's digest of\n"
    "              its copy: FTP HASH (OPTS HASH), else XSHA256, XSHA512,\n"
    "              XSHA1, XMD5 or XCRC as FEAT lists them; SFTP check-file.\n"
    "              A difference fails it and keeps the source (Retries\n"
    "              apply); no digest offered: said once, judged by size  [0]\n"
    "  TimeOut     seconds each wait of the connection may last: connect,\n"
    "              greeting, every reply, data connections, the TLS\n"
    "              handshake, each SFTP step, each login attempt as a\n"
    "              whole; 5 to 3600 (below reads as 5, above as 3600, no\n"
    "              number as 30)                                         [30]\n"
    "  Lock        1: one run of this job at a time (a cron overlap): the\n"
    "              job holds a lock file beside CONFIG (CONFIG.lock); a\n"
    "              second run meanwhile ends at once with result 1 and\n"
    "              writes nothing but its cause; the system drops the lock\n"
    "              when the run ends or is killed                        [0]\n"
    "  With SFTP, a host key that is in neither HostKey nor KnownHosts is\n"
    "  refused before any password is sent (result 3; the cause names the\n"
    "  server's fingerprint); a refused host key or login is never retried.\n"
    "  Native and Windows builds: libssh2 1.10, host keys ed25519 and ECDSA\n"
    "  (no RSA host keys of today's OpenSSH), login keys ed25519 and ECDSA\n"
    "  (an RSA key signs with ssh-rsa, which OpenSSH 8.8 and later refuse).\n"
    "Booleans are numbers (1, -1, 0x10 are true; 0 and words such as True false).\n"
    "\n"
    "Output: the status view (at a terminal: the log lines, the cause of a\n"
    "failure under its error line, the current file's bytes, rate and time\n"
    "left, and a summary line at the end). Without a terminal (cron) the log\n"
    "lines, the causes and the summary go to standard error as plain lines;\n"
    "quorinftp.exe writes them there too when standard error is redirected to a\n"
    "file or a pipe (a scheduled task).\n"
    "\n"
    "Exit codes. A job (quorinftp [CONFIG]): its result code (a later failure\n"
    "replaces an earlier one):\n"
    "  0  nothing failed\n"
    "  1  configuration file not found (Lock=1: also another run under way)\n"
    "  2  dial-up failed (the job went on)\n"
    "  3  no login after five attempts\n"
    "  4  the remote or the local folder was refused\n"
    "  5  upload failed\n"
    "  6  download failed\n"
    "  100  the library or its RunFTP export could not be loaded (this program)\n"
    "  101  wrong use of this program (an unknown option, two CONFIGs, --check\n"
    "       with --dry-run)\n"
    "  Ctrl-C at the terminal cancels the running step: the job ends with that\n"
    "  step's code, its summary line begins with \"cancelled\".\n"
    "--check: 0 the job would run as written (warnings alone keep 0); 1 at least\n"
    "  one error (a missing file too); 101 wrong use.\n"
    "--dry-run: 0 the plan could be made; 1 to 6 the job's result code (1 also for\n"
    "  a missing file); 100 no library; 101 wrong use or no private temporary copy.\n"
    "--help, --version: 0.\n"
    "\n"
    "Files:\n"
    "  quorinftp.LOG  beside this program (or in LogDir): activity log, one\n"
    "                 stamped line per message, appended job after job; when it\n"
    "                 cannot be written the job runs without it and says so\n"
    "  quorinftp.ERR  beside it: the last error of the last job only; absent\n"
    "                 after a job without errors\n"
    "  DirLog + ZELT3OK.LOG   written when the download received at least one file\n"
    "  DirLog + ZELT3END.LOG  written when the operation ran to its end\n";

// Folder of this program, with its trailing separator ("" when unknown).
std::string ExeFolder() {
#if defined(_WIN32)
  // MAX_PATH is only the first guess, as a program can lie under a longer path; the loop below
  // doubles the buffer until the whole path fits.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    // A cut path comes back with n equal to the buffer's size, so only a smaller n proves that the
    // path is complete. With 260 characters of room, n = 260 means another round with 520.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::string::size_type cut = path.find_last_of("\\/:");
#else
  std::string path(PATH_MAX, '\0');
  // readlink writes no terminating zero, so its return value is the only source of the length; the
  // resize below cuts the zero-filled buffer down to it. Zero or -1 means that the folder is
  // unknown.
  ssize_t n = readlink("/proc/self/exe", &path[0], path.size() - 1);
  if (n <= 0) return std::string();
  path.resize(static_cast<std::size_t>(n));
  std::string::size_type cut = path.find_last_of('/');
#endif
  // cut + 1 keeps the separator, so callers append a file name directly: "/opt/q/quorinftp" gives
  // "/opt/q/". A path without a separator gives the same empty string as a failed lookup.
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The library this program loads, by full path: the one beside it (a build folder,
// a private copy, the Windows zip) or else, in an installed tree, the one in the
// library folder, which is found from this program's folder.
std::string LibraryPath(const std::string& folder) {
  // folder must end with its separator and must not be empty: with "" this would be a bare file
  // name, which the system's loader looks up on its search path. main refuses an empty folder
  // before it calls this.
  const std::string beside = folder + QUORINFTP_LIBRARY_FILE;
#if defined(QF_HOST_LIBDIR)
  const std::string installed = folder + QF_HOST_LIBDIR "/" QUORINFTP_LIBRARY_SONAME;
  // The installed library is taken only when none lies beside the program and the installed one
  // exists. When both are missing, the path beside the program is returned, and that is the one
  // the load error then names.
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
  return beside;
}

// A text as it may reach a terminal: control characters (a server's or a file's
// bytes) shown as \xNN, so nothing printed can move the cursor or change colours.
std::string Printable(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // char may be signed, and then a byte such as 0xC3 would be negative and pass for one below
    // 0x20. As unsigned it is 195 and goes through unchanged, which keeps UTF-8 names readable.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      // The high four bits pick the first digit and the low four the second: for ESC, 0x1B, that
      // is 1 and 11, so "\x1B" is printed. A line feed turns into "\x0A" in the same way, so
      // callers must split their text into lines first.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The line end is added after Printable has run, since inside the text it would be escaped. Text
// from job files and plans goes to standard output through here.
void PrintLine(const std::string& line) { std::fputs((Printable(line) + "\n").c_str(), stdout); }

// Prints what CheckJobFile found out and turns the number of errors into the exit code; the
// judging itself is all done in that call. config is handed over as typed, so an empty one stands
// for the default file.
int RunCheck(const std::string& config) {
  const TZELTCheck check = CheckJobFile(config);
  PrintLine("Job file: " + check.file + (check.found ? "" : " (not found)"));
  // Without a file there are no readings worth showing, but the findings and the closing count
  // below are still printed.
  if (check.found) {
    PrintLine(std::string("Section [ZELT]: ") + (check.section ? "found" : "missing"));
    PrintLine("How the job reads each key:");
    for (const TZELTReading& r : check.readings) {
      std::string name = r.key->Name;
      // Pads the name to 12 columns so that the values line up: "Pwd" gets nine blanks. A longer
      // name keeps its full length, as a plain resize to 12 would cut it.
      name.resize(name.size() < 12 ? 12 : name.size(), ' ');
      // The password key is recognised by its name. For it, both the text from the file and the
      // value read from it are left out of the line, and only the place where it stands is shown.
      const bool secret = std::string(r.key->Name) == "Pwd";
      // Absence is tested first, so a missing password reads "absent" and not "(not shown)", and
      // no line number is printed for a key that has no line.
      std::string in_file = !r.present ? std::string("absent")
                            : secret  ? "(not shown) (line " + std::to_string(r.line) + ")"
                                      : "\"" + r.text + "\" (line " + std::to_string(r.line) + ")";
      const bool quoted = r.key->Text != nullptr;
      std::string value = secret ? std::string() : " -> " + (quoted ? "\"" + r.value + "\"" : r.value);
      PrintLine("  " + name + in_file + value + ": " + r.meaning);
    }
  }
  // Errors and warnings are counted apart because only errors decide the verdict and the exit
  // code; warnings are reported but leave both alone.
  const int errors = check.Count(TZELTFinding::kError);
  const int warnings = check.Count(TZELTFinding::kWarning);
  if (!check.findings.empty()) PrintLine("Problems:");
  for (const TZELTFinding& f : check.findings) {
    // A finding may belong to no line, such as one about a key that is not there; its line is then
    // not above 0 and the key stands alone.
    const std::string where = f.key + (f.line > 0 ? " (line " + std::to_string(f.line) + ")" : "");
    PrintLine(std::string(f.level == TZELTFinding::kError ? "error: " : "warning: ") + where + ": " +
              f.problem);
    PrintLine("    fix: " + f.fix);
  }
  // One error and two warnings print "1 error, 2 warnings: the job would not run as written." and
  // give exit code 1. No error and one warning print "0 errors, 1 warning: the job would run as
  // written." and give 0.
  PrintLine(std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
            std::to_string(warnings) + (warnings == 1 ? " warning: " : " warnings: ") +
            (errors ? "the job would not run as written." : "the job would run as written."));
  return errors ? kExitCheckErrors : 0;
}

// A new folder only this user can enter, in the system's temporary folder; ""
// when none could be made.
std::string MakePrivateTempFolder() {
#if defined(_WIN32)
  char base[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof base, base);
  // Zero is a failure, and a number above MAX_PATH is the size the call would have needed, in
  // which case base holds no usable path.
  if (n == 0 || n > MAX_PATH) return std::string();
  for (int i = 0; i < 100; ++i) {
    // The process id keeps programs that run at the same time apart, and adding i gives each try
    // another name even when the clock has not moved. base already ends with a backslash, so none
    // is added before the name.
    const std::string dir = std::string(base) + "quorinftp-" + std::to_string(GetCurrentProcessId()) +
                            "-" + std::to_string(GetTickCount() + i);
    // The temporary folder lies in the user's own profile, closed to other users.
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir + "\\";
  }
  return std::string();
#else
  const char* tmp = getenv("TMPDIR");
  // An unset and an empty TMPDIR both lead to /tmp; without the second test an empty one would put
  // the folder at the root. The six X at the end are required by mkdtemp.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorinftp-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer, and
  // afterwards templ holds the real name. It makes a new folder or fails, and does not reuse one.
  if (!mkdtemp(&templ[0])) return std::string();  // mode 0700
  return templ + "/";
#endif
}

// Both system calls remove only an empty folder. The job copy and the plan must therefore be
// deleted first, or the folder stays behind; the result is not looked at, as nothing further
// depends on it.
void RemoveFolder(const std::string& dir) {
#if defined(_WIN32)
  RemoveDirectoryA(dir.c_str());
#else
  rmdir(dir.c_str());
#endif
}

// The settings of the job file that work against each other, as --check words them.
void PrintCrossings(const TZELTConfig& read) {
  // An empty Local is passed on as empty and not resolved, because resolving it would put the
  // current folder in its place and hide that the key is not set. Any other value is taken from
  // the current folder, where the job counts it from too.
  const std::string local =
      read.Local.empty()
          ? std::string()
          : plat::ResolvePathByText(plat::GetCurrentDir(), plat::NativePath(read.Local));
  for (const TZELTCrossing& x : JobCrossings(read, local)) {
    PrintLine(std::string("warning: ") + x.key + ": " + x.problem);
    PrintLine("    fix: " + x.fix);
  }
}

// Prints the plan file, then removes it.
void PrintPlan(const std::string& plan) {
  // Reads the whole plan into memory before it prints, so the file is closed again by the time
  // main deletes it. A file that cannot be opened leaves text empty, just like an empty plan, and
  // ends in the last line of this function.
  std::string text;
  if (FILE* f = std::fopen(plan.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // This has to come before the deletion in main: Windows does not delete a file that is still
    // open through fopen.
    std::fclose(f);
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    // The text is split here because PrintLine would show the line feeds as \x0A. "a\nb\n" gives
    // "a" from 0 to 1 and "b" from 2 to 3; start is then 4, the size, so no blank line follows.
    PrintLine("  " + text.substr(start, end - start));
    start = end + 1;
  }
  if (text.empty()) PrintLine("  (nothing to send, receive, skip or delete)");
}

}  // namespace

// Settles what needs no library first: errors, help, version and --check. Then it loads the
// library and, for a dry run, prepares the temporary copy, so that a missing library ends the
// program before any file is written.
int main(int argc, char** argv) {
  const HostCommandLine cl = ParseHostCommandLine(argc, argv);
  // Errors come before help and version, so "--help --bogus" ends with 101 and prints no help.
  // Help in turn wins over version, and both win over --check and --dry-run.
  if (!cl.error.empty()) {
    std::fprintf(stderr, "quorinftp: %s (see --help)\n", Printable(cl.error).c_str());
    return kExitUsage;
  }
  if (cl.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (cl.version) {
    std::fputs("quorinftp " QUORINFTP_VERSION "\n", stdout);
    return 0;
  }
  const Mode mode = cl.mode;
  const std::string& config_arg = cl.config;
  // --check leaves before the library is looked for, so it also works where the library is absent
  // or cannot be loaded.
  if (mode == Mode::kCheck) return RunCheck(config_arg);

  // Always by full path, beside this program or in its installed library folder:
  // never one found on a search path or in the current folder.
  std::string library = ExeFolder();
  // An unknown folder must stop here: LibraryPath would otherwise return a bare file name and
  // leave the choice of library to the system's search.
  if (library.empty()) {
    std::fprintf(stderr, "quorinftp: cannot find this program's own folder\n");
    return kExitNoLibrary;
  }
  library = LibraryPath(library);

#if defined(_WIN32)
  HMODULE module = LoadLibraryA(library.c_str());
  if (!module) {
    std::fprintf(stderr, "quorinftp: cannot load %s (error %lu)\n", library.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return kExitNoLibrary;
  }
  QuorinRunFTPProc run =
      // Through a function type without parameters: the one cast between function
      // types that the compiler takes as meant.
      reinterpret_cast<QuorinRunFTPProc>(reinterpret_cast<void (*)()>(GetProcAddress(module, QUORINFTP_ENTRY_NAME)));
#else
  // RTLD_NOW resolves the library's functions at once, so an unresolved one is reported here and
  // not in the middle of a job. RTLD_LOCAL keeps the library's names out of the lookups of
  // libraries loaded later.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "quorinftp: cannot load %s: %s\n", library.c_str(), dlerror());
    return kExitNoLibrary;
  }
  QuorinRunFTPProc run = reinterpret_cast<QuorinRunFTPProc>(dlsym(module, QUORINFTP_ENTRY_NAME));
#endif
  // One test serves both systems, since GetProcAddress and dlsym both return null for a name that
  // is not exported. The library itself did load in this case, hence a message of its own.
  if (!run) {
    std::fprintf(stderr, "quorinftp: %s has no export %s\n", library.c_str(),
                 QUORINFTP_ENTRY_NAME);
    return kExitNoLibrary;
  }

  // A dry run: the job reads a private copy of the file with DryRun naming the
  // plan file. Every path in the file means the same from the copy: Local counts
  // from the working directory, DirLog and the inbox from Local, Trace from this
  // program's folder; none from the INI file's own folder.
  std::string copy, plan, temp_dir;
  if (mode == Mode::kDryRun) {
    // The host resolves CONFIG itself here because it has to read the file to copy it. An ordinary
    // run passes the argument on as typed and leaves this to the library.
    const std::string path = plat::NativePath(ResolveConfigPath(config_arg));
    std::string text;
    // Opened in binary so that the copy keeps the file's bytes and line ends as they are.
    FILE* f = plat::FileExists(path) ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!f) {
      std::fprintf(stderr, "quorinftp: no job file %s (the job would end with result 1)\n",
                   Printable(path).c_str());
      // The same code the job gives for a missing configuration file. Nothing temporary exists yet
      // at this point, so there is nothing to remove.
      return 1;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    temp_dir = MakePrivateTempFolder();
    if (temp_dir.empty()) {
      std::fprintf(stderr, "quorinftp: cannot make a private temporary folder\n");
      return kExitUsage;
    }
    // temp_dir ends with its separator on both systems, so fixed names are enough: the folder is
    // new and belongs to this run alone, and no other run can meet them.
    copy = temp_dir + "job.ini";
    plan = temp_dir + "plan.txt";
    // Changes only the text in memory; the user's own file is not written to. The key goes in
    // first, ahead of a DryRun line the file may already have.
    text = IniTextWithKeyFirst(text, kZELTSection, "DryRun", plan);
    // A trace named like the job file itself is refused by the job; from the copy
    // it would no longer be, so the copy traces nothing then, as the job would.
    TZELTConfig read;
    // Reads the original file and not the changed text, so read holds the user's own settings. The
    // trace test below, PrintCrossings and the SY note all work from it.
    ReadZELTKeys(TIniFile(path), read);
    // An empty Trace asks for no trace and is left alone. Otherwise the resolved path is compared
    // with the job file's without regard to ASCII letter case, so Trace=JOB.INI also matches
    // job.ini in the same folder.
    if (!read.Trace.empty() &&
        plat::SameTextAscii(ResolveTracePath(read.Trace, plat::HostExePath()), path))
      text = IniTextWithKeyFirst(text, kZELTSection, "Trace", "");
    // The plan is created empty in advance, which shows before the job starts that the folder can
    // be written to. When the copy fails, the plan is not tried; the clean-up is the same for
    // either failure.
    if (!plat::WriteText(copy, text) || !plat::WriteText(plan, "")) {
      plat::DeleteFile(copy);
      plat::DeleteFile(plan);
      // Comes after both deletions because RemoveFolder can only remove an empty folder.
      RemoveFolder(temp_dir);
      std::fprintf(stderr, "quorinftp: cannot write the temporary copy of the job file\n");
      return kExitUsage;
    }
    PrintLine("Dry run of " + path + ": nothing is transferred, deleted, renamed or created.");
    // Printed before the job runs, so the warnings appear even when the job then fails to log in
    // and no plan can be made.
    PrintCrossings(read);
    if (ParseOperation(read.Operation) == TZELTOperation::kSync)
      PrintLine("(SY: the download's plan comes from the listing as it is now, without the files "
                "the upload would send.)");
  }
  // A dry run hands the library the full path of the copy; other runs hand over the argument
  // itself, where an empty string selects the default file. The host made this string, so the host
  // frees it too.
  QuorinHostString config =
      QuorinHostStringNew(mode == Mode::kDryRun ? copy.c_str() : config_arg.c_str());
  if (!config.chars) {
    std::fprintf(stderr, "quorinftp: out of memory\n");
    return kExitNoLibrary;
  }
  // What this program printed comes before anything the job's view draws.
  std::fflush(stdout);
  // The job runs inside this call, and the temporary copy has to exist until it returns. The
  // result is kept, as it becomes the exit code of this program in a dry run as well.
  int result = run(config);
  // Freed only now, so the string stays valid for the library during the whole job.
  QuorinHostStringFree(config);
  if (mode == Mode::kDryRun) {
    // The copy holds the password: it goes first.
    plat::DeleteFile(copy);
    PrintLine("Plan:");
    // The plan is printed whatever the result was, so a job that failed halfway still shows what
    // it had written down by then.
    PrintPlan(plan);
    // The plan is removed here, after PrintPlan has read it, and before RemoveFolder, which needs
    // the folder to be empty.
    plat::DeleteFile(plan);
    RemoveFolder(temp_dir);
    // A result of 3 prints "Result 3: the job's own result code." and the program then exits with
    // 3; only 0 says that the plan could be made.
    PrintLine("Result " + std::to_string(result) +
              (result == 0 ? ": the plan could be made." : ": the job's own result code."));
    std::fflush(stdout);
  }

  // The library is not unloaded here: a window of the job may still exist (after a
  // missing configuration it stays up), and its code lives in the library. The
  // process's end unloads it, which runs the library's own clean-up.
  return result;
}
