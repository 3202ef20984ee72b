// TmsSshGreeting: the server's bytes from the start of a connection to its first
// binary packet, watched as they reach libssh2 (which reads its version line one
// byte at a time and skips any line before it, without end).
//
// - Lines before the version line ("SSH-"): at most kMaxPreVersionLines of them,
//   each (the version line too) at most kMaxGreetingLine bytes, as OpenSSH bounds
//   them; past a bound Feed names it and the connection ends.
// - The server's KEXINIT (the first packet, in the clear): kept, so that a key
//   exchange that found nothing to agree on can name what the server offered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kMaxPreVersionLines = 1024;
constexpr std::size_t kMaxGreetingLine = 8192;

// The algorithm lists of a KEXINIT, each as the server wrote it (comma-separated).
struct TmsSshOffer {
  bool Known = false;  // a whole KEXINIT was seen and read
  std::string Kex, HostKeys, CiphersToServer, CiphersToClient, MacsToServer, MacsToClient;
};

class TmsSshGreeting {
 public:
  void Reset();
  // Bytes the server sent, in order. Returns the broken bound's text ("" while
  // none is broken); once that is said, every later call says it again.
  std::string Feed(const char* Data, std::size_t Length);
  bool VersionSeen() const { return state_ != kLines; }
  // What the server's KEXINIT offered (Known false until it was seen whole).
  TmsSshOffer Offer() const;

 private:
  enum State { kLines, kPacket, kDone };
  State state_ = kLines;
  std::size_t lines_ = 0;      // whole lines before the version line
  std::string line_;           // the line being read, its first bytes only
  std::size_t line_length_ = 0;
  std::string fault_;
  std::vector<unsigned char> packet_;  // the first packet, while it comes
};
