// Inside TmsSftpClient: the digest channel, a second channel of the SSH session
// with the "sftp" subsystem, spoken through msSftpDigestCodec.h. Opened at the
// first digest question of a session (never without one, so a job without Verify
// opens no channel) and kept for the session; libssh2 frees it with the session.
// Only the msSftp*.cpp files include this.
#pragma once
#include <cstdint>
#include <string>

#include "sftp/msSftpClient.h"
#include "sftp/msSftpDigestCodec.h"

struct _LIBSSH2_CHANNEL;

class TmsSftpDigestChannel {
 public:
  explicit TmsSftpDigestChannel(TmsSftpClient& Client) : c_(Client) {}
  TmsSftpDigestChannel(const TmsSftpDigestChannel&) = delete;
  TmsSftpDigestChannel& operator=(const TmsSftpDigestChannel&) = delete;

  // Opens the channel, sends INIT and reads VERSION (once; later calls give the
  // first answer). False, with WhyNot() saying so, when the server takes no such
  // channel or offers no digest it can be asked in. A broken exchange raises
  // EmsSftpSessionError (the session cannot be trusted further).
  bool Ready();
  const std::string& WhyNot() const { return why_not_; }
  // What Ready found: the request and the algorithms asked for.
  const sftpdigest::CheckFileOffer& Offer() const { return offer_; }
  const std::string& Algorithms() const { return algorithms_; }

  // The server's digest of Path: true with the algorithm it used and the digest
  // bytes; false, with Why, when it refused (no such file, no read access, an
  // algorithm it has not, a file too small for it).
  bool Ask(const std::string& Path, std::string& Algorithm, std::string& Digest, std::string& Why);

 private:
  void Send(const std::string& Packet);
  sftpdigest::Packet Receive();
  // The reply to request Id; a reply of another id or form ends the session.
  sftpdigest::Reply Await(std::uint32_t Id);
  [[noreturn]] void Broken(const std::string& What);

  TmsSftpClient& c_;
  _LIBSSH2_CHANNEL* channel_ = nullptr;
  sftpdigest::PacketReader reader_;
  std::uint32_t next_id_ = 1;
  bool decided_ = false;
  bool ready_ = false;
  std::string why_not_;
  sftpdigest::CheckFileOffer offer_;
  std::string algorithms_;
};
