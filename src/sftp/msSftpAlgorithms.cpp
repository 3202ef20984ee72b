// The algorithm floor: see msSftpAlgorithms.h.
#include "sftp/msSftpAlgorithms.h"

#include "platform/libssh2_headers.h"

#include <cstring>

#include "net/msutils_words.h"

namespace {

// OpenSSH 9's default client lists (ssh_config(5): KexAlgorithms, HostKeyAlgorithms,
// Ciphers, MACs) in its order; only the names libssh2 knows are handed to it.
const char kKex[] =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
    "ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,"
    "diffie-hellman-group18-sha512,diffie-hellman-group14-sha256";
const char kHostKeys[] =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
    "rsa-sha2-256";
const char kCiphers[] =
    "chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,aes256-ctr,aes128-gcm@openssh.com,"
    "aes256-gcm@openssh.com";
const char kMacs[] =
    "umac-64-etm@openssh.com,umac-128-etm@openssh.com,hmac-sha2-256-etm@openssh.com,"
    "hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,umac-64@openssh.com,"
    "umac-128@openssh.com,hmac-sha2-256,hmac-sha2-512,hmac-sha1";

// Whether the comma list `List` holds `Name`.
bool Holds(const std::string& List, const std::string& Name) { return ListHolds(List, ',', Name); }

// Whether the server's list `Offered` has a name of the floor's list `Floor`.
bool Meets(const std::string& Offered, const char* Floor) {
  for (const std::string& name : SplitList(Offered, ','))
    if (Holds(Floor, name)) return true;
  return false;
}

// The names of `Floor` that this libssh2 knows for `Kind`, in the floor's order.
// (libssh2 1.10 would drop unknown names itself, but copies the rest of its list
// over itself with memcpy while it does.)
std::string Known(LIBSSH2_SESSION* Session, int Kind, const std::string& Floor) {
  const char** algs = nullptr;
  const int n = libssh2_session_supported_algs(Session, Kind, &algs);
  std::string known;
  if (n <= 0 || algs == nullptr) return known;
  std::string supported;
  for (int i = 0; i < n; ++i) supported += std::string(i ? "," : "") + algs[i];
  libssh2_free(Session, static_cast<void*>(algs));
  for (const std::string& name : SplitList(Floor, ','))
    if (Holds(supported, name)) known += (known.empty() ? "" : ",") + name;
  return known;
}

// The libssh2 method kind of one of the floor's lists (both directions alike).
int KindOf(const char* Floor) {
  if (Floor == kKex) return LIBSSH2_METHOD_KEX;
  if (Floor == kHostKeys) return LIBSSH2_METHOD_HOSTKEY;
  if (Floor == kCiphers) return LIBSSH2_METHOD_CRYPT_CS;
  return LIBSSH2_METHOD_MAC_CS;
}

}  // namespace

bool ApplyAlgorithmFloor(LIBSSH2_SESSION* Session, const char* HostKeyType) {
  if (HostKeyType != nullptr && !Holds(kHostKeys, HostKeyType)) return false;
  const struct {
    int kind;
    const char* list;
  } prefs[] = {{LIBSSH2_METHOD_KEX, kKex},
               {LIBSSH2_METHOD_HOSTKEY, HostKeyType != nullptr ? HostKeyType : kHostKeys},
               {LIBSSH2_METHOD_CRYPT_CS, kCiphers},
               {LIBSSH2_METHOD_CRYPT_SC, kCiphers},
               {LIBSSH2_METHOD_MAC_CS, kMacs},
               {LIBSSH2_METHOD_MAC_SC, kMacs}};
  for (const auto& p : prefs) {
    const std::string known = Known(Session, p.kind, p.list);
    if (known.empty() || libssh2_session_method_pref(Session, p.kind, known.c_str()) != 0)
      return false;
  }
  return true;
}

std::string BelowFloor(const TmsSshOffer& Offer, LIBSSH2_SESSION* Session) {
  if (!Offer.Known) return "";
  std::string text;
  auto judge = [&](const char* kind, const std::string& offered, const char* floor) {
    const std::string usable =
        Session != nullptr ? Known(Session, KindOf(floor), floor) : std::string(floor);
    if (Meets(offered, usable.c_str())) return;
    if (!text.empty()) text += "; ";
    text += std::string(kind) + ": " + (offered.empty() ? std::string("none") : offered);
  };
  judge("key exchange", Offer.Kex, kKex);
  judge("host keys", Offer.HostKeys, kHostKeys);
  judge("ciphers to the server", Offer.CiphersToServer, kCiphers);
  judge("ciphers to the client", Offer.CiphersToClient, kCiphers);
  judge("MACs to the server", Offer.MacsToServer, kMacs);
  judge("MACs to the client", Offer.MacsToClient, kMacs);
  return text;
}
