// TmsSftpClient: the server's digest of a file ("check-file"), asked on a second
// SFTP channel of the session (msSftpDigest.h), and the file held against it.
#include "sftp/msSftpDigest.h"

#include "platform/libssh2_headers.h"

#include <string>

#include "net/msDigestCheck.h"
#include "net/msutils_words.h"
#include "platform/file_digest.h"
#include "sftp/msSftpSession.h"

using namespace sftpdigest;

namespace {

// Asks the server for a file's digest over a second SFTP channel of the session and has a local
// stream held against the answer. OfferedDigest opens that channel at the first question and says
// what can be asked; VerifyFile goes through it first, then lets Ask fetch the digest. Requests go
// one at a time: Send, then Await for the reply with the same id. A refusal comes back as false
// with a reason, while a reply that breaks the protocol raises inside Guarded and so ends the
// whole session, main channel included.
constexpr std::size_t kReadBlock = 16 * 1024;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A server's text as it may stand in a trace line or a warning: printable ASCII
// only, and not without end.
std::string Printable(const std::string& s) {
  std::string out;
  // Where char is signed, a byte from 0x80 up is negative and fails the first test; where it is
  // unsigned it fails the second. Both ways it becomes '?'.
  for (char ch : s.substr(0, 200)) out += ch >= 0x20 && ch < 0x7F ? ch : '?';
  return out;
}

}  // namespace

void TmsSftpDigestChannel::Broken(const std::string& What) {
  throw EmsSftpSessionError("SFTP digest channel: " + What);
}

// One write may take only part of the packet, so the rest is offered again from done on; Drive
// does the waiting while the channel takes nothing.
void TmsSftpDigestChannel::Send(const std::string& Packet) {
  std::size_t done = 0;
  while (done < Packet.size()) {
    const int rc = c_.Drive([&] {
      return libssh2_channel_write(channel_, Packet.data() + done, Packet.size() - done);
    });
    if (rc < 0) c_.RaiseSsh("SFTP digest request", rc);
    done += static_cast<std::size_t>(rc);
  }
}

// The reader is asked before the network, so a packet that an earlier read already completed is
// returned without waiting for bytes that may never come.
Packet TmsSftpDigestChannel::Receive() {
  Packet p;
  char block[kReadBlock];
  while (!reader_.Next(p)) {
    if (reader_.Broken()) Broken("a packet of impossible length");
    const int rc = c_.Drive([&] { return libssh2_channel_read(channel_, block, sizeof block); });
    if (rc < 0) c_.RaiseSsh("SFTP digest reply", rc);
    // Zero bytes alone do not mean the end; only the channel's EOF does. Otherwise this waits
    // under the caller's phase deadline, which repeated passes do not extend.
    if (rc == 0) {
      if (libssh2_channel_eof(channel_)) Broken("closed by the server");
      c_.WaitForSession(c_.StepDeadline());
      continue;
    }
    reader_.Feed(block, static_cast<std::size_t>(rc));
  }
  return p;
}

Reply TmsSftpDigestChannel::Await(std::uint32_t Id) {
  Reply r;
  if (!ParseReply(Receive(), r)) Broken("a reply that is no status, handle or extended reply");
  // With a single request in flight, another id means that requests and replies are out of step,
  // and no later reply could be matched.
  if (r.Id != Id) Broken("a reply to a request never sent (id " + std::to_string(r.Id) + ")");
  return r;
}

bool TmsSftpDigestChannel::Ready() {
  if (decided_) return ready_;
  // Set before the attempt, so a refusal is remembered and later calls return false without asking
  // the server again.
  decided_ = true;
  // The channel, its subsystem and the version exchange: within TimeOut as a whole.
  TmsSocketPhase phase(c_, c_.StepDeadline());
  LIBSSH2_SESSION* s = c_.Session_;
  for (;;) {
    {
      // The scope ends before the wait below: what the socket callbacks learnt holds for this one
      // libssh2 call only.
      const TmsSftpClient::PassScope pass(c_);
      channel_ = libssh2_channel_open_session(s);
    }
    if (channel_ != nullptr) break;
    const int code = libssh2_session_last_errno(s);
    if (code == LIBSSH2_ERROR_CHANNEL_FAILURE) {
      // Servers may bound the channels of one session (OpenSSH: MaxSessions).
      why_not_ = "the server refused a second SFTP channel, so no digest can be asked for";
      return false;
    }
    if (code != LIBSSH2_ERROR_EAGAIN) c_.RaiseSsh("SFTP digest channel", code);
    c_.WaitForSession(c_.StepDeadline());
  }
  // What the server's SFTP process writes to its standard error is dropped.
  libssh2_channel_handle_extended_data2(channel_, LIBSSH2_CHANNEL_EXTENDED_DATA_IGNORE);
  const int rc = c_.Drive(
      [&] { return libssh2_channel_process_startup(channel_, "subsystem", 9, "sftp", 4); });
  if (rc == LIBSSH2_ERROR_CHANNEL_REQUEST_DENIED) {
    why_not_ = "the server refused SFTP on a second channel, so no digest can be asked for";
    return false;
  }
  if (rc != 0) c_.RaiseSsh("SFTP digest channel", rc);
  Send(InitPacket());
  ServerVersion version;
  if (!ParseVersion(Receive(), version)) Broken("no VERSION in answer to INIT");
  offer_ = FindCheckFile(version);
  if (offer_.Request.empty()) {
    why_not_ = "the server offers no digest (no check-file extension)";
    return false;
  }
  if (!ChooseAlgorithms(offer_, algorithms_)) {
    std::string names;
    for (const std::string& a : offer_.Algorithms) names += (names.empty() ? "" : ",") + a;
    why_not_ = "the server's check-file offers no digest of ours (" + Printable(names) + ")";
    return false;
  }
  ready_ = true;
  return true;
}

