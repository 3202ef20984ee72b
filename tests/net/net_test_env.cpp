// Winsock for the whole test program, and the helpers of net_test_env.h.
#include "net_test_env.h"

#include <gtest/gtest.h>

#include "net/WinsockStartup.h"
#include "platform/message_pump.h"

namespace nettest {

namespace {
// googletest runs SetUp before the first test and TearDown after the last.
class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartWinsock(); }
  void TearDown() override { StopWinsock(); }
};
// Registered during static initialisation, before the tests run; googletest owns and deletes the
// object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);
}  // namespace

std::uint64_t NowMs() { return plat::TickCount64(); }

// Dispatches before the first check, and checks `done` before the deadline, so even 0 ms gives one
// full round.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(ms);
  for (;;) {
    plat::ProcessMessages();
    if (done()) return true;
    if (NowMs() >= end) return false;
    plat::WaitForWork(50);
  }
}

// "220 ready" builds 2, 22, 220; characters after the third are ignored.
int TReplySocket::GetReplyCode(const std::string& Line) {
  if (Line.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    char c = Line[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

}  // namespace nettest
