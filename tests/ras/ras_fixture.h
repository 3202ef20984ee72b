// Shared pieces of the dial-up component tests: a scripted service per test and
// a component with recorders on its two events.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/msutils.h"
#include "platform/message_pump.h"
#include "ras/msRasCmp.h"
#include "support/scripted_ras.h"

namespace ras_test {

class RasTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.ok()) << "the scripted rasapi32.dll is not in place"; }

  // Installs the script, then builds a component that records its events.
  TmsRas& Make(const scripted_ras::Script& script) {
    session_.Configure(script);
    ras_ = std::make_unique<TmsRas>(nullptr);
    ras_->OnStatusChange = [this](void* sender, std::string text) {
      EXPECT_EQ(sender, ras_.get());
      statuses_.push_back(text);
    };
    ras_->OnDisconnected = [this](void* sender) {
      EXPECT_EQ(sender, ras_.get());
      ++disconnects_;
    };
    return *ras_;
  }

  static scripted_ras::Script Book(std::vector<std::string> entries) {
    scripted_ras::Script s;
    s.entries = std::move(entries);
    return s;
  }

  scripted_ras::Record Report() const { return session_.Report(); }

  // Lets the queue run for a while (notifications that are still on their way).
  static void Pump(int ms) {
    std::uint64_t end = plat::TickCount64() + static_cast<std::uint64_t>(ms);
    while (plat::TickCount64() < end) {
      plat::ProcessMessages();
      plat::WaitForWork(20);
    }
  }

  void TearDown() override { ras_.reset(); }

  scripted_ras::Session session_;
  std::unique_ptr<TmsRas> ras_;
  std::vector<std::string> statuses_;
  int disconnects_ = 0;
};

}  // namespace ras_test