// By handle this takes up to three exchanges (open, check-file, close), each with its own
// deadline; by name it takes only the check-file one. False means that the server refused, with
// the reason in Why.
bool TmsSftpDigestChannel::Ask(const std::string& Path, std::string& Algorithm, std::string& Digest,
                               std::string& Why) {
  std::string target = Path;
  std::string handle;
  if (offer_.ByHandle) {
    TmsSocketPhase phase(c_, c_.StepDeadline());
    const std::uint32_t id = next_id_++;
    Send(OpenForReadingPacket(id, Path));
    const Reply r = Await(id);
    if (r.Type != kHandle) {
      if (r.Type != kStatus) Broken("an extended reply to an open");
      Why = "the server could not open " + Quoted(Path) +
            " for its digest: " + SftpStatusText(r.StatusCode);
      return false;
    }
    handle = r.Handle;
    target = handle;
  }
  bool got = false;
  // Each request with its reply within TimeOut (the server reads the whole file
  // for this one before it answers).
  std::uint32_t id = 0;
  Reply r;
  {
    TmsSocketPhase phase(c_, c_.StepDeadline());
    id = next_id_++;
    Send(CheckFilePacket(id, offer_.Request, target, algorithms_));
    r = Await(id);
  }
  if (r.Type == kExtendedReply) {
    if (!ParseCheckFileReply(r.Data, Algorithm, Digest)) Broken("a check-file reply that is none");
    got = true;
  } else if (r.Type == kStatus) {
    // No return here: a handle opened above must still be closed when the digest is refused.
    Why = "the server gave no digest of " + Quoted(Path) + ": " + SftpStatusText(r.StatusCode) +
          (r.StatusMessage.empty() ? "" : " (" + Printable(r.StatusMessage) + ")");
  } else {
    Broken("a handle in answer to check-file");
  }
  if (!handle.empty()) {
    TmsSocketPhase phase(c_, c_.StepDeadline());
    const std::uint32_t close_id = next_id_++;
    Send(ClosePacket(close_id, handle));
    const Reply closed = Await(close_id);
    // Only the reply's type matters; a failure status for the close does not discard the digest
    // already received.
    if (closed.Type != kStatus) Broken("no status in answer to close");
  }
  return got;
}

std::string TmsSftpClient::OfferedDigest() {
  return Guarded([&]() -> std::string {
    RequireSftp();
    if (!Digest_) Digest_ = std::make_shared<TmsSftpDigestChannel>(*this);
    if (!Digest_->Ready()) return std::string();
    // Asked for one algorithm where the server names them; else whichever of
    // ours it takes first.
    const std::string& asked = Digest_->Algorithms();
    plat::DigestKind kind;
    // A list such as "sha256,md5" has a comma and gets the general wording, since the server picks
    // the algorithm.
    const std::string shown = asked.find(',') == std::string::npos && DigestKindOf(asked, kind)
                                  ? std::string(plat::DigestName(kind))
                                  : std::string("SHA-256, SHA-512, SHA-1 or MD5");
    return shown + " by " + Digest_->Offer().Request;
  });
}

// False means that no digest could be had, not that the file differs. The name is checked first,
// before anything is sent.
bool TmsSftpClient::VerifyFile(const std::string& RemoteName, TStream& Local, std::string& Why) {
  const std::string path = FileInFolder(RemoteName);
  if (OfferedDigest().empty()) {
    Why = Digest_ ? Digest_->WhyNot() : std::string("no digest channel");
    return false;
  }
  std::string algorithm, digest;
  const bool got = Guarded([&] { return Digest_->Ask(path, algorithm, digest, Why); });
  if (!got) return false;
  plat::DigestKind kind;
  const std::string& asked = Digest_->Algorithms();
  const bool was_asked = ListHolds(asked, ',', algorithm);
  // A digest in an algorithm not asked for, or not of one whole file, vouches
  // for nothing.
  if (!was_asked || !DigestKindOf(algorithm, kind) || digest.size() != plat::DigestSize(kind))
    throw EmsDigestMismatchError("The server's check-file reply for \"" + RemoteName +
                                 "\" holds no single digest of those asked for (" + asked +
                                 "): " + std::to_string(digest.size()) + " bytes of \"" +
                                 Printable(algorithm) + "\"");
  HoldDigest(RemoteName, kind, plat::HexOf(digest.data(), digest.size()), Local);
  return true;
}
