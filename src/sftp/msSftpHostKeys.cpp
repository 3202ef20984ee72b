// The host key judgement: the server's key against the trusted fingerprints and
// the known_hosts file, made before anything of the login is sent.
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/sha256.h"
#include "sftp/msSftpHostKeys.h"
#include "sftp/msSftpSession.h"

// Bytes are shifted into a 32-bit register and leave it six bits at a time, highest first. Bits
// already written stay above count, where the 0x3F mask or the shift drops them, so bits needs no
// clearing. One byte 0xFF gives "/" from its first six bits and "w" from the two left over.
std::string SshBase64(const std::uint8_t* Data, std::size_t Size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < Size; ++i) {
    bits = (bits << 8) | Data[i];
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  // Two or four bits can remain here; zeros fill them up to six. A 32-byte digest leaves four
  // after 42 characters, which makes the 43 that IsSshFingerprint counts.
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
  return out;  // OpenSSH prints fingerprints without the '=' padding
}

std::string SshFingerprint(const void* Key, std::size_t Size) {
  const plat::Sha256Digest d = plat::Sha256(Key, Size);
  return "SHA256:" + SshBase64(d.data(), d.size());
}

std::vector<std::string> HostKeyEntries(const std::string& List) {
  const char* blanks = " \t\r\n";
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets an empty list, or one ending in ';', run once more with an empty piece, which is
  // dropped below. The loop still ends, as the last piece sets start to size + 1.
  while (start <= List.size()) {
    std::size_t end = List.find(';', start);
    if (end == std::string::npos) end = List.size();
    std::string s = List.substr(start, end - start);
    // For a piece of blanks alone the search gives npos, so this erases everything and the trim of
    // the end then works on an empty string.
    s.erase(0, s.find_first_not_of(blanks));
    const std::size_t last = s.find_last_not_of(blanks);
    s.erase(last == std::string::npos ? 0 : last + 1);
    if (!s.empty()) out.push_back(s);
    start = end + 1;
  }
  return out;
}

bool IsSshFingerprint(const std::string& Entry) {
  const std::string head = "SHA256:";
  // The whole entry must be 7 + 43 = 50 characters. Padding makes it longer and so fails here,
  // though FingerprintListed accepts it.
  if (Entry.size() != head.size() + 43 || Entry.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < Entry.size(); ++i) {
    // isalnum is undefined for negative values, which a plain char above 127 can be.
    const unsigned char ch = static_cast<unsigned char>(Entry[i]);
    if (!std::isalnum(ch) && ch != '+' && ch != '/') return false;
  }
  return true;
}

bool FingerprintListed(const std::string& List, const std::string& Fingerprint) {
  for (std::string entry : HostKeyEntries(List)) {
    // A fingerprint copied with base64 padding is the same fingerprint.
    while (!entry.empty() && entry.back() == '=') entry.pop_back();
    // An entry made of '=' alone is empty by now and must not match, not even an empty
    // Fingerprint.
    if (!entry.empty() && entry == Fingerprint) return true;
  }
  return false;
}

namespace {

// The session and the known hosts functions number key types differently, so the type has to be
// translated before it joins the flags of the look-up.
int KnownHostKeyType(int HostKeyType) {
  switch (HostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
  }
}

struct KnownHostsDeleter {
  void operator()(LIBSSH2_KNOWNHOSTS* k) const { libssh2_knownhost_free(k); }
};

}  // namespace

// Returning means the key is trusted; every refusal is an exception. Either source is enough on
// its own. The fingerprint and key type are stored before the judgement, so they are there after a
// refusal too.
void TmsSftpClient::CheckHostKey() {
  std::size_t length = 0;
  int type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
  const char* key = libssh2_session_hostkey(Session_, &length, &type);
  if (key == nullptr || length == 0) RaiseSsh("SSH host key", libssh2_session_last_errno(Session_));
  ServerFingerprint_ = SshFingerprint(key, length);
  const char* method = libssh2_session_methods(Session_, LIBSSH2_METHOD_HOSTKEY);
  ServerKeyType_ = method != nullptr ? method : "";

  // A listed fingerprint settles it before the known hosts file is opened, so that file can be
  // missing or name another key.
  if (!HostKeys.empty() && FingerprintListed(HostKeys, ServerFingerprint_)) return;

  std::string why;
  if (!KnownHosts.empty()) {
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter> known(libssh2_knownhost_init(Session_));
    if (!known) throw EmsServerError("SSH known hosts could not be read");
    // A negative result is a failure, otherwise it is the number of hosts read. An unreadable file
    // becomes the reason of the refusal below and does not let the key through.
    if (libssh2_knownhost_readfile(known.get(), KnownHosts.c_str(),
                                   LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0) {
      why = "the known hosts file \"" + KnownHosts + "\" cannot be read";
    } else {
      libssh2_knownhost* entry = nullptr;
      const int check = libssh2_knownhost_checkp(
          known.get(), Host().c_str(), static_cast<std::uint16_t>(Port), key, length,
          LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | KnownHostKeyType(type),
          &entry);
      // Nothing but a match accepts the key; the other results go on to the throw and differ only
      // in the text.
      if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) return;
      why = check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH
                ? "the known hosts file lists another key for this host"
                : "the host is not in the known hosts file";
    }
  } else if (HostKeys.empty()) {
    why = "no trusted host key is configured";
  } else {
    why = "it matches none of the trusted fingerprints";
  }
  // With both sources set, the reason names both, as in "the host is not in the known hosts file
  // nor the trusted fingerprints".
  if (!HostKeys.empty() && !KnownHosts.empty()) why += " nor the trusted fingerprints";
  throw EmsSftpHostKeyError("SSH host key of " + Host() + ":" +
                            std::to_string(static_cast<std::uint16_t>(Port)) + " not trusted (" +
                            why + "): " + ServerKeyType_ + " " + ServerFingerprint_);
}
