// quorinftp [CONFIG]: the host program. Loads the QuorinFTP library from its own
// folder by name (it is not linked to it), looks RunFTP up by name, runs one job
// with CONFIG (or the empty string) and exits with the job's result code.
#include <cstdio>
#include <cstring>
#include <string>

#include "QuorinFTP.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace {

// Exit codes of the host itself, apart from the job's 0 to 6.
constexpr int kExitNoLibrary = 100;
constexpr int kExitUsage = 101;

const char kHelp[] =
    "Usage: quorinftp [CONFIG]\n"
    "       quorinftp --help\n"
    "\n"
    "Runs one unattended FTP job described by the INI file CONFIG with the\n"
    "QuorinFTP library (" QUORINFTP_LIBRARY_FILE
    "), which is loaded from this program's\n"
    "folder. The exit code is the job's result code.\n"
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
    "  Server      FTP server host name or address (port 21)             []\n"
    "  User        FTP user name                                         []\n"
    "  Pwd         FTP password                                          []\n"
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
    "              program's folder unless the path is absolute\n"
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
    "  names the cause. A TLS data connection that ends without the server's\n"
    "  close_notify fails its transfer (result 5 or 6) and deletes nothing.\n"
    "  Retries     N: try a transfer or listing again, up to N times per\n"
    "              job, when the line was lost or timed out or the server\n"
    "              said 421/425/426/450/451 (new login, pause 1 s doubling\n"
    "              to 30 s; 5xx never); spent: result 5 or 6             [0]\n"
    "  Resume      1: a cut download stays in a hidden file in Local and\n"
    "              goes on with REST next time if the server's SIZE and\n"
    "              MDTM are unchanged, else starts over                  [0]\n"
    "  Atomic      1: upload under a hidden temporary name, RNFR/RNTO once\n"
    "              SIZE matched; a failed rename gives result 5, deletes\n"
    "              the temporary file and keeps the local one            [0]\n"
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
    "              receiving side goes again when the sizes differ or\n"
    "              the source is newer (MDTM, whole seconds); one that\n"
    "              is alike is skipped; without a time only the size\n"
    "              counts. Under SY nothing sent is fetched back         [0]\n"
    "Booleans are numbers (1, -1, 0x10 are true; 0 and words such as True false).\n"
    "\n"
    "Result codes (a later failure replaces an earlier one):\n"
    "  0  nothing failed\n"
    "  1  configuration file not found\n"
    "  2  dial-up failed (the job went on)\n"
    "  3  no login after five attempts\n"
    "  4  the remote or the local folder was refused\n"
    "  5  upload failed\n"
    "  6  download failed\n"
    "  100  the library or its RunFTP export could not be loaded (this program)\n"
    "  101  wrong use of this program\n"
    "\n"
    "Files:\n"
    "  quorinftp.LOG  beside this program: activity log, one stamped line per\n"
    "                 message, appended job after job\n"
    "  quorinftp.ERR  beside this program: the last error of the last job only;\n"
    "                 absent after a job without errors\n"
    "  DirLog + ZELT3OK.LOG   written when the download received at least one file\n"
    "  DirLog + ZELT3END.LOG  written when the operation ran to its end\n";

// Folder of this program, with its trailing separator ("" when unknown).
std::string ExeFolder() {
#if defined(_WIN32)
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::string::size_type cut = path.find_last_of("\\/:");
#else
  std::string path(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", &path[0], path.size() - 1);
  if (n <= 0) return std::string();
  path.resize(static_cast<std::size_t>(n));
  std::string::size_type cut = path.find_last_of('/');
#endif
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "quorinftp: one configuration file at most (see --help)\n");
    return kExitUsage;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }

  // Always the copy beside this program, by full path: never one found on a search
  // path or in the current folder.
  std::string library = ExeFolder();
  if (library.empty()) {
    std::fprintf(stderr, "quorinftp: cannot find this program's own folder\n");
    return kExitNoLibrary;
  }
  library += QUORINFTP_LIBRARY_FILE;

#if defined(_WIN32)
  HMODULE module = LoadLibraryA(library.c_str());
  if (!module) {
    std::fprintf(stderr, "quorinftp: cannot load %s (error %lu)\n", library.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return kExitNoLibrary;
  }
  QuorinRunFTPProc run =
      reinterpret_cast<QuorinRunFTPProc>(GetProcAddress(module, QUORINFTP_ENTRY_NAME));
#else
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "quorinftp: cannot load %s: %s\n", library.c_str(), dlerror());
    return kExitNoLibrary;
  }
  QuorinRunFTPProc run = reinterpret_cast<QuorinRunFTPProc>(dlsym(module, QUORINFTP_ENTRY_NAME));
#endif
  if (!run) {
    std::fprintf(stderr, "quorinftp: %s has no export %s\n", library.c_str(),
                 QUORINFTP_ENTRY_NAME);
    return kExitNoLibrary;
  }

  char* config = QuorinHostStringNew(argc == 2 ? argv[1] : "");
  if (!config) {
    std::fprintf(stderr, "quorinftp: out of memory\n");
    return kExitNoLibrary;
  }
  int result = run(config);
  QuorinHostStringFree(config);

  // The library is not unloaded here: a window of the job may still exist (after a
  // missing configuration it stays up), and its code lives in the library. The
  // process's end unloads it, which runs the library's own clean-up.
  return result;
}
