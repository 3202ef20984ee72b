// Winsock for the FTP client tests: started once for the whole test program.
#include <gtest/gtest.h>

#include "net/WinsockStartup.h"

namespace {

class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartWinsock(); }
  void TearDown() override { StopWinsock(); }
};

const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

}  // namespace
