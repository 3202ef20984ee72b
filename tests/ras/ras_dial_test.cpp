// TmsRas against the scripted dial-up service: adopting, dialing, failures,
// time-out, cancel and hang-up.
#include <gtest/gtest.h>

#include "ras_fixture.h"
#include "standard_dialog.h"
#include "support/expect_raised.h"

namespace ras_test {
namespace {

using scripted_ras::Connection;
using scripted_ras::DialStep;
using scripted_ras::FullDial;
using scripted_ras::Script;

constexpr std::uint32_t kDialed = 0x5001;

TEST_F(RasTest, ConstructionEnumeratesThePhonebookWithTheDocumentedBuffer) {
  TmsRas& ras = Make(Book({"Office", "Home"}));
  EXPECT_EQ(ras.Entries(), (TStringList{"Office", "Home"}));
  EXPECT_EQ(ras.ConnHandle(), 0xFFFFFFFFu);
  EXPECT_FALSE(ras.Connected());
  EXPECT_FALSE(ras.OwnsConnection());
  EXPECT_TRUE(ras.ForceService);
  EXPECT_TRUE(ras.RemovePassword);
  EXPECT_FALSE(ras.MinimizeAtConnect);
  EXPECT_EQ(ras.TimeOut(), 120);
  EXPECT_NE(ras.RasLibrary(), 0u);
  EXPECT_EQ(ras.DialEventMessage(), plat::RegisterWindowMessage("RASDIALEVENT"));
  auto rec = Report();
  // The phonebook buffer has room for 25 records of 264 bytes: 25 * 264 = 6600.
  EXPECT_EQ(rec.enum_entries_size, 6600u);
  EXPECT_EQ(rec.enum_entries_rec_size, 264u);
}

TEST_F(RasTest, AConnectionOfTheServiceThatIsUpIsAdoptedAndLeftUp) {
  Script s = Book({"Office", "Home"});
  s.connections = {{0x70, "Home", "10.9.9.9"}, {0x77, "Office", "10.1.1.1"}};
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  ras.Connect();
  EXPECT_TRUE(ras.Connected());
  EXPECT_FALSE(ras.OwnsConnection());
  EXPECT_EQ(ras.ConnHandle(), 0x77u);
  // For an adopted connection Disconnect clears the connected state and sets Canceled, but it
  // neither hangs up nor fires the disconnect event. Both scripted connections are still there
  // afterwards.
  ras.Disconnect();
  EXPECT_FALSE(ras.Connected());
  EXPECT_TRUE(ras.Canceled());
  auto rec = Report();
  EXPECT_EQ(rec.Count("RasDialA"), 0);
  EXPECT_EQ(rec.Count("RasHangUpA"), 0);
  EXPECT_EQ(rec.connections.size(), 2u);
  EXPECT_EQ(disconnects_, 0);
  // Room for ten records of 412 bytes: 10 * 412 = 4120.
  EXPECT_EQ(rec.enum_conns_size, 4120u);
  EXPECT_EQ(rec.enum_conns_rec_size, 412u);
}

TEST_F(RasTest, ForceServiceOffAdoptsTheFirstConnectionWithAnAddress) {
  Script s = Book({"Office"});
  // 0x31 has no address and is passed over, 0x32 is the first with one, and 0x33 is not asked any
  // more. That makes the two projection calls counted below.
  s.connections = {{0x31, "Other", ""}, {0x32, "Third", "192.168.0.5"}, {0x33, "Last", "1.2.3.4"}};
  TmsRas& ras = Make(s);
  ras.ForceService = false;
  ras.SetService("Office");
  ras.Connect();
  EXPECT_TRUE(ras.Connected());
  EXPECT_FALSE(ras.OwnsConnection());
  EXPECT_EQ(ras.ConnHandle(), 0x32u);
  auto rec = Report();
  EXPECT_EQ(rec.Count("RasDialA"), 0);
  EXPECT_EQ(rec.Count("RasGetProjectionInfoA"), 2);
  EXPECT_EQ(rec.projection_number, 0x8021u);
  EXPECT_EQ(rec.projection_rec_size, 24u);
}

TEST_F(RasTest, ForceServiceOnIgnoresOtherEntriesAndDials) {
  Script s = Book({"Office"});
  s.connections = {{0x32, "Third", "192.168.0.5"}};
  s.dial_steps = FullDial();
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  ras.Connect();
  EXPECT_TRUE(ras.OwnsConnection());
  EXPECT_EQ(ras.ConnHandle(), kDialed);
  auto rec = Report();
  EXPECT_EQ(rec.Count("RasGetProjectionInfoA"), 0);
  EXPECT_EQ(rec.Count("RasDialA"), 1);
}

TEST_F(RasTest, AFullDialReportsEveryStepAndIsHungUpByDisconnect) {
  Script s = Book({"Office"});
  s.dial_steps = FullDial();
  TmsRas& ras = Make(s);
  ras.Password = "secret";
  ras.SetService("Office");
  std::vector<bool> connected_seen;
  // The fixture's handler is kept and called from the new one, so statuses_ still fills while the
  // connected state is sampled.
  auto record = ras.OnStatusChange;
  ras.OnStatusChange = [&](void* sender, std::string text) {
    connected_seen.push_back(ras.Connected());
    record(sender, text);
  };
  ras.Connect();

  EXPECT_EQ(statuses_, (std::vector<std::string>{"Initializing...", "Dialing...",
                                                 "Verifying user name and password",
                                                 scripted_ras::kScriptedString131,
                                                 "Successfully connected"}));
  // The handler runs before the state changes: even the last one saw "not connected".
  EXPECT_EQ(connected_seen, std::vector<bool>(5, false));
  EXPECT_TRUE(ras.Connected());
  EXPECT_TRUE(ras.OwnsConnection());
  EXPECT_EQ(ras.ConnHandle(), kDialed);
  EXPECT_EQ(ras.LastError(), 0u);

  auto rec = Report();
  EXPECT_EQ(rec.dial_entry, "Office");
  // For RasDialA this notifier type means a window handle: the steps arrive as window messages, so
  // messages must be dispatched while Connect waits.
  EXPECT_EQ(rec.dial_notifier_kind, 0xFFFFFFFFu);
  EXPECT_EQ(rec.dial_params_size, 1052u);
  EXPECT_TRUE(rec.set_params_called);
  EXPECT_EQ(rec.set_params_remove, -1);  // true as all bits set
  EXPECT_EQ(rec.set_params_password, "secret");
  EXPECT_EQ(rec.dial_password, "secret");

  ras.Disconnect();
  rec = Report();
  EXPECT_EQ(rec.hangups, std::vector<std::uint32_t>{kDialed});
  EXPECT_EQ(disconnects_, 1);
  EXPECT_FALSE(ras.Connected());
  EXPECT_EQ(ras.ConnHandle(), 0xFFFFFFFFu);

  // A second Disconnect hangs up "no connection" and fires the event again.
  ras.Disconnect();
  rec = Report();
  EXPECT_EQ(rec.hangups, (std::vector<std::uint32_t>{kDialed, 0xFFFFFFFFu}));
  EXPECT_EQ(disconnects_, 2);
}

struct PasswordCase {
  // True when the entry already has a password. Then RasSetEntryDialParamsA is not called, and the
  // dial uses "stored" instead of the Password property.
  bool stored;
  bool remove;
  bool expect_set_params;
  // The remove flag as the library gets it: -1 is true with all bits set, 0 is false. It is
  // compared only in rows that expect the write, so the 0 in the two stored rows is never looked
  // at.
  std::int32_t expect_flag;
  const char* expect_dial_password;
};

class RasPasswordTest : public RasTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(RasPasswordTest, ThePasswordIsWrittenOnlyWhenTheEntryHasNone) {
  const PasswordCase& c = GetParam();
  Script s = Book({"Office"});
  s.dial_steps = FullDial();
  s.stored_password = c.stored;
  TmsRas& ras = Make(s);
  ras.Password = "given";
  ras.RemovePassword = c.remove;
  ras.SetService("Office");
  ras.Connect();
  auto rec = Report();
  EXPECT_EQ(rec.set_params_called, c.expect_set_params);
  if (c.expect_set_params) {
    EXPECT_EQ(rec.set_params_remove, c.expect_flag);
  }
  EXPECT_EQ(rec.dial_password, c.expect_dial_password);
}

INSTANTIATE_TEST_SUITE_P(Cases, RasPasswordTest,
                         ::testing::Values(PasswordCase{false, true, true, -1, "given"},
                                           PasswordCase{false, false, true, 0, "given"},
                                           PasswordCase{true, true, false, 0, "stored"},
                                           PasswordCase{true, false, false, 0, "stored"}));

TEST_F(RasTest, ABusyLineIsHungUpAndCarriesTheServiceText) {
  Script s = Book({"Office"});
  // A step is a state and an error code. The third carries state 2 together with 676, so
  // "Dialing..." is reported a second time before the error ends the dial.
  s.dial_steps = {{0, 0}, {2, 0}, {2, msras::ERROR_LINE_BUSY}};
  s.error_texts = {{676, "The line is busy."}};
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  qftest::ExpectRaised<EmsRASError>(
      [&] { ras.Connect(); },
      [&](const EmsRASError& e) {
        EXPECT_EQ(e.ErrorCode, 676);
        EXPECT_EQ(e.Message, "The line is busy.");
      });
  EXPECT_EQ(ras.LastError(), 676u);
  EXPECT_FALSE(ras.Connected());
  EXPECT_EQ(ras.ConnHandle(), 0xFFFFFFFFu);
  // Connect has hung up and fired the event before the exception reaches the caller, so a reported
  // dial error needs no Disconnect afterwards.
  EXPECT_EQ(disconnects_, 1);
  EXPECT_EQ(Report().hangups, std::vector<std::uint32_t>{kDialed});
  EXPECT_EQ(statuses_, (std::vector<std::string>{"Initializing...", "Dialing...", "Dialing..."}));
}

TEST_F(RasTest, AnErrorCodeWithoutServiceTextGetsTheNumberedText) {
  Script s = Book({"Office"});
  s.dial_steps = {{0, 0}, {2, 999}};
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  qftest::ExpectRaised<EmsRASError>(
      [&] { ras.Connect(); },
      [&](const EmsRASError& e) {
        EXPECT_EQ(e.ErrorCode, 999);
        EXPECT_EQ(e.Message, "RAS error no 999");
      });
}

TEST_F(RasTest, ADialThatCannotStartIsHungUpAndRaised) {
  Script s = Book({"Office"});
  // Here RasDialA itself returns the error instead of reporting it in a step. The call can fail
  // and still have handed out a handle, so that handle must be hung up too.
  s.results = {{"RasDialA", 633}};
  s.error_texts = {{633, "The port is already in use."}};
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  qftest::ExpectRaised<EmsRASError>(
      [&] { ras.Connect(); },
      [&](const EmsRASError& e) {
        EXPECT_EQ(e.ErrorCode, 633);
        EXPECT_EQ(e.Message, "The port is already in use.");
      });
  EXPECT_EQ(Report().hangups, std::vector<std::uint32_t>{kDialed});
  EXPECT_EQ(disconnects_, 1);
  EXPECT_FALSE(ras.Connected());
}

TEST_F(RasTest, RefusedDialParametersEndConnectBeforeDialing) {
  // The two parameter calls fail in turn with 623. Either failure must raise, stay in LastError
  // and stop Connect before RasDialA.
  for (const char* fn : {"RasGetEntryDialParamsA", "RasSetEntryDialParamsA"}) {
    SCOPED_TRACE(fn);
    Script s = Book({"Office"});
    s.results = {{fn, 623}};
    TmsRas& ras = Make(s);
    ras.SetService("Office");
    qftest::ExpectRaised<EmsRASError>(
        [&] { ras.Connect(); },
        [&](const EmsRASError& e) {
          EXPECT_EQ(e.ErrorCode, 623);
        });
    EXPECT_EQ(ras.LastError(), 623u);
    EXPECT_EQ(Report().Count("RasDialA"), 0);
  }
}

TEST_F(RasTest, ALineThatDoesNotAnswerTimesOutAndStaysDialedUntilDisconnect) {
  Script s = Book({"Office"});
  s.dial_steps = {{0, 0}, {2, 0}};  // never connects
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  ras.SetTimeOut(1);
  qftest::ExpectRaised<EmsRASError>(
      [&] { ras.Connect(); },
      [&](const EmsRASError& e) {
        EXPECT_EQ(e.ErrorCode, 0);
        EXPECT_EQ(e.Message, "Operation timed out");
      });
  EXPECT_TRUE(ras.TimeCounter().TimedOut);
  // Unlike a dial error, a time-out hangs up nothing: the component still owns the handle and no
  // event has fired. A caller that catches the exception has to call Disconnect to free the line.
  EXPECT_TRUE(ras.OwnsConnection());
  EXPECT_EQ(ras.ConnHandle(), kDialed);
  EXPECT_EQ(Report().Count("RasHangUpA"), 0);
  EXPECT_EQ(disconnects_, 0);

  ras.Disconnect();
  EXPECT_EQ(Report().hangups, std::vector<std::uint32_t>{kDialed});
  EXPECT_EQ(disconnects_, 1);
}

TEST_F(RasTest, DisconnectDuringTheWaitCancelsTheDial) {
  Script s = Book({"Office"});
  s.dial_steps = FullDial();
  s.step_ms = 50;
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  auto record = ras.OnStatusChange;
  ras.OnStatusChange = [&](void* sender, std::string text) {
    record(sender, text);
    // Disconnect runs inside the handler, nested in the waiting Connect. It hangs up and sets
    // Canceled, and Connect then raises. The single hang-up and event checked below show that
    // raising does not repeat them.
    if (text == "Dialing...") ras.Disconnect();
  };
  qftest::ExpectRaised<EmsRASError>(
      [&] { ras.Connect(); },
      [&](const EmsRASError& e) {
        EXPECT_EQ(e.ErrorCode, 0);
        EXPECT_EQ(e.Message, "Operation has been canceled");
      });
  EXPECT_TRUE(ras.Canceled());
  EXPECT_FALSE(ras.Connected());
  EXPECT_EQ(Report().hangups, std::vector<std::uint32_t>{kDialed});
  EXPECT_EQ(disconnects_, 1);
  // A full dial reports five steps and two were seen, so three more, 50 apart, would show up
  // within these 300 if the hang-up had not stopped them.
  Pump(300);  // the hung-up dial reports nothing more
  EXPECT_EQ(statuses_, (std::vector<std::string>{"Initializing...", "Dialing..."}));
}

TEST_F(RasTest, AnErrorAfterTheConnectionIsUpReachesTheDispatchingCode) {
  Script s = Book({"Office"});
  s.dial_steps = FullDial();
  s.dial_steps.push_back({msras::RASCS_Disconnected, 629});
  s.error_texts = {{629, "The port was disconnected by the remote machine."}};
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  ras.Connect();
  ASSERT_TRUE(ras.Connected());
  bool raised = false;
  std::uint64_t end = plat::TickCount64() + 3000;
  while (!raised && plat::TickCount64() < end) {
    // Connect has already returned when the added step arrives, so the exception comes out of
    // message dispatching. A program whose message loop does not catch EmsRASError would meet it
    // there.
    try {
      plat::ProcessMessages();
      plat::WaitForWork(50);
    } catch (const EmsRASError& e) {
      raised = true;
      EXPECT_EQ(e.ErrorCode, 629);
      EXPECT_EQ(e.Message, "The port was disconnected by the remote machine.");
    }
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(ras.LastError(), 629u);
}

TEST_F(RasTest, AnEmptyServiceConnectsWithoutDialingAndIsNeverHungUp) {
  Script s = Book({"Office"});
  s.dial_steps = FullDial();
  TmsRas& ras = Make(s);
  // Without SetService the name is empty, and Connect just sets the connected state. The component
  // owns nothing, so Disconnect has nothing to hang up, although the script has a full dial ready.
  ras.Connect();
  EXPECT_TRUE(ras.Connected());
  EXPECT_FALSE(ras.OwnsConnection());
  ras.Disconnect();
  auto rec = Report();
  EXPECT_EQ(rec.Count("RasDialA"), 0);
  EXPECT_EQ(rec.Count("RasHangUpA"), 0);
  EXPECT_EQ(disconnects_, 0);
}

TEST_F(RasTest, MoreThanTenConnectionsRaiseTheBufferTooSmallCode) {
  // Ten records just fit, but 11 * 412 = 4532 is more than the 4120 bytes offered.
  for (int n : {10, 11}) {
    SCOPED_TRACE(n);
    Script s = Book({"Office"});
    for (int i = 0; i < n; ++i)
      s.connections.push_back({static_cast<std::uint32_t>(0x100 + i), "Other" + std::to_string(i), ""});
    // The match comes last, so with ten connections the whole list must be searched to reach 0x100
    // + 9 = 0x109.
    s.connections.back().entry = "Office";
    s.error_texts = {{603, "The buffer is too small."}};
    TmsRas& ras = Make(s);
    ras.SetService("Office");
    if (n == 10) {
      ras.Connect();
      EXPECT_EQ(ras.ConnHandle(), 0x109u);
      EXPECT_FALSE(ras.OwnsConnection());
    } else {
      // A failed enumeration does not count as "nothing to adopt": Connect raises and does not go
      // on to dial.
      qftest::ExpectRaised<EmsRASError>(
          [&] { ras.Connect(); },
          [&](const EmsRASError& e) {
            EXPECT_EQ(e.ErrorCode, 603);
            EXPECT_EQ(e.Message, "The buffer is too small.");
          });
      EXPECT_FALSE(ras.Connected());
      EXPECT_EQ(Report().Count("RasDialA"), 0);
    }
  }
}

TEST_F(RasTest, MoreThanTwentyFiveEntriesGiveAnEmptyList) {
  // 26 * 264 = 6864 bytes no longer fit into the 6600 offered. Unlike the connection search,
  // EnumServices does not raise: it returns an empty list and leaves 603 in LastError.
  for (int n : {25, 26}) {
    SCOPED_TRACE(n);
    Script s;
    for (int i = 0; i < n; ++i) s.entries.push_back("Entry " + std::to_string(i));
    TmsRas& ras = Make(s);
    if (n == 25) {
      ASSERT_EQ(ras.EnumServices().size(), 25u);
      EXPECT_EQ(ras.Entries().back(), "Entry 24");
      EXPECT_EQ(ras.LastError(), 0u);
    } else {
      EXPECT_TRUE(ras.EnumServices().empty());
      EXPECT_EQ(ras.LastError(), 603u);
    }
  }
}

TEST_F(RasTest, StateTextsComeFromTheLibraryOrTheBuiltInTable) {
  TmsRas& ras = Make(Book({"Office"}));
  // The library's string comes first, as state 14 shows, then the built-in table. A state found in
  // neither, like 8193, gives an empty text and no error.
  struct Case {
    std::uint32_t state;
    std::string text;
  } cases[] = {
      {0, "Initializing..."},
      {1, ""},  // not in the table, and the library has no string 0
      {2, "Dialing..."},
      {3, "Dialing..."},
      {4, "Dialing..."},
      {5, "Verifying user name and password"},
      {19, "Verifying user name and password"},
      {14, scripted_ras::kScriptedString131},  // the library's own text wins
      {21, "Logging on to Network"},
      {8192, "Successfully connected"},
      {8193, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ras.StatusText(c.state), c.text) << c.state;
}

TEST_F(RasTest, OnlyTheLow16BitsChooseTheTextButConnectedNeedsAll32) {
  Script s = Book({"Office"});
  // RASCS_Connected is 8192, or 0x2000, so the step sends 0x12000. Its low 16 bits pick
  // "Successfully connected", but the whole value differs from RASCS_Connected, so Connect waits
  // on until the time-out raises.
  s.dial_steps = {{0x10000u | msras::RASCS_Connected, 0}};
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  ras.SetTimeOut(1);
  EXPECT_THROW(ras.Connect(), EmsRASError);
  EXPECT_EQ(statuses_, std::vector<std::string>{"Successfully connected"});
  EXPECT_FALSE(ras.Connected());
}

TEST_F(RasTest, APasswordLongerThanTheRecordIsRefusedBeforeDialing) {
  Script s = Book({"Office"});
  s.dial_steps = FullDial();
  TmsRas& ras = Make(s);
  ras.SetService("Office");
  // One character more than the record takes. The check comes before RasGetEntryDialParamsA, so no
  // parameters are read and no dial starts, and the message names the property.
  ras.Password = std::string(257, 'p');
  qftest::ExpectRaised<EmsRASError>(
      [&] { ras.Connect(); },
      [&](const EmsRASError& e) {
        EXPECT_EQ(e.ErrorCode, 0);
        EXPECT_NE(e.Message.find("Password"), std::string::npos) << e.Message;
      });
  auto rec = Report();
  EXPECT_EQ(rec.Count("RasGetEntryDialParamsA"), 0);
  EXPECT_EQ(rec.Count("RasDialA"), 0);
  EXPECT_FALSE(ras.Connected());
  EXPECT_FALSE(ras.OwnsConnection());

  // 256 characters fit exactly.
  ras.Password = std::string(256, 'q');
  ras.Connect();
  rec = Report();
  EXPECT_EQ(rec.dial_password, std::string(256, 'q'));
  EXPECT_TRUE(ras.Connected());
}

}  // namespace
}  // namespace ras_test

namespace ras_test {
namespace {

TEST_F(RasTest, MinimizeAtConnectMinimisesTheDialDialogAfterADial) {
  StandardDialog dialog;
  // The result decides whether Minimized can be checked at all; on Windows a dialog that does not
  // open ends the test.
  const bool have_dialog = dialog.Open();
#if defined(_WIN32)
  ASSERT_TRUE(have_dialog);
#endif
  scripted_ras::Script s = Book({"Office"});
  s.dial_steps = scripted_ras::FullDial();
  TmsRas& ras = Make(s);
  ras.MinimizeAtConnect = true;
  ras.SetService("Office");
  ras.Connect();
  EXPECT_TRUE(ras.Connected());
  if (have_dialog) {
    EXPECT_TRUE(dialog.Minimized());
  }
}

TEST_F(RasTest, AnAdoptedConnectionIsNotMinimised) {
  StandardDialog dialog;
  const bool have_dialog = dialog.Open();
#if defined(_WIN32)
  ASSERT_TRUE(have_dialog);
#endif
  scripted_ras::Script s = Book({"Office"});
  // The service is already up, so it is adopted and nothing is dialed. The dialog must stay as it
  // is although MinimizeAtConnect is set and Connected becomes true: minimising depends on the
  // dial, not on the connected state.
  s.connections = {{0x77, "Office", "10.1.1.1"}};
  TmsRas& ras = Make(s);
  ras.MinimizeAtConnect = true;
  ras.SetService("Office");
  ras.Connect();
  EXPECT_TRUE(ras.Connected());
  if (have_dialog) {
    EXPECT_FALSE(dialog.Minimized());
  }
}

}  // namespace
}  // namespace ras_test
