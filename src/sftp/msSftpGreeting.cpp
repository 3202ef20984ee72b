// TmsSshGreeting: see msSftpGreeting.h.
#include "sftp/msSftpGreeting.h"

namespace {

// SSH_MSG_KEXINIT, and the largest first packet kept to read it (OpenSSH's
// packets hold at most 256 KiB; a KEXINIT is a few hundred bytes).
constexpr unsigned char kKexInit = 20;
constexpr std::size_t kMaxKeptPacket = 64 * 1024;

// Reads four bytes, highest first: 00 00 01 2C gives 300. The caller must have checked that four
// bytes are there.
std::uint32_t U32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

void TmsSshGreeting::Reset() { *this = TmsSshGreeting(); }

std::string TmsSshGreeting::Feed(const char* Data, std::size_t Length) {
  for (std::size_t i = 0; i < Length && fault_.empty() && state_ != kDone; ++i) {
    const char c = Data[i];
    if (state_ == kPacket) {
      packet_.push_back(static_cast<unsigned char>(c));
      if (packet_.size() >= 4) {
        // The length field does not count its own four bytes, hence the 4 added. The sum is 64-bit
        // so that a length of 0xFFFFFFFF cannot wrap round to a tiny packet. A length past the
        // bound also ends the watching, with the packet left incomplete, which Offer then reports
        // as not Known.
        const std::uint64_t whole = std::uint64_t{U32(packet_.data())} + 4;
        if (whole > kMaxKeptPacket || packet_.size() >= whole) state_ = kDone;
      }
      continue;
    }
    ++line_length_;
    // Four bytes are enough for the "SSH-" test below; line_length_ still counts the whole line
    // for the bound.
    if (line_.size() < 4) line_ += c;
    if (line_length_ > kMaxGreetingLine) {
      fault_ = "the server sent a line of more than " + std::to_string(kMaxGreetingLine) +
               " bytes before its SSH version";
      break;
    }
    if (c != '\n') continue;
    if (line_.compare(0, 4, "SSH-") == 0) {
      state_ = kPacket;
      continue;
    }
    if (++lines_ >= kMaxPreVersionLines) {
      fault_ = "the server sent no SSH version in its first " +
               std::to_string(kMaxPreVersionLines) + " lines";
      break;
    }
    line_.clear();
    line_length_ = 0;
  }
  return fault_;
}

TmsSshOffer TmsSshGreeting::Offer() const {
  TmsSshOffer offer;
  if (packet_.size() < 6) return offer;
  const std::uint64_t whole = std::uint64_t{U32(packet_.data())} + 4;
  if (whole > packet_.size()) return offer;
  // uint32 length, byte padding, byte KEXINIT, 16 bytes of cookie, name-lists.
  if (packet_[5] != kKexInit) return offer;
  // The lists start at byte 22: 4 of length, 1 of padding count, 1 of message type and 16 of
  // cookie. They are then read in the order the packet carries them.
  std::size_t at = 6 + 16;
  std::string* lists[] = {&offer.Kex, &offer.HostKeys, &offer.CiphersToServer,
                          &offer.CiphersToClient, &offer.MacsToServer, &offer.MacsToClient};
  for (std::string* list : lists) {
    if (at + 4 > whole) return TmsSshOffer();
    const std::uint32_t n = U32(packet_.data() + at);
    at += 4;
    // The check above keeps at within whole, so this subtraction cannot wrap. A fresh offer is
    // returned so that lists already read do not leak out half filled.
    if (n > whole - at) return TmsSshOffer();
    list->assign(reinterpret_cast<const char*>(packet_.data() + at), n);
    at += n;
  }
  offer.Known = true;
  return offer;
}
