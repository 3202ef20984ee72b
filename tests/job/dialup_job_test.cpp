// Whole jobs with the dial-up settings: Connect, Disconnect and Service.
//
// Win32: the product QuorinFTP.dll beside this program, with the scripted
// rasapi32.dll beside it too (loaded instead of Wine's own), or -- in the
// program built with QF_DIALUP_WINE_OWN -- with Wine's own library.
// POSIX: RunFTP is linked into this program, so that the scripted service
// registered here is the one the job finds; without it there is no service.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library/LibraryMain.h"
#include "net/WinsockStartup.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "support/whole_job.h"
#if !defined(QF_DIALUP_WINE_OWN)
#include "support/scripted_ras.h"
#endif

namespace {

namespace fs = std::filesystem;
using jobtest::ReadFile;

constexpr const char* kDialFailed = "Errore: Impossibile avviare la connessione internet!";

class DialUpJob : public qftest::WholeJob {
 protected:
  static void SetUpTestSuite() {
#if !defined(_WIN32)
    // Linked into a program, the library's load-time start runs before the
    // program's static tables (the POSIX Winsock's export table) are built, so
    // the binding it made is unusable: make it again now that they exist.
    StopWinsock();
    StartWinsock();
    UseJobEntry(&RunFTP);
#endif
    WholeJob::SetUpTestSuite();
  }

#if !defined(_WIN32)
  // The library's stop would otherwise run from this program's exit, after the
  // program's statics that it still uses are gone.
  static void TearDownTestSuite() { qf::LibraryStop(); }
#endif

  void SetUp() override {
    WholeJob::SetUp();
    peer_.files["news.txt"] = "fresh news";
    peer_.listing = qftest::FileLine("news.txt", 10);
  }

  // A download job against the peer with the given dial-up keys.
  int DialJob(const std::string& dial_keys) {
    const int code = Run(PlainIni("DL", dial_keys));
    plat::ProcessMessages();  // lets the released window go
    return code;
  }

  bool Transferred() { return ReadFile(local_ / "news.txt") == "fresh news"; }

  bool Logged(const std::string& text) {
    const std::string log = ReadFile(log_path_);
    return log.find(text) != std::string::npos;
  }
};

#if defined(QF_DIALUP_WINE_OWN) || !defined(_WIN32)
// Wine's own library has an empty phonebook; POSIX has no service at all.
TEST_F(DialUpJob, ConnectWithoutAnyDialUpServiceReturnsTwoAndStillTransfers) {
  EXPECT_EQ(DialJob("Connect=1\r\nDisconnect=1\r\n"), 2);
  EXPECT_TRUE(Transferred());
  EXPECT_TRUE(Logged(kDialFailed));
  EXPECT_TRUE(Logged("Disconnessione in corso ..."));
}
#endif

#if !defined(QF_DIALUP_WINE_OWN)

using scripted_ras::Script;

class ScriptedDialUpJob : public DialUpJob {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ras_.ok()) << "the scripted rasapi32.dll is not in place";
    DialUpJob::SetUp();
  }
  scripted_ras::Session ras_;
};

TEST_F(ScriptedDialUpJob, AnEmptyPhonebookFailsTheDialAndTheJobGoesOn) {
  ras_.Configure(Script{});
  EXPECT_EQ(DialJob("Connect=1\r\n"), 2);
  EXPECT_TRUE(Transferred());
  EXPECT_TRUE(Logged(kDialFailed));
  EXPECT_EQ(ras_.Report().Count("RasDialA"), 0);
}

TEST_F(ScriptedDialUpJob, ASuccessfulDialReturnsZeroAndDisconnectHangsItUp) {
  Script s;
  s.entries = {"Office", "Home"};
  s.dial_steps = scripted_ras::FullDial();
  ras_.Configure(s);
  EXPECT_EQ(DialJob("Connect=1\r\nDisconnect=1\r\nService=1\r\n"), 0);
  EXPECT_TRUE(Transferred());
  EXPECT_FALSE(Logged(kDialFailed));
  scripted_ras::Record rec = ras_.Report();
  EXPECT_EQ(rec.dial_entry, "Home");
  EXPECT_EQ(rec.hangups, std::vector<std::uint32_t>{s.dial_handle});
  EXPECT_TRUE(rec.connections.empty());
  // The line was up while the job talked to the server: dialed before the login.
  const auto dial = std::find(rec.calls.begin(), rec.calls.end(), "RasDialA");
  const auto hang = std::find(rec.calls.begin(), rec.calls.end(), "RasHangUpA");
  EXPECT_LT(dial, hang);
}

