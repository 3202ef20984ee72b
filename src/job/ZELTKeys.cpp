// The table of the keys of section "ZELT" and reading a file through it.
#include "job/ZELTKeys.h"

#include "platform/ascii_case.h"
#include "platform/ini_file.h"

// Pairs each setting's name with a pointer to the TZELTConfig member it fills, so that reading and
// printing need no code per key. The builder helpers make the rows in MakeKeys, and ZELTKeys holds
// them once for the whole process. ReadZELTKey copies an INI value through a row, clamping numbers
// and cutting long text, but does not check a choice against its accepted values. That shows only
// later, when ParseOperation, ParseProtocol or ParseSecureMode turns the stored text into a value.
const char* const kZELTSection = "ZELT";

namespace {

using K = TZELTKeyKind;
using C = TZELTConfig;

// Sets only the Text pointer. Flag and Number stay null, which sends ReadZELTKey and ZELTKeyValue
// to their string branch whatever the kind is.
TZELTKey Text(const char* name, std::string C::*field, K kind, const char* def,
              const char* meaning) {
  // The braces fill Name, Kind, Default and Meaning by position, so these must stay the first four
  // members of TZELTKey, in that order.
  TZELTKey k{name, kind, def, meaning};
  k.Text = field;
  return k;
}

// Takes no default: a flag that the file leaves out is off.
TZELTKey Flag(const char* name, bool C::*field, const char* meaning) {
  TZELTKey k{name, K::kBool, "0", meaning};
  k.Flag = field;
  return k;
}

// Without explicit bounds the whole 32-bit range passes, as for Service, whose position DialUp
// checks itself. The default must be decimal text, because ReadZELTKey hands it to std::stoi,
// which throws on anything else.
TZELTKey Number(const char* name, std::int32_t C::*field, const char* def, const char* meaning,
                std::int32_t floor = INT32_MIN, std::int32_t ceiling = INT32_MAX) {
  TZELTKey k{name, K::kInteger, def, meaning};
  k.Number = field;
  k.Floor = floor;
  k.Ceiling = ceiling;
  return k;
}

// The default is the empty text. Protocol and Secure list it among their values (the leading "|"),
// Operation does not, so a file without Operation ends as kNone.
TZELTKey Choice(const char* name, std::string C::*field, const char* values, const char* meaning,
                std::size_t keep = 0, bool ignore_case = false) {
  TZELTKey k{name, K::kEnum, "", meaning};
  k.Text = field;
  k.Values = values;
  k.Keep = keep;
  k.IgnoreCase = ignore_case;
  return k;
}

std::vector<TZELTKey> MakeKeys() {
  return {
      Text("Local", &C::Local, K::kPath, "", "local working folder"),
      Text("DirLog", &C::DirLog, K::kPath, "..\\",
           "prefix of the marker files ZELT3OK.LOG and ZELT3END.LOG (a folder ends with \\)"),
      Flag("LocalInbox", &C::LocalInbox, "move each received file to ..\\INBOX\\ beside Local"),
      Text("Remote", &C::Remote, K::kString, "", "remote folder, sent to the server's CWD"),
      // Only the first two characters count, in either case.
      Choice("Operation", &C::Operation, "UL|DL|SY",
             "UL upload, DL download, SY upload then download", 2, true),
      Text("Server", &C::Server, K::kString, "",
           "FTP server host name or address, :port optional; [IPv6 address] with optional :port"),
      Text("User", &C::User, K::kString, "", "FTP user name"),
      Text("Pwd", &C::Pwd, K::kString, "", "FTP password"),
      Flag("Passive", &C::Passive, "passive-mode data connections (PASV) instead of active (PORT)"),
      Flag("Overwrite", &C::Overwrite, "replace files that already exist on the receiving side"),
      Flag("Disconnect", &C::Disconnect, "hang up the dial-up connection at the end"),
      Flag("Connect", &C::Connect, "dial a dial-up phonebook entry before connecting"),
      Flag("DeleteS", &C::DeleteS, "delete each received file on the server"),
      Flag("DeleteC", &C::DeleteC, "delete each sent local file"),
      Number("Service", &C::Service, "0", "position (from 0) of the dial-up phonebook entry"),
      Text("Mask", &C::Mask, K::kString, "*.*", "file masks separated by ; or ,"),
      Number("Retries", &C::Retries, "0",
             "tries again per job after a lost line, a transient reply or a login that may pass",
             0),
      Flag("Resume", &C::Resume,
           "a cut download (with Atomic also an upload) goes on with REST next time"),
      Flag("Atomic", &C::Atomic,
           "uploads go to one hidden name for all their tries, then RNFR/RNTO"),
      Flag("Mlsd", &C::Mlsd, "list with MLSD when the server's FEAT offers it (exact names)"),
      Flag("Utf8", &C::Utf8, "names are UTF-8 on the wire (OPTS UTF8 ON) and, on Windows, on disk"),
      Flag("Epsv", &C::Epsv, "passive mode asks EPSV over IPv4 too, PASV when refused"),
      Text("Trace", &C::Trace, K::kPath, "", "job trace file (beside the host unless absolute)"),
      Choice("Secure", &C::Secure, "|0|1|2",
             "FTP over TLS: empty or 0 plain, 1 explicit (AUTH TLS), 2 implicit"),
      Text("Certificate", &C::Certificate, K::kFingerprint, "",
           "SHA-256 fingerprint of the only server certificate accepted"),
      Text("DryRun", &C::DryRun, K::kPath, "",
           "plan file: the job moves nothing and writes its plan there (quorinftp --dry-run)"),
      Flag("KeepTime", &C::KeepTime,
           "received files take the sender's time: MDTM down, MFMT up where FEAT lists it"),
      Flag(
          "Newer", &C::Newer,
          "with Overwrite 0: files on both sides go again when the source is newer (or, same time, "
          "the sizes differ); a newer copy is never replaced"),
      // Read before the others too (ReadLogDirKey): the log starts before the job
      // reads its configuration.
      Text("LogDir", &C::LogDir, K::kPath, "",
           "folder of the activity log and the error file (beside the host unless absolute)"),
      Choice("Protocol", &C::Protocol, "|FTP|SFTP",
             "FTP (default) or SFTP over SSH (port 22 when Server names none)", 0, true),
      Text("HostKey", &C::HostKey, K::kHostKeys, "",
           "SFTP: the server's host key fingerprints (SHA256:..., ; between them)"),
      Text("KnownHosts", &C::KnownHosts, K::kPath, "",
           "SFTP: OpenSSH known_hosts file of trusted host keys (beside the host unless absolute)"),
      Text("KeyFile", &C::KeyFile, K::kPath, "",
           "SFTP: private key file (OpenSSH format) for the login; Pwd is its passphrase"),
      Text("Report", &C::Report, K::kPath, "",
           "JSON report of each job, written whole at its end (beside the host unless absolute)"),
      Number("Parallel", &C::Parallel, "1",
             "sessions (1 to 16) that move files at the same time; 1 is one session as always", 1,
             16),
      Number("TimeOut", &C::TimeOut, "30",
             "seconds every wait of the connection may last (FTP, TLS, SFTP), 5 to 3600", 5, 3600),
      Flag("Lock", &C::Lock,
           "one run of this job at a time: a second run while one is under way ends with result 1"),
      Flag("Verify", &C::Verify,
           "each transfer is held against the server's digest where it offers one (HASH, XSHA256, "
           "XSHA1, XMD5, XCRC; SFTP check-file)"),
  };
}

}  // namespace

