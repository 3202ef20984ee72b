// Checking what a job file says that the job reads otherwise, or that fails only
// once the job runs: a comment after a value, a file saved as UTF-16, a log that
// lands among the system's programs, a key file that is no usable login key.
#include <cstdint>
#include <string>

#include "job/ZELTCheckInternal.h"
#include "job/ZELTunit.h"
#include "platform/ascii_case.h"
#include "platform/files.h"

namespace zeltcheck {

namespace {

// Keys whose values are lists with ";" between their parts, where a ";" is no
// comment; and Pwd, which may hold any character.
bool ListOrSecret(const std::string& name) {
  return name == "Mask" || name == "HostKey" || name == "Pwd";
}

// The first ";" that follows a blank: the start of a comment as most INI
// readers (and people) take it; npos when there is none.
std::size_t CommentStart(const std::string& text) {
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] == ';' && (text[i - 1] == ' ' || text[i - 1] == '\t')) return i;
  return std::string::npos;
}

void CheckInlineComments(Context& c) {
  for (const auto& [key, raw] : c.raw) {
    const std::string name = key->Name;
    const std::size_t at = CommentStart(raw.text);
    if (at == std::string::npos || ListOrSecret(name)) continue;
    std::string value = raw.text.substr(0, at);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    c.Error(key->Name,
            Q(raw.text) + " is read whole, " + Q(raw.text.substr(at)) +
                " included: a comment begins only a line of its own",
            "write " + name + "=" + value +
                " and put the comment on a line of its own beginning with ;");
  }
}

void CheckLogBesideSystemPrograms(Context& c) {
  if (!c.config.LogDir.empty()) return;
  const std::string exe = plat::HostExePath();
  const std::string folder = plat::ExtractFilePath(exe);
  if (!plat::IsSystemProgramFolder(folder) || !FolderWritable(folder)) return;
  c.Error("LogDir",
          "empty: the job writes " + plat::ExtractFileName(plat::ChangeFileExt(exe, ".LOG")) +
              " and " + plat::ExtractFileName(plat::ChangeFileExt(exe, ".ERR")) + " into " +
              folder + ", among the system's programs (this user may write there)",
          "write LogDir=/var/log/quorinftp (a folder this user may write; create it first)");
}

// --- private key files, as the SFTP login reads them ---

std::string ReadAll(const std::string& path) {
  bool ok = false;
  return plat::ReadWholeFile(path, ok, 1 << 20);  // key files are a few kB
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '+')
      v = 62;
    else if (ch == '/')
      v = 63;
    else
      continue;  // line ends, padding
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Reads the SSH wire strings of an "openssh-key-v1" blob.
struct Wire {
  const std::string& b;
  std::size_t at = 0;
  bool ok = true;
  std::uint32_t U32() {
    if (at + 4 > b.size()) return ok = false, 0u;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(b[at++]);
    return n;
  }
  std::string Str() {
    const std::uint32_t n = U32();
    if (!ok || n > b.size() - at) return ok = false, std::string();
    std::string s = b.substr(at, n);
    at += n;
    return s;
  }
};

struct KeyFacts {
  bool pub = false;        // a public key (one line "type base64 comment")
  bool known = false;      // a private key format read here
  bool encrypted = false;  // protected by a passphrase
  std::string type;        // "ssh-ed25519", "ssh-rsa", ...
};

KeyFacts ReadKeyFacts(const std::string& text) {
  KeyFacts k;
  for (const char* prefix : {"ssh-ed25519 ", "ssh-rsa ", "ssh-dss ", "ecdsa-sha2-", "sk-"})
    if (text.compare(0, std::string(prefix).size(), prefix) == 0) k.pub = true;
  if (k.pub) return k;
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  const std::size_t b = text.find(begin);
  if (b != std::string::npos) {
    const std::size_t e = text.find("-----END", b + begin.size());
    const std::string blob = Base64Decode(
        text.substr(b + begin.size(), e == std::string::npos ? e : e - b - begin.size()));
    static const char kMagic[] = "openssh-key-v1";
    if (blob.size() < sizeof kMagic ||
        blob.compare(0, sizeof kMagic, std::string(kMagic, sizeof kMagic)) != 0)
      return k;
    Wire w{blob, sizeof kMagic};
    const std::string cipher = w.Str();
    w.Str();  // kdf name
    w.Str();  // kdf options
    if (w.U32() < 1 || !w.ok) return k;
    const std::string pub = w.Str();
    Wire p{pub};
    k.type = p.Str();
    k.known = w.ok && p.ok;
    k.encrypted = cipher != "none";
    return k;
  }
  if (text.find("-----BEGIN RSA PRIVATE KEY-----") != std::string::npos) {
    k.known = true;
    k.type = "ssh-rsa";
    k.encrypted = text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
  } else if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos) {
    k.known = true;
    k.encrypted = true;
  }
  return k;
}

void CheckKeyFile(Context& c) {
  const std::string& value = c.config.KeyFile;
  if (!c.Sftp() || value.empty()) return;
  const std::string path = ResolveBesideHost(value, plat::HostExePath());
  if (!CanReadFile(path)) return;  // the SFTP checks say so
  const KeyFacts k = ReadKeyFacts(ReadAll(path));
  const bool pub_name = plat::AsciiUpper(plat::ExtractFileExt(path)) == ".PUB";
  if (k.pub || (pub_name && !k.known)) {
    const std::string private_key =
        pub_name ? value.substr(0, value.size() - 4) : "the private key file";
    c.Error("KeyFile",
            path +
                " is a public key: the login needs the private one, so every login attempt fails "
                "(result 3)",
            "write KeyFile=" + private_key + " (the file without .pub)");
    return;
  }
  if (!k.known) return;
  if (k.encrypted && c.config.Pwd.empty())
    c.Error("KeyFile",
            path +
                " is protected by a passphrase and Pwd is empty: the key cannot be read, so every "
                "login attempt fails (result 3)",
            "write the key's passphrase in Pwd");
  if (k.type == "ssh-rsa")
    c.Error("KeyFile",
            path +
                " is an RSA key: libssh2 signs with ssh-rsa (SHA-1), which OpenSSH 8.8 and later "
                "refuse, so the login fails (result 3)",
            "make an ed25519 key (ssh-keygen -t ed25519 -f FILE), add FILE.pub to the server's "
            "authorized_keys and write KeyFile=FILE");
}

// Lock=1 makes its lock file beside the INI file: a folder where it cannot be
// made runs no job at all.
void CheckLockFolder(Context& c) {
  if (!c.config.Lock) return;
  const std::string folder = plat::ExtractFilePath(c.out->file);
  if (!FolderWritable(folder.empty() ? std::string(".") : folder))
    c.Error("Lock",
            "the lock file " + JobLockFileOf(c.out->file) + " cannot be made in " + folder +
                ": every run ends with result 1",
            "give this user write access to the folder of the job file, or remove Lock");
}

}  // namespace

bool Utf16Text(const std::string& head) {
  if (head.size() >= 2 &&
      ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF')))
    return true;
  // Without a byte order mark: ASCII text in UTF-16 has a zero byte in every pair.
  return head.size() >= 4 && ((head[0] != '\0' && head[1] == '\0' && head[3] == '\0') ||
                              (head[0] == '\0' && head[2] == '\0' && head[1] != '\0'));
}

void CheckPitfalls(Context& c) {
  CheckInlineComments(c);
  CheckLogBesideSystemPrograms(c);
  CheckKeyFile(c);
  CheckLockFolder(c);
}

}  // namespace zeltcheck
