// The host key judgement: the server's key against the trusted fingerprints and
// the known_hosts file, made before anything of the login is sent.
#include <cctype>
#include <cstring>
#include <memory>

#include "sftp/msSftpHostKeys.h"
#include "sftp/msSftpSession.h"

namespace {

// libssh2 numbers key types differently for a session and for known hosts; this turns the first
// into the bits the look-up takes.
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

// Returning means the key is trusted; every refusal throws. The fingerprint and key type are
// stored before the judgement, so they are set even when the key is then refused.
void TmsSftpClient::CheckHostKey() {
  std::size_t length = 0;
  int type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
  const char* key = libssh2_session_hostkey(Session_, &length, &type);
  if (key == nullptr || length == 0) RaiseSsh("SSH host key", libssh2_session_last_errno(Session_));
  ServerFingerprint_ = SshFingerprint(key, length);
  const char* method = libssh2_session_methods(Session_, LIBSSH2_METHOD_HOSTKEY);
  ServerKeyType_ = method != nullptr ? method : "";

  // A listed fingerprint is enough alone: the known hosts file is then not even opened.
  if (!HostKeys.empty() && FingerprintListed(HostKeys, ServerFingerprint_)) return;

  std::string why;
  if (!KnownHosts.empty()) {
    // Owned here so that the early return on a match and the throws free it too.
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter> known(libssh2_knownhost_init(Session_));
    if (!known) throw EmsServerError("SSH known hosts could not be read");
    // An unreadable file becomes a reason, not an error of its own: it ends in the host key error
    // below, which FailureRetryKind treats as permanent.
    if (libssh2_knownhost_readfile(known.get(), KnownHosts.c_str(),
                                   LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0) {
      why = "the known hosts file \"" + KnownHosts + "\" cannot be read";
    } else {
      libssh2_knownhost* entry = nullptr;
      // The key goes in as the raw blob with its length, not as base64, and the type mask has to
      // say so. The port is passed because known hosts can list a host under a particular port.
      const int check = libssh2_knownhost_checkp(
          known.get(), Host().c_str(), static_cast<std::uint16_t>(Port), key, length,
          LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | KnownHostKeyType(type),
          &entry);
      if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) return;
      why = check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH
                ? "the known hosts file lists another key for this host"
                : "the host is not in the known hosts file";
    }
  } else if (HostKeys.empty()) {
    // With neither source configured the key is refused, not accepted on first sight.
    why = "no trusted host key is configured";
  } else {
    why = "it matches none of the trusted fingerprints";
  }
  // With both configured, this point is reached only after both failed, so the text names both:
  // "the host is not in the known hosts file nor the trusted fingerprints".
  if (!HostKeys.empty() && !KnownHosts.empty()) why += " nor the trusted fingerprints";
  throw EmsSftpHostKeyError("SSH host key of " + Host() + ":" +
                            std::to_string(static_cast<std::uint16_t>(Port)) + " not trusted (" +
                            why + "): " + ServerKeyType_ + " " + ServerFingerprint_);
}
