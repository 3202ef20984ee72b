// The few SFTP (version 3) packets of the digest channel, built and read here: a
// channel of the SSH session of its own, on which the client sends INIT, reads
// the server's VERSION with its extension list, and asks for a file's digest with
// the "check-file" extension (draft-ietf-secsh-filexfer-extensions): by name
// ("check-file-name"), or on a handle of the open file ("check-file-handle", and
// "check-file", the name paramiko and others announce and answer). libssh2 1.10
// shows neither the server's extensions nor sends extended requests, hence this
// channel and this codec beside libssh2's own SFTP channel.
//
// Everything read here comes from the server and is checked as such: lengths
// within the packet and within kMaxPacket, strings within their packet, the reply's
// type and request id as asked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_digest.h"

namespace sftpdigest {

enum PacketType : std::uint8_t {
  kInit = 1,
  kVersion = 2,
  kOpen = 3,
  kClose = 4,
  kStatus = 101,
  kHandle = 102,
  kExtended = 200,
  kExtendedReply = 201,
};

// Longest packet taken from the server on this channel: a version with its
// extensions, a status, a handle or a digest reply are a few hundred bytes.
constexpr std::uint32_t kMaxPacket = 256 * 1024;

// --- requests: whole packets, length first ---
std::string InitPacket();
std::string OpenForReadingPacket(std::uint32_t Id, const std::string& Path);
std::string ClosePacket(std::uint32_t Id, const std::string& Handle);
// `Request` "check-file-name" (Target a path) or "check-file-handle" / "check-file"
// (Target a handle); one digest of the whole file (offset 0, length 0, block size
// 0) in one of `Algorithms` (comma-separated, the preferred first).
std::string CheckFilePacket(std::uint32_t Id, const std::string& Request, const std::string& Target,
                            const std::string& Algorithms);

// --- reading ---
// One packet as it came: its type and what follows the type.
struct Packet {
  std::uint8_t Type = 0;
  std::string Body;
};

// Gathers the channel's bytes into packets.
class PacketReader {
 public:
  void Feed(const char* Data, std::size_t Size) { buffer_.append(Data, Size); }
  // The next whole packet, if one is there. False also when the stream is broken
  // (a length of 0 or past kMaxPacket): Broken() tells.
  bool Next(Packet& Out);
  bool Broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

// The server's VERSION: its version and extension pairs (name, data).
struct ServerVersion {
  std::uint32_t Version = 0;
  std::vector<std::pair<std::string, std::string>> Extensions;
};
bool ParseVersion(const Packet& In, ServerVersion& Out);

// What the server offers for digests.
struct CheckFileOffer {
  // The request to send: "check-file-name", "check-file-handle" or "check-file";
  // empty when the server offers none.
  std::string Request;
  bool ByHandle = false;
  // The algorithms it names (lower case), as listed; empty when it names none.
  std::vector<std::string> Algorithms;
};
CheckFileOffer FindCheckFile(const ServerVersion& Version);

// The one algorithm asked for: the strongest that the offer names, of sha256,
// sha512, sha1 and md5; with no list in the offer all four, strongest first.
// False when the offer names only others.
bool ChooseAlgorithms(const CheckFileOffer& Offer, std::string& Request);
// An algorithm's SFTP name ("sha256") as a digest kind; false for others.
bool DigestKindOf(const std::string& Name, plat::DigestKind& Kind);

// A reply: its type and request id; a status with its code and message, a
// handle, or an extended reply's data.
struct Reply {
  std::uint8_t Type = 0;
  std::uint32_t Id = 0;
  std::uint32_t StatusCode = 0;
  std::string StatusMessage;
  std::string Handle;
  std::string Data;  // kExtendedReply: what follows the id
};
// False for a packet that is no well-formed status, handle or extended reply.
bool ParseReply(const Packet& In, Reply& Out);
// The data of a "check-file" reply: the name "check-file", the algorithm used and
// the digest bytes (the rest of the packet).
bool ParseCheckFileReply(const std::string& Data, std::string& Algorithm, std::string& Digest);

}  // namespace sftpdigest
