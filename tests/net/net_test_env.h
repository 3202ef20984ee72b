// Shared pieces of the socket tests: Winsock started for the whole program, a
// bounded pump-until, and a client socket that reads FTP-style reply codes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "net/Mssocket.h"

namespace nettest {

// Dispatches messages (waiting without spinning) until `done` holds or `ms` pass.
bool PumpUntil(const std::function<bool()>& done, int ms = 10000);

// Milliseconds since an arbitrary start.
std::uint64_t NowMs();

// Reads the three-digit code of a reply line, as protocol clients do; 0 when the
// line does not start with a number.
class TReplySocket : public TmsClientSocket {
 public:
  using TmsClientSocket::TmsClientSocket;
  int GetReplyCode(const std::string& Line) override;
};

// "127.0.0.1" in network order.
constexpr std::uint32_t kLoopbackAddr = 0x0100007Fu;

}  // namespace nettest
