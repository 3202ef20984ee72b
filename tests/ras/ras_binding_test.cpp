// The binding to the service library: error texts, and what the component does
// when the library or single functions are missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "error_box_probe.h"
#include "platform/modules.h"
#include "ras/msRasCmp.h"
#include "support/scripted_ras.h"

namespace ras_test {
namespace {

using msras::DWORD;

// A hand-made service library with only some of the functions, registered
// under the library's name for the test's duration.
struct Partial {
  static int dials;
  static int hangups;
  static DWORD QF_STDCALL EnumEntries(const char*, const char*, msras::RASENTRYNAMEA* buf, DWORD*,
                                      DWORD* count) {
    std::snprintf(buf[0].szEntryName, sizeof buf[0].szEntryName, "%s", "Office");
    *count = 1;
    return 0;
  }
  static DWORD QF_STDCALL EnumConnections(msras::RASCONNA* buf, DWORD*, DWORD* count) {
    buf[0].hrasconn = 0x44;
    std::snprintf(buf[0].szEntryName, sizeof buf[0].szEntryName, "%s", "Elsewhere");
    *count = 1;
    return 0;
  }
  static DWORD QF_STDCALL GetParams(const char*, msras::RASDIALPARAMSA*, msras::BOOL* retrieved) {
    *retrieved = 1;
    return 0;
  }
  static DWORD QF_STDCALL SetParams(const char*, msras::RASDIALPARAMSA*, msras::BOOL) {
    return 0;
  }
  static DWORD QF_STDCALL Dial(void*, const char*, msras::RASDIALPARAMSA*, DWORD, void*,
                               msras::HRASCONN* conn) {
    ++dials;
    *conn = 0x99;
    return 0;
  }
  static DWORD QF_STDCALL HangUp(msras::HRASCONN) {
    ++hangups;
    return 0;
  }

  explicit Partial(const std::set<std::string>& present) {
    const std::pair<const char*, void*> all[] = {
        {"RasEnumEntriesA", reinterpret_cast<void*>(&EnumEntries)},
        {"RasEnumConnectionsA", reinterpret_cast<void*>(&EnumConnections)},
        {"RasGetEntryDialParamsA", reinterpret_cast<void*>(&GetParams)},
        {"RasDialA", reinterpret_cast<void*>(&Dial)},
        {"RasHangUpA", reinterpret_cast<void*>(&HangUp)},
    };
    for (const auto& f : all)
      if (present.count(f.first)) exports.functions[f.first] = f.second;
    dials = hangups = 0;
    plat::RegisterModule("rasapi32.dll", &exports);
  }
  ~Partial() { plat::RegisterModule("rasapi32.dll", nullptr); }

