// Deferred release: a released window lives until the thread next dispatches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/message_pump.h"
#include "platform/status_window.h"

namespace {

class CountingWindow : public plat::StatusWindow {
 public:
  explicit CountingWindow(int* destroyed) : destroyed_(destroyed) {}
  ~CountingWindow() override { ++*destroyed_; }
  void Show() override {}
  void Hide() override {}
  bool Visible() const override { return true; }
  void AddLine(const std::string& l) override { lines_.push_back(l); }
  const std::vector<std::string>& Lines() const override { return lines_; }
  void ShowGauge(int) override {}

 private:
  int* destroyed_;
  std::vector<std::string> lines_;
};

TEST(StatusWindowRelease, DestroyedOnlyWhenTheThreadNextDispatches) {
  int destroyed = 0;
  plat::ReleaseLater(std::make_unique<CountingWindow>(&destroyed));
  plat::ReleaseLater(std::make_unique<CountingWindow>(&destroyed));
  EXPECT_EQ(destroyed, 0) << "destroyed during the call";
  plat::ProcessMessages();
  EXPECT_EQ(destroyed, 2);
  plat::ProcessMessages();
  EXPECT_EQ(destroyed, 2);
  plat::ReleaseLater(nullptr);  // nothing to release is no error
  plat::ProcessMessages();
}

TEST(StatusWindowRelease, RealWindowSurvivesTheCallAndGoesAtTheNextPass) {
  auto w = plat::StatusWindow::Create("QuorinFTP release test");
  ASSERT_TRUE(w);
  w->AddLine("riga");
  plat::StatusWindow* raw = w.get();
  plat::ReleaseLater(std::move(w));
  // Still usable right after the release, as the job's last steps may touch it.
  EXPECT_EQ(raw->Lines().size(), 1u);
  plat::ProcessMessages();
}

}  // namespace
