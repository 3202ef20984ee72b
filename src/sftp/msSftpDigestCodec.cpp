/*
 * Builds the digest channel's requests as byte strings and takes the server's answers apart, with
 * no I/O of its own. Requests gather their fields in a body, which Framed puts behind a length and
 * a type. Incoming bytes pass through PacketReader, which cuts them into packets; the parsers then
 * walk a packet's body with Fields. The version's extension list leads through FindCheckFile to
 * ChooseAlgorithms, whose result is the algorithm list for CheckFilePacket. The only state kept
 * between calls is the reader's buffer and its broken mark.
 */
#include "sftp/msSftpDigestCodec.h"

#include "net/msutils_words.h"
#include "platform/ascii_case.h"

namespace sftpdigest {

namespace {

// Highest byte first, whatever the machine's own order: 0x00000102 goes out as 00 00 01 02.
void PutU32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

void PutU64(std::string& out, std::uint64_t v) {
  PutU32(out, static_cast<std::uint32_t>(v >> 32));
  PutU32(out, static_cast<std::uint32_t>(v));
}

void PutString(std::string& out, const std::string& s) {
  PutU32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

// Type and body, behind their length.
std::string Framed(std::uint8_t type, const std::string& body) {
  std::string out;
  // The length counts the type byte but not its own four bytes: INIT's body of 4 gives a length of
  // 5 and 9 bytes in all.
  PutU32(out, static_cast<std::uint32_t>(body.size() + 1));
  out += static_cast<char>(type);
  out += body;
  return out;
}

// Reads the fields of a body in order; any read past its end fails the whole.
class Fields {
 public:
  // Keeps a reference, so the body must outlive the Fields.
  explicit Fields(const std::string& body) : s_(body) {}
  bool U32(std::uint32_t& v) {
    // at_ never passes the size, so this subtraction cannot wrap; comparing at_ + n with the size
    // instead could overflow where size_t has 32 bits.
    if (s_.size() - at_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s_[at_ + i]);
    at_ += 4;
    return true;
  }
  bool String(std::string& v) {
    std::uint32_t n = 0;
    if (!U32(n) || s_.size() - at_ < n) return false;
    v = s_.substr(at_, n);
    at_ += n;
    return true;
  }
  std::string Rest() {
    std::string r = s_.substr(at_);
    at_ = s_.size();
    return r;
  }
  bool AtEnd() const { return at_ == s_.size(); }

 private:
  const std::string& s_;
  std::size_t at_ = 0;
};

std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// Strongest first.
const char* const kPreferred[] = {"sha256", "sha512", "sha1", "md5"};

}  // namespace

std::string InitPacket() {
  std::string body;
  // INIT carries the protocol version where other requests carry their id, so its answer is
  // matched by type alone.
  PutU32(body, 3);
  return Framed(kInit, body);
}

std::string OpenForReadingPacket(std::uint32_t Id, const std::string& Path) {
  std::string body;
  PutU32(body, Id);
  PutString(body, Path);
  PutU32(body, 0x00000001);  // SSH_FXF_READ
  PutU32(body, 0);           // no attributes
  return Framed(kOpen, body);
}

std::string ClosePacket(std::uint32_t Id, const std::string& Handle) {
  std::string body;
  PutU32(body, Id);
  PutString(body, Handle);
  return Framed(kClose, body);
}

std::string CheckFilePacket(std::uint32_t Id, const std::string& Request, const std::string& Target,
                            const std::string& Algorithms) {
  std::string body;
  PutU32(body, Id);
  PutString(body, Request);
  PutString(body, Target);
  PutString(body, Algorithms);
  PutU64(body, 0);  // from the first byte
  PutU64(body, 0);  // to the end
  PutU32(body, 0);  // one digest of all of it
  return Framed(kExtended, body);
}

bool PacketReader::Next(Packet& Out) {
  // Once broken, the reader stays so: after a bad length there is no telling where the next packet
  // starts.
  if (broken_ || buffer_.size() < 4) return false;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(buffer_[i]);
  // Checked before waiting for the body, so an absurd length is refused at once and not buffered
  // for. A zero would also make n - 1 below wrap.
  if (n == 0 || n > kMaxPacket) {
    broken_ = true;
    return false;
  }
  // Nothing is consumed yet; the same bytes are looked at again after the next Feed.
  if (buffer_.size() - 4 < n) return false;
  Out.Type = static_cast<std::uint8_t>(buffer_[4]);
  Out.Body = buffer_.substr(5, n - 1);
  buffer_.erase(0, 4 + static_cast<std::size_t>(n));
  return true;
}

bool ParseVersion(const Packet& In, ServerVersion& Out) {
  if (In.Type != kVersion) return false;
  Fields f(In.Body);
  ServerVersion v;
  if (!f.U32(v.Version)) return false;
  // Names and data must come in pairs: a name without its data fails the whole packet, and Out
  // stays as it was.
  while (!f.AtEnd()) {
    std::string name, data;
    if (!f.String(name) || !f.String(data)) return false;
    v.Extensions.emplace_back(std::move(name), std::move(data));
  }
  Out = std::move(v);
  return true;
}

CheckFileOffer FindCheckFile(const ServerVersion& Version) {
  // By name where offered (no handle to open and close), else on a handle.
  const char* const kOrder[] = {"check-file-name", "check-file-handle", "check-file"};
  CheckFileOffer offer;
  // The outer loop runs over our order, so the server's order of extensions does not matter.
  for (const char* request : kOrder) {
    for (const auto& ext : Version.Extensions) {
      if (ext.first != request) continue;
      offer.Request = request;
      offer.ByHandle = offer.Request != "check-file-name";
      for (const std::string& piece : SplitList(ext.second, ',')) {
        const std::string name = plat::AsciiLower(Trimmed(piece));
        // Empty pieces are dropped: " SHA256,,md5" gives sha256 and md5. A list of nothing but
        // blanks ends up empty, which ChooseAlgorithms takes as no list given.
        if (!name.empty()) offer.Algorithms.push_back(name);
      }
      return offer;
    }
  }
  return offer;
}

bool ChooseAlgorithms(const CheckFileOffer& Offer, std::string& Request) {
  Request.clear();
  if (Offer.Algorithms.empty()) {
    for (const char* name : kPreferred) Request += (Request.empty() ? "" : ",") + std::string(name);
    return true;
  }
  // Our order decides, not the server's: an offer of md5,sha512 gives sha512. The comparison is
  // exact and relies on FindCheckFile having lowered the names.
  for (const char* name : kPreferred) {
    for (const std::string& offered : Offer.Algorithms) {
      if (offered != name) continue;
      Request = name;
      return true;
    }
  }
  return false;
}

bool DigestKindOf(const std::string& Name, plat::DigestKind& Kind) {
  const std::string n = plat::AsciiLower(Name);
  if (n == "sha256") {
    Kind = plat::DigestKind::kSha256;
  } else if (n == "sha512") {
    Kind = plat::DigestKind::kSha512;
  } else if (n == "sha1") {
    Kind = plat::DigestKind::kSha1;
  } else if (n == "md5") {
    Kind = plat::DigestKind::kMd5;
  } else {
    return false;
  }
  return true;
}

bool ParseReply(const Packet& In, Reply& Out) {
  Fields f(In.Body);
  Reply r;
  r.Type = In.Type;
  if (!f.U32(r.Id)) return false;
  switch (In.Type) {
    case kStatus:
      if (!f.U32(r.StatusCode)) return false;
      // Version 3 servers may end the status after its code; the message and
      // language tag are read where they are.
      if (!f.AtEnd()) {
        std::string language;
        if (!f.String(r.StatusMessage)) return false;
        if (!f.AtEnd() && !f.String(language)) return false;
      }
      break;
    case kHandle:
      // SFTP limits a handle to 256 bytes; an empty one is refused too.
      if (!f.String(r.Handle) || !f.AtEnd() || r.Handle.empty() || r.Handle.size() > 256)
        return false;
      break;
    case kExtendedReply: r.Data = f.Rest(); break;
    default: return false;
  }
  Out = std::move(r);
  return true;
}

bool ParseCheckFileReply(const std::string& Data, std::string& Algorithm, std::string& Digest) {
  Fields f(Data);
  std::string name;
  // Both outputs stay untouched when this fails, since String writes its result only on success.
  if (!f.String(name) || name != "check-file" || !f.String(Algorithm)) return false;
  Digest = f.Rest();
  return true;
}

}  // namespace sftpdigest