TEST_F(ScriptedDialUpJob, WithoutDisconnectTheDialedLineStaysUp) {
  Script s;
  s.entries = {"Office"};
  s.dial_steps = scripted_ras::FullDial();
  ras_.Configure(s);
  EXPECT_EQ(DialJob("Connect=1\r\n"), 0);
  scripted_ras::Record rec = ras_.Report();
  EXPECT_EQ(rec.Count("RasHangUpA"), 0);
  ASSERT_EQ(rec.connections.size(), 1u);
  EXPECT_EQ(rec.connections[0].entry, "Office");
}

TEST_F(ScriptedDialUpJob, DisconnectWithoutConnectFindsNothingToHangUp) {
  Script s;
  s.entries = {"Office"};
  s.connections = {{0x77, "Office", "10.1.1.1"}};  // someone else's line
  ras_.Configure(s);
  EXPECT_EQ(DialJob("Disconnect=1\r\n"), 0);
  EXPECT_TRUE(Transferred());
  scripted_ras::Record rec = ras_.Report();
  EXPECT_EQ(rec.Count("RasDialA"), 0);
  EXPECT_EQ(rec.Count("RasHangUpA"), 0);
  EXPECT_EQ(rec.connections.size(), 1u);
}

TEST_F(ScriptedDialUpJob, AnEntryThatIsAlreadyUpIsUsedAndLeftUp) {
  Script s;
  s.entries = {"Office"};
  s.connections = {{0x77, "Office", "10.1.1.1"}};
  ras_.Configure(s);
  EXPECT_EQ(DialJob("Connect=1\r\nDisconnect=1\r\n"), 0);
  scripted_ras::Record rec = ras_.Report();
  EXPECT_EQ(rec.Count("RasDialA"), 0);
  EXPECT_EQ(rec.Count("RasHangUpA"), 0);
}

TEST_F(ScriptedDialUpJob, ABusyLineGivesTwoAndTheTransferStillHappens) {
  Script s;
  s.entries = {"Office"};
  s.dial_steps = {{0, 0}, {2, 676}};
  ras_.Configure(s);
  EXPECT_EQ(DialJob("Connect=1\r\nDisconnect=1\r\n"), 2);
  EXPECT_TRUE(Transferred());
  EXPECT_TRUE(Logged(kDialFailed));
  // Hung up once by the failed dial, once more by the job's Disconnect.
  EXPECT_EQ(ras_.Report().hangups, (std::vector<std::uint32_t>{s.dial_handle, 0xFFFFFFFFu}));
}

TEST_F(ScriptedDialUpJob, AServicePositionOutsideThePhonebookFailsTheDial) {
  Script s;
  s.entries = {"Office"};
  s.dial_steps = scripted_ras::FullDial();
  ras_.Configure(s);
  for (const char* pos : {"1", "-1"}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(DialJob(std::string("Connect=1\r\nService=") + pos + "\r\n"), 2);
    EXPECT_EQ(ras_.Report().Count("RasDialA"), 0);
  }
}

// With a trace, a failed dial leaves its cause: the service's error with its class,
// or the position that the phonebook does not have.
TEST_F(ScriptedDialUpJob, TheTraceNamesWhyTheDialFailed) {
  Script s;
  s.entries = {"Office"};
  s.dial_steps = {{0, 0}, {2, 676}};
  ras_.Configure(s);
  const std::string trace = (root_.path() / "dial.trc").string();
  EXPECT_EQ(DialJob("Connect=1\r\nTrace=" + trace + "\r\n"), 2);
  EXPECT_NE(ReadFile(trace).find(" ! DialUp: EmsRASError: "), std::string::npos) << ReadFile(trace);
  EXPECT_EQ(DialJob("Connect=1\r\nService=1\r\nTrace=" + trace + "\r\n"), 2);
  EXPECT_NE(ReadFile(trace).find(" # DialUp: no dial-up entry at position 1 (1 entries)"),
            std::string::npos)
      << ReadFile(trace);
}

#endif  // !QF_DIALUP_WINE_OWN

}  // namespace