// Built on the first call and deliberately never destroyed, so the row pointers that FindZELTKey
// returns stay valid until the process ends, even while other statics are being torn down.
const std::vector<TZELTKey>& ZELTKeys() {
  static const std::vector<TZELTKey>& keys = *new std::vector<TZELTKey>(MakeKeys());
  return keys;
}

// TakeJobLock and ReadLogDirKey dereference the result unchecked, so the rows "Lock" and "LogDir"
// must keep their names.
const TZELTKey* FindZELTKey(const std::string& name) {
  for (const TZELTKey& k : ZELTKeys())
    if (plat::SameTextAscii(k.Name, name)) return &k;
  return nullptr;
}

// Chooses the branch by which member pointer is set, not by Kind; a row with none set would reach
// the string branch with a null pointer.
void ReadZELTKey(const TIniFile& ini, const TZELTKey& key, TZELTConfig& config) {
  if (key.Flag) {
    config.*key.Flag = ini.ReadBool(kZELTSection, key.Name, std::string(key.Default) == "1");
  } else if (key.Number) {
    std::int32_t n = ini.ReadInteger(kZELTSection, key.Name, std::stoi(key.Default));
    // Out-of-range numbers are pulled to the nearest bound without any message: TimeOut=2 is
    // stored as 5, TimeOut=9000 as 3600, and Retries=-3 as 0.
    if (n < key.Floor) n = key.Floor;
    if (n > key.Ceiling) n = key.Ceiling;
    config.*key.Number = n;
  } else {
    std::string s = ini.ReadString(kZELTSection, key.Name, key.Default);
    // Operation keeps two characters, so "sync" is stored as "sy" and still parses as SY, while
    // "upload" becomes "up" and matches nothing.
    if (key.Keep > 0 && s.size() > key.Keep) s.resize(key.Keep);
    config.*key.Text = s;
  }
}

// Every row writes its field, with the default when the key is missing, so nothing read earlier
// survives. Fields without a row, such as LogFile and ErrFile, are left alone.
void ReadZELTKeys(const TIniFile& ini, TZELTConfig& config) {
  for (const TZELTKey& k : ZELTKeys()) ReadZELTKey(ini, k, config);
}

// Gives the value after clamping and cutting, not the file's own text: a file with TimeOut=2
// yields "5".
std::string ZELTKeyValue(const TZELTKey& key, const TZELTConfig& config) {
  if (key.Flag) return config.*key.Flag ? "1" : "0";
  if (key.Number) return std::to_string(config.*key.Number);
  return config.*key.Text;
}

// Compares the whole text, so it relies on the cut made while reading. Anything unknown, the empty
// text included, is kNone rather than an error.
TZELTOperation ParseOperation(const std::string& text) {
  const std::string op = plat::AsciiUpper(text);
  if (op == "UL") return TZELTOperation::kUpload;
  if (op == "DL") return TZELTOperation::kDownload;
  if (op == "SY") return TZELTOperation::kSync;
  return TZELTOperation::kNone;
}

// On false `sftp` keeps its old value, so the result has to be tested first, as TryLogin does.
// Case does not matter: "sftp" selects SFTP.
bool ParseProtocol(const std::string& text, bool& sftp) {
  const std::string upper = plat::AsciiUpper(text);
  if (upper.empty() || upper == "FTP") {
    sftp = false;
  } else if (upper == "SFTP") {
    sftp = true;
  } else {
    return false;
  }
  return true;
}

// The text must match exactly, so "01" is refused although it would read as a number. On false
// `mode` is left unchanged.
bool ParseSecureMode(const std::string& text, int& mode) {
  if (text.empty() || text == "0") {
    mode = 0;
  } else if (text == "1") {
    mode = 1;
  } else if (text == "2") {
    mode = 2;
  } else {
    return false;
  }
  return true;
}
