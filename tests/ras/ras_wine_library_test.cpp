// Under Wine, with Wine's own rasapi32.dll: a service that exists but has no
// phonebook entries. The component must work empty-handed with it.
#include <gtest/gtest.h>

#include "error_box_probe.h"
#include "platform/modules.h"
#include "ras/msRasCmp.h"

namespace ras_test {
namespace {

TEST(RasWineLibraryTest, TheLibraryIsThereWithAnEmptyPhonebook) {
  TmsRas ras(nullptr);
  ASSERT_NE(ras.RasLibrary(), 0u) << "Wine's rasapi32.dll did not load";
  // Not the scripted one: that exports its configuration function.
  EXPECT_EQ(plat::GetProcAddress(ras.RasLibrary(), "ScriptedRas_Configure"), nullptr);
  EXPECT_TRUE(ras.EnumServices().empty());
}

TEST(RasWineLibraryTest, ANamedServiceShowsTheBoxAndConnectDialsNothing) {
  TmsRas ras(nullptr);
  {
    ErrorBoxProbe probe;
    ras.SetService("Office");
    EXPECT_NE(probe.Finish().find("TmsRas component was unable to detect\rRAS on your system."),
              std::string::npos);
  }
  EXPECT_EQ(ras.Service(), "");
  // The entry was refused, so Connect has nothing to dial and counts as connected.
  EXPECT_NO_THROW(ras.Connect());
  EXPECT_TRUE(ras.Connected());
  EXPECT_FALSE(ras.OwnsConnection());
  EXPECT_NO_THROW(ras.Disconnect());
}

TEST(RasWineLibraryTest, ErrorCodesGetSomeText) {
  EmsRASError e(676u);
  EXPECT_EQ(e.ErrorCode, 676);
  EXPECT_FALSE(e.Message.empty());
}

}  // namespace
}  // namespace ras_test