  plat::ModuleExports exports;
};
int Partial::dials = 0;
int Partial::hangups = 0;

TEST(RasErrorTest, ATextErrorHasCodeZero) {
  EmsRASError e("Operation timed out");
  EXPECT_EQ(e.ErrorCode, 0);
  EXPECT_EQ(e.Message, "Operation timed out");
  EXPECT_STREQ(e.what(), "Operation timed out");
  EXPECT_STREQ(e.ClassName(), "EmsRASError");
}

TEST(RasErrorTest, CodesGetTheLibraryTextOrTheNumberedForm) {
  scripted_ras::Session session;
  ASSERT_TRUE(session.ok());
  scripted_ras::Script s;
  s.error_texts = {{676, "The line is busy."}, {1, std::string(300, 'x')}};
  session.Configure(s);
  EXPECT_EQ(EmsRASError(676u).Message, "The line is busy.");
  EXPECT_EQ(EmsRASError(676u).ErrorCode, 676);
  EXPECT_EQ(EmsRASError(12345u).Message, "RAS error no 12345");
  // The library's text fills at most the 256-character buffer.
  EXPECT_EQ(EmsRASError(1u).Message, std::string(255, 'x'));
}

TEST(RasErrorTest, WithoutTheTextFunctionTheMessageIsEmpty) {
  Partial lib({"RasEnumEntriesA"});
  EmsRASError e(676u);
  EXPECT_EQ(e.Message, "");
  EXPECT_EQ(e.ErrorCode, 676);
}

TEST(RasBindingTest, WithoutTheDialFunctionsConnectReturnsQuietly) {
  Partial lib({"RasEnumEntriesA", "RasEnumConnectionsA", "RasHangUpA"});
  TmsRas ras(nullptr);
  ASSERT_EQ(ras.Entries(), TStringList{"Office"});
  ras.SetService("Office");
  ras.Connect();  // no adoptable connection, no way to dial
  EXPECT_FALSE(ras.Connected());
  EXPECT_FALSE(ras.OwnsConnection());
  EXPECT_EQ(Partial::dials, 0);
}

TEST(RasBindingTest, WithoutOneDialFunctionNothingIsDialed) {
  Partial lib({"RasEnumEntriesA", "RasGetEntryDialParamsA", "RasDialA", "RasHangUpA"});
  TmsRas ras(nullptr);
  ras.SetService("Office");
  ras.Connect();  // RasSetEntryDialParamsA is missing
  EXPECT_EQ(Partial::dials, 0);
  EXPECT_FALSE(ras.Connected());
}

TEST(RasBindingTest, WithoutRasHangUpAHangUpLeavesTheStateAlone) {
  Partial lib({"RasEnumEntriesA"});
  TmsRas ras(nullptr);
  ras.Connect();  // empty Service: counted as connected
  ASSERT_TRUE(ras.Connected());
  ras.HangUp();
  EXPECT_TRUE(ras.Connected());
}

TEST(RasBindingTest, EachFunctionIsLookedUpWhenItIsUsed) {
  Partial lib({"RasEnumEntriesA", "RasEnumConnectionsA", "RasGetEntryDialParamsA", "RasDialA",
               "RasHangUpA"});
  TmsRas ras(nullptr);
  ras.SetService("Office");
  ras.Connect();  // RasSetEntryDialParamsA is missing now ...
  EXPECT_EQ(Partial::dials, 0);
  // ... and there once the library has it, without a new component.
  lib.exports.functions["RasSetEntryDialParamsA"] = reinterpret_cast<void*>(&Partial::SetParams);
  ras.SetTimeOut(1);
  EXPECT_THROW(ras.Connect(), EmsRASError);  // dialed; nothing ever answers
  EXPECT_EQ(Partial::dials, 1);
  lib.exports.functions.erase("RasHangUpA");
  ras.Disconnect();
  EXPECT_EQ(Partial::hangups, 0);
  EXPECT_EQ(ras.ConnHandle(), 0x99u);  // without the function the state stays
}

TEST(RasBindingTest, WithoutEnumConnectionsNothingIsAdopted) {
  Partial lib({"RasEnumEntriesA"});
  TmsRas ras(nullptr);
  ras.SetService("Office");
  EXPECT_FALSE(ras.FindConnection());
}

TEST(RasBindingTest, WithoutProjectionsOnlyTheServiceIsSearched) {
  Partial lib({"RasEnumEntriesA", "RasEnumConnectionsA"});
  TmsRas ras(nullptr);
  ras.ForceService = false;
  ras.SetService("Office");
  EXPECT_FALSE(ras.FindConnection());
  EXPECT_EQ(ras.ConnHandle(), TmsRas::kNoConnection);
}

#if !defined(_WIN32)
// On POSIX there is no dial-up service unless a test registers one.
TEST(RasBindingTest, WithoutTheLibraryTheComponentWorksEmptyHanded) {
  TmsRas ras(nullptr);
  EXPECT_EQ(ras.RasLibrary(), 0u);
  EXPECT_TRUE(ras.EnumServices().empty());
  {
    ErrorBoxProbe probe;
    ras.SetService("Office");
    EXPECT_NE(probe.Finish().find("TmsRas component was unable to detect\rRAS on your system."),
              std::string::npos);
  }
  EXPECT_EQ(ras.Service(), "");
  ras.Connect();  // empty Service: counted as connected, nothing dialed
  EXPECT_TRUE(ras.Connected());
  ras.Disconnect();  // no hang-up function: the state stays
  EXPECT_TRUE(ras.Connected());
  EXPECT_TRUE(ras.Canceled());
  EXPECT_EQ(ras.StatusText(0), "Initializing...");
  EXPECT_EQ(EmsRASError(676u).Message, "");
}
#endif

TEST(RasBindingTest, TheComponentBelongsToItsOwner) {
  scripted_ras::Session session;
  ASSERT_TRUE(session.ok());
  auto* owner = new TComponent(nullptr);
  auto* ras = new TmsRas(owner);
  EXPECT_EQ(ras->Owner(), owner);
  delete owner;  // frees the component with its window and counter
}

}  // namespace
}  // namespace ras_test
