// Checking the values of a job file: texts that read as something other than
// they look (words for numbers, an Operation that moves nothing, a port that is
// no number, a SHA-1 fingerprint), and what each value makes the job do.
#include <cctype>
#include <string>

#include "job/ZELTCheckInternal.h"
#include "job/ZELTunit.h"
#include "net/Mssocket.h"
#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/local_names.h"
#include "platform/tls.h"

namespace zeltcheck {

namespace {

// Used by both Certificate errors in CheckSecure. The bracketed -starttls ftp is for explicit TLS,
// where the connection starts in plain FTP; with implicit TLS it is left out.
const char* const kFingerprintHowTo =
    "get the SHA-256 one with: openssl s_client -connect HOST:PORT [-starttls ftp] "
    "</dev/null | openssl x509 -noout -fingerprint -sha256";

// Only whether IniTextToInt accepts the text matters here; the number itself is dropped.
bool IsNumber(const std::string& text) {
  int n;
  return IniTextToInt(text, n);
}

// Separators are passed over, so "AB:CD" counts 4. The cast is needed because isxdigit is
// undefined for a negative char.
std::size_t HexDigits(const std::string& text) {
  std::size_t n = 0;
  for (char ch : text)
    if (std::isxdigit(static_cast<unsigned char>(ch))) ++n;
  return n;
}

// Both sides are wrapped in bars so that only a whole entry matches: with Values "UL|DL|SY", "DL"
// is searched as "|DL|" and found, while "L" is searched as "|L|" and is not. Where IgnoreCase is
// set, only the value is put in upper case, so the table must hold its entries in upper case.
bool AllowedIn(const TZELTKey& k, const std::string& value) {
  const std::string values = std::string("|") + k.Values + "|";
  const std::string v = k.IgnoreCase ? plat::AsciiUpper(value) : value;
  return values.find("|" + v + "|") != std::string::npos;
}

// CheckServer and Meaning both ask this, so the error and the listed meaning agree on which ports
// can be read.
bool PortReads(const std::string& text) {
  std::uint16_t port;
  return ParsePortText(text, port);
}

// Goes through the key table and looks up what the file holds for each key; keys that the file
// does not name are skipped. The branches form one chain, so a key gets at most one finding here.
void CheckKinds(Context& c) {
  for (const TZELTKey& k : ZELTKeys()) {
    auto it = c.raw.find(&k);
    if (it == c.raw.end()) continue;
    const std::string& text = it->second.text;
    const std::string name = k.Name;
    // "Passive=" with nothing after it: the reader gives the default, as the
    // user most likely meant.
    if (text.empty() && (k.Kind == TZELTKeyKind::kBool || k.Kind == TZELTKeyKind::kInteger))
      continue;
    if (k.Kind == TZELTKeyKind::kBool && !IsNumber(text)) {
      c.Error(k.Name, Q(text) + " is no number, so it reads as " + k.Default + " (off)",
              "write " + name + "=1 for on, " + name + "=0 for off");
    } else if (k.Kind == TZELTKeyKind::kInteger && !IsNumber(text)) {
      c.Error(k.Name, Q(text) + " is no number, so it reads as " + k.Default,
              "write a whole number, e.g. " + name + "=" + k.Default);
    } else if (k.Kind == TZELTKeyKind::kInteger && k.Ceiling != INT32_MAX) {
      // The text has already passed IsNumber in the branch above, so the result of this conversion
      // needs no test.
      int n = 0;
      IniTextToInt(text, n);
      const std::string range = std::to_string(k.Floor) + " to " + std::to_string(k.Ceiling);
      // A number outside the range is moved to the nearer bound, and the message names that bound:
      // with a range of 1 to 10, 15 reads as 10 and 0 reads as 1.
      if (n < k.Floor || n > k.Ceiling)
        c.Error(k.Name,
                Q(text) + " is not from " + range + ", so it reads as " +
                    std::to_string(n < k.Floor ? k.Floor : k.Ceiling),
                "write " + name + "=N with N from " + range + " (default " + k.Default + ")");
    } else if (k.Kind == TZELTKeyKind::kInteger && k.Floor != INT32_MIN) {
      // Reached only by keys with no upper limit, since the branch above takes the others. An
      // integer key with neither limit gets no range check.
      int n = 0;
      IniTextToInt(text, n);
      if (n < k.Floor)
        c.Error(k.Name, Q(text) + " is below " + std::to_string(k.Floor) + ", so it reads as " +
                            std::to_string(k.Floor),
                "write " + name + "=N with N " + std::to_string(k.Floor) + " or more");
    }
  }
}

void CheckOperation(Context& c) {
  // The pointer is used without a test, so the table must keep an entry named Operation.
  const TZELTKey& k = *FindZELTKey("Operation");
  const RawKey* raw = c.Raw("Operation");
  if (!raw) {
    c.Error("Operation", "missing: the job logs in and moves nothing",
            "write Operation=UL (upload), DL (download) or SY (both)");
    return;
  }
  // The test is on the value as the job holds it, not on the raw text: "Upload" is cut to "Up",
  // which is no entry, and is an error, while "DLX" is cut to "DL", works, and gets only the
  // warning below.
  if (!AllowedIn(k, c.config.Operation)) {
    c.Error("Operation",
            Q(raw->text) + " reads as " + Q(c.config.Operation) +
                " (only the first two characters count), which moves nothing",
            "write Operation=UL (upload), DL (download) or SY (both)");
  } else if (raw->text.size() > 2) {
    c.Warning("Operation",
              Q(raw->text) + " reads as " + Q(c.Operation()) +
                  ": only the first two characters count",
              "write Operation=" + c.Operation());
  }
}

void CheckServer(Context& c) {
  const std::string& s = c.config.Server;
  if (s.empty()) {
    c.Error("Server", "empty: no login is possible (result 3)", "write Server=host or host:port");
    return;
  }
  // The client's own reading of the text, the IPv6 forms included.
  const TmsServerText t = SplitServerText(s);
  // A problem found while splitting the text comes first; only without one is the text tested as
  // an IPv6 address written without brackets.
  const std::string problem = t.Problem.empty() ? BareIPv6Problem(s) : t.Problem;
  if (!problem.empty()) {
    c.Error("Server", problem + ": every login attempt fails (result 3)",
            "write Server=[IPv6 address] or [IPv6 address]:PORT, or host or host:PORT");
    // Without a usable host the port has no meaning, so it is not checked.
    return;
  }
  if (!t.HasPort) return;
  const std::string& port = t.PortText;
  const std::string def = c.DefaultPort();
  // The brackets are put back so that the suggested line can be written into the file as shown;
  // without them the colons of an IPv6 address would run into the port.
  const std::string host = t.Bracketed ? "[" + t.Host + "]" : t.Host;
  if (!PortReads(port))
    c.Error("Server",
            "the port " + Q(port) + " is no number from 0 to 65535, so the job connects to " +
                Q(host) + " on port " + def,
            "write Server=" + host + ":PORT with a number (no ftp:// in front)");
}

void CheckRemote(Context& c) {
  // A warning and not an error, because the outcome depends on the server: one that accepts the
  // empty folder lets the job go on.
  if (c.config.Remote.empty())
    c.Warning("Remote", "empty: the job sends \"CWD \" with no folder, which most servers refuse "
                        "(result 4)",
              "write Remote=/ (or the folder to work in)");
}

void CheckSecure(Context& c) {
  int mode = 0;
  if (!ParseSecureMode(c.config.Secure, mode))
    c.Error("Secure", Q(c.config.Secure) + " is none of the values, so every login attempt fails (result 3)",
            "write Secure=0 (plain FTP), 1 (explicit TLS, AUTH TLS) or 2 (implicit TLS)");
  const std::string& pin = c.config.Certificate;
  // An empty Certificate is no mistake: the server's certificate is then judged by its chain and
  // its name, as Meaning says.
  if (pin.empty()) return;
  if (plat::NormalizeFingerprint(pin).empty()) {
    // A SHA-1 digest has 20 bytes, thus 40 hexadecimal digits, and a SHA-256 digest has 32, thus
    // 64. Telling the two apart names the likely mix-up instead of just calling the text wrong.
    if (HexDigits(pin) == 40)
      c.Error("Certificate",
              "40 hexadecimal digits: a SHA-1 fingerprint; the job takes only SHA-256 (64 digits), "
              "so every secure login attempt fails",
              kFingerprintHowTo);
    else
      c.Error("Certificate",
              "no SHA-256 fingerprint (64 hexadecimal digits, colons and blanks allowed), so every "
              "secure login attempt fails",
              kFingerprintHowTo);
  }
  // Parsed again because mode also starts at 0: a Secure that cannot be read was reported above
  // and must not be called off here too.
  if (mode == 0 && ParseSecureMode(c.config.Secure, mode))
    c.Warning("Certificate", "set, but Secure is off: plain FTP checks no certificate",
              "write Secure=1 or Secure=2, or remove Certificate");
}

void CheckDialUp(Context& c) {
  // Service matters only when Connect is on, so a negative number in a job that dials nothing is
  // passed over.
  if (c.config.Connect && c.config.Service < 0)
    c.Error("Service", std::to_string(c.config.Service) + " names no dial-up entry (they count from 0)",
            "write Service=0 for the first entry");
}

void CheckTrace(Context& c) {
  const std::string& t = c.config.Trace;
  // Only these four words, the last two in any case, are taken for a switch; any other text counts
  // as a file name.
  if (t == "1" || t == "0" || plat::AsciiUpper(t) == "YES" || plat::AsciiUpper(t) == "TRUE")
    c.Warning("Trace", "names a file, not a switch: the trace goes to a file named " + Q(t) +
                           " beside this program",
              "write Trace=job.trace (a file name), or remove the key for no trace");
}

// Verify is 0 or 1: a word already reads as off (CheckKinds); any other number
// reads as on, which a person may not have meant.
void CheckVerify(Context& c) {
  // The raw text is needed to tell 2 from 1, as both read as on. Verify=2 is warned of, Verify=1
  // is not.
  const RawKey* raw = c.Raw("Verify");
  if (!raw || raw->text == "0" || raw->text == "1" || !IsNumber(raw->text)) return;
  c.Warning("Verify", Q(raw->text) + " reads as on (every number but 0 does)",
            "write Verify=1 for on, Verify=0 for off");
}

// What a boolean's value does.
std::string OnOff(const TZELTKey& k, bool on) {
  return on ? std::string("on: ") + k.Meaning : "off";
}

}  // namespace

// An early return in one of these checks ends only that check, so a single run can report a bad
// Server and a bad Operation together.
void CheckValues(Context& c) {
  CheckKinds(c);
  CheckOperation(c);
  CheckServer(c);
  CheckRemote(c);
  CheckProtocol(c);
  // Secure and Certificate do not apply to SFTP (CheckProtocol says so).
  if (!c.Sftp()) CheckSecure(c);
  CheckDialUp(c);
  CheckTrace(c);
  CheckVerify(c);
}

// Tries the sources from the most particular to the most general: the SFTP texts, the keys with
// their own wording, then the table's Flag, Number and Meaning. A new key without a branch of its
// own still gets a text from the last three.
std::string Meaning(const TZELTKey& k, const Context& c) {
  const TZELTConfig& v = c.config;
  const std::string name = k.Name;
  // Must come first: in an SFTP job Secure or Certificate would otherwise be described by the FTP
  // texts below.
  const std::string sftp = SftpMeaning(k, c);
  if (!sftp.empty()) return sftp;
  if (name == "Pwd") return v.Pwd.empty() ? "no password" : "password set (not shown)";
  if (name == "Operation") {
    switch (ParseOperation(v.Operation)) {
      case TZELTOperation::kUpload: return "upload";
      case TZELTOperation::kDownload: return "download";
      case TZELTOperation::kSync: return "upload, then download";
      case TZELTOperation::kNone: break;
    }
    return "moves nothing";
  }
  if (name == "Secure") {
    int mode = 0;
    if (!ParseSecureMode(v.Secure, mode)) return "invalid: every login attempt fails";
    return mode == 0 ? "plain FTP" : mode == 1 ? "explicit TLS (AUTH TLS)" : "implicit TLS";
  }
  if (name == "Certificate")
    return v.Certificate.empty() ? "the certificate must chain to a trusted root and match Server"
                                 : "only this certificate is accepted";
  if (name == "Server") {
    if (v.Server.empty()) return "no server";
    const TmsServerText t = SplitServerText(v.Server);
    // The same two tests as in CheckServer, so a Server reported there as an error is not shown
    // here with a host.
    if (!t.Problem.empty() || !BareIPv6Problem(v.Server).empty()) return "no host (see the error)";
    const std::string def = c.DefaultPort();
    const std::string host = (t.Bracketed ? "IPv6 address " : "host ") + t.Host;
    if (!t.HasPort) return host + ", port " + def;
    // A port that cannot be read shows the default one, which is where CheckServer says the job
    // connects.
    return host + ", port " + (PortReads(t.PortText) ? t.PortText : def);
  }
  if (name == "Local")
    return v.Local.empty() ? "no local folder" : c.local_dir + (c.local_ok ? "" : " (missing)");
  // DirLog and the file name are joined as they stand, with no separator added here. When the
  // local folder is not usable there is no path to resolve, and the key falls through to the
  // general texts at the end.
  if (name == "DirLog" && c.local_ok)
    return "markers " + plat::ResolvePathByText(c.local_dir, plat::NativePath(v.DirLog + "ZELT3END.LOG")) +
           " and ZELT3OK.LOG beside it";
  if (name == "Mask") return v.Mask.empty() ? "selects nothing" : "selects names matching " + Q(v.Mask);
  if (name == "Retries")
    return v.Retries == 0 ? "no retries" : "up to " + std::to_string(v.Retries) + " retries per job";
  if (name == "Parallel")
    return v.Parallel <= 1
               ? "one session, one file at a time"
               : "up to " + std::to_string(v.Parallel) + " sessions, as many files at a time";
  if (name == "Service") return "dial-up entry " + std::to_string(v.Service) + " (counted from 0)";
  if (name == "Trace") return v.Trace.empty() ? "no trace" : "trace to " + ResolveTracePath(v.Trace, plat::HostExePath());
  if (name == "DryRun") return v.DryRun.empty() ? "a normal run" : "a dry run, plan to " + v.DryRun;
  if (name == "Report") return ReportMeaning(c);
  if (name == "TimeOut") return std::to_string(v.TimeOut) + " s for each wait of the connection";
  // Flag and Number are pointers to members of TZELTConfig; the one that is set picks the field
  // whose value is shown.
  if (k.Flag) return OnOff(k, v.*k.Flag);
  if (k.Number) return std::to_string(v.*k.Number);
  return k.Meaning;
}

}  // namespace zeltcheck
