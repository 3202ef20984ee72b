// The Service property's rules and its three error boxes.
#include <gtest/gtest.h>

#include "error_box_probe.h"
#include "ras_fixture.h"

namespace ras_test {
namespace {

// Whether the boxes shown include this text.
::testing::AssertionResult Shows(const std::string& seen, const std::string& text) {
  // The text may stand anywhere in what the probe collected, so a box caption or further boxes do
  // not matter. On failure the whole collected text is printed.
  if (seen.find(text) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "boxes seen: [" << seen << "]";
}

constexpr const char* kNoRas = "TmsRas component was unable to detect\rRAS on your system.";
constexpr const char* kTooLate = "This property can be set only before\restablishing the connection";
constexpr const char* kInvalid = "Invalid service name";

// The lookup ignores letter case, yet the property keeps the caller's spelling: "oFFICE" matches
// the entry "Office" and reads back unchanged.
TEST_F(RasTest, ANameInOtherLetterCaseIsStoredAsGiven) {
  TmsRas& ras = Make(Book({"Office", "Home"}));
  ErrorBoxProbe probe;
  ras.SetService("oFFICE");
  EXPECT_EQ(probe.Finish(), "");
  EXPECT_EQ(ras.Service(), "oFFICE");
}

TEST_F(RasTest, AnUnknownNameShowsInvalidServiceNameAndEmptiesService) {
  TmsRas& ras = Make(Book({"Office", "Home"}));
  // A valid name goes in first, so the empty Service at the end shows that a refused name clears
  // the earlier value.
  ras.SetService("Home");
  ErrorBoxProbe probe;
  ras.SetService("Nowhere");
  EXPECT_TRUE(Shows(probe.Finish(), kInvalid));
  EXPECT_EQ(ras.Service(), "");
}

TEST_F(RasTest, AnEmptyPhonebookRefusesANameAndKeepsService) {
  TmsRas& ras = Make(Book({}));
  ErrorBoxProbe probe;
  ras.SetService("Office");
  EXPECT_TRUE(Shows(probe.Finish(), kNoRas));
  EXPECT_EQ(ras.Service(), "");
}

TEST_F(RasTest, ServiceCannotChangeWhileConnected) {
  scripted_ras::Script s = Book({"Office", "Home"});
  // The script lists a live connection for Office, so the component counts as connected when the
  // setter is called below.
  s.connections = {{0x77, "Office", "10.1.1.1"}};
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  ras.Connect();
  ASSERT_TRUE(ras.Connected());
  {
    // The inner scope ends this probe before the next one starts, so each set attempt is judged by
    // its own boxes.
    ErrorBoxProbe probe;
    ras.SetService("Home");
    EXPECT_TRUE(Shows(probe.Finish(), kTooLate));
    EXPECT_EQ(ras.Service(), "Office");
  }
  // The empty value is taken without any test, even now.
  ErrorBoxProbe probe;
  ras.SetService("");
  EXPECT_EQ(probe.Finish(), "");
  EXPECT_EQ(ras.Service(), "");
}

TEST_F(RasTest, TheNameIsLookedUpInAFreshEnumeration) {
  scripted_ras::Script s = Book({"Office"});
  TmsRas& ras = Make(s);
  // The phonebook changes after construction: the setter sees the new one.
  s.entries = {"Office", "Later"};
  // Only the script is replaced and the component stays the same, so a list kept from construction
  // could not contain "Later".
  session_.Configure(s);
  ErrorBoxProbe probe;
  ras.SetService("Later");
  EXPECT_EQ(probe.Finish(), "");
  EXPECT_EQ(ras.Service(), "Later");
  EXPECT_EQ(ras.Entries(), (TStringList{"Office", "Later"}));
}

}  // namespace
}  // namespace ras_test
