// Checking Protocol and the SFTP keys: a Protocol that is neither FTP nor SFTP,
// FTP's keys that an SFTP job ignores (and the SFTP keys an FTP job ignores), a
// job that trusts no host key, fingerprints not in OpenSSH's form, key and
// known_hosts files that cannot be read.
#include <string>
#include <vector>

#include "job/ZELTCheckInternal.h"
#include "job/ZELTSessionFactory.h"
#include "job/ZELTunit.h"
#include "net/Mssocket.h"
#include "platform/ascii_case.h"
#include "platform/files.h"

namespace zeltcheck {

namespace {

// FTP's own keys, with whether each is set to something other than its default.
struct FtpOnly {
  const char* key;
  bool set;
};

// CheckProtocol and SftpMeaning both read this list, so the warnings and the listed meanings name
// the same FTP keys. It is rebuilt from the configuration on each call.
std::vector<FtpOnly> FtpOnlyKeys(const TZELTConfig& v) {
  return {{"Passive", v.Passive},
          {"Secure", !v.Secure.empty() && v.Secure != "0"},
          {"Certificate", !v.Certificate.empty()},
          {"Mlsd", v.Mlsd},
          {"Epsv", v.Epsv},
          {"Utf8", v.Utf8}};
}

// How to get the server's fingerprint, for the host and port of Server.
std::string KeyscanHowTo(const Context& c) {
  const TmsServerText t = SplitServerText(c.config.Server);
  const std::string host = t.Host.empty() ? "HOST" : t.Bracketed ? "[" + t.Host + "]" : t.Host;
  // A port written in Server goes into the command as typed; without one the job's default port is
  // named, so the command can be copied as it stands.
  const std::string port = t.HasPort ? t.PortText : c.DefaultPort();
  return "get the server's fingerprint with: ssh-keyscan -p " + port + " " + host +
         " | ssh-keygen -lf -  (compare it with the server's own: ssh-keygen -lf on its "
         "public host key) and write HostKey=SHA256:...";
}

// An empty value means that the key is not used and is no error here; whether the job can do
// without it is decided in CheckProtocol. A relative path is resolved beside the host executable,
// and SftpMeaning resolves it the same way, so both show the same path.
void CheckSftpFile(Context& c, const char* key, const std::string& value, const char* what) {
  if (value.empty()) return;
  const std::string path = ResolveBesideHost(value, plat::HostExePath());
  if (!CanReadFile(path))
    c.Error(key, "the file " + Q(path) + " cannot be read, so every login attempt fails (result 3)",
            std::string("give the path of ") + what + " (beside this program unless absolute)");
}

}  // namespace

void CheckProtocol(Context& c) {
  const TZELTConfig& v = c.config;
  bool sftp = false;
  if (!ParseProtocol(v.Protocol, sftp)) {
    c.Error("Protocol",
            Q(v.Protocol) + " is neither FTP nor SFTP, so every login attempt fails without "
                            "connecting (result 3)",
            "write Protocol=FTP or Protocol=SFTP");
    // Which keys apply depends on the protocol, so with an unreadable one the checks below would
    // have nothing to go by.
    return;
  }
  if (!sftp) {
    for (const char* key : {"HostKey", "KnownHosts", "KeyFile"}) {
      // The raw entry tells whether the key stands in the file at all. A line with nothing after
      // the "=", such as KeyFile=, is passed over because it asks for nothing.
      const RawKey* raw = c.Raw(key);
      if (raw && !raw->text.empty())
        c.Warning(key, "applies to Protocol=SFTP only; this FTP job ignores it",
                  "write Protocol=SFTP, or remove the line");
    }
    // The checks below concern SFTP jobs only; an FTP job without a HostKey is in order.
    return;
  }
  for (const FtpOnly& k : FtpOnlyKeys(v))
    if (k.set)
      c.Warning(k.key, "does not apply with Protocol=SFTP; the job ignores it",
                "remove the line " + std::string(k.key) + "=...");
  const std::vector<std::string> keys = HostKeyListEntries(v.HostKey);
  // Either key is enough on its own. A HostKey that holds only malformed entries is not empty, so
  // it is reported by the loop below and not here as well.
  if (keys.empty() && v.KnownHosts.empty())
    c.Error("HostKey",
            "neither HostKey nor KnownHosts is set: no host key is trusted, so the job refuses "
            "the server and sends no password (result 3)",
            KeyscanHowTo(c));
  // Each malformed entry gets its own error, even beside good ones: a list of two good
  // fingerprints and one bad one gives one error.
  for (const std::string& k : keys)
    if (!IsHostKeyFingerprint(k))
      c.Error("HostKey",
              Q(k) + " is no SHA256 fingerprint as OpenSSH prints it (SHA256: and 43 base64 "
                     "characters, no padding); it trusts no key",
              KeyscanHowTo(c));
  CheckSftpFile(c, "KnownHosts", v.KnownHosts, "an OpenSSH known_hosts file");
  CheckSftpFile(c, "KeyFile", v.KeyFile, "a private key in OpenSSH format");
}

// An empty result means that there is nothing particular to SFTP to say about the key; Meaning
// then goes on to its own texts. For an FTP job that is the case for every key but Protocol and
// the three SFTP keys.
std::string SftpMeaning(const TZELTKey& k, const Context& c) {
  const TZELTConfig& v = c.config;
  const std::string name = k.Name;
  bool sftp = false;
  const bool known = ParseProtocol(v.Protocol, sftp);
  if (name == "Protocol") {
    if (!known) return "invalid: every login attempt fails without connecting";
    return sftp ? "SFTP over SSH" : "FTP";
  }
  const bool sftp_key = name == "HostKey" || name == "KnownHosts" || name == "KeyFile";
  if (!sftp) return sftp_key ? "not used (SFTP only)" : std::string();
  // Here the key is named as not applying whether it is set or not, while CheckProtocol warns only
  // of those that are set.
  for (const FtpOnly& f : FtpOnlyKeys(v))
    if (name == f.key) return "does not apply to SFTP";
  if (name == "HostKey") {
    const std::size_t n = HostKeyListEntries(v.HostKey).size();
    return n == 0 ? "no fingerprint given"
                  : std::to_string(n) + (n == 1 ? " fingerprint" : " fingerprints") + " trusted";
  }
  if (name == "KnownHosts")
    return v.KnownHosts.empty() ? "no known_hosts file"
                                : "host keys from " + ResolveBesideHost(v.KnownHosts, plat::HostExePath());
  if (name == "KeyFile")
    return v.KeyFile.empty() ? "password login (Pwd; keyboard-interactive answered with it)"
                             : "key " + ResolveBesideHost(v.KeyFile, plat::HostExePath()) +
                                   (v.Pwd.empty() ? ", no passphrase" : ", Pwd is its passphrase");
  // With a KeyFile, Pwd is no longer the login password but the key's passphrase. Answering here
  // keeps Meaning from calling it a password; the value itself is never part of the text.
  if (name == "Pwd" && !v.KeyFile.empty())
    return v.Pwd.empty() ? "no passphrase" : "passphrase of KeyFile set (not shown)";
  return std::string();
}

}  // namespace zeltcheck
