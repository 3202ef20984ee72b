// The Winsock binding: error texts, the by-name look-up, start-up failures and
// host/address conversion. Scripted modules stand in for "wsock32.dll" where a
// failure of the library itself is needed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/Mswsock.h"
#include "net/WinsockErrorTexts.h"
#include "net_test_env.h"
#include "platform/modules.h"
#include "support/expect_raised.h"
#if !defined(_WIN32)
#include "platform/posix/wsock32.h"
#endif

namespace {

// Raises a code through the global msWinsock and hands back the exception's message, so that the
// table tests can compare plain texts. A code that raises nothing gives "(nothing raised)", which
// equals no expected text and so shows up as an ordinary failed comparison. An exception of
// another type is not caught here.
std::string RaisedText(int code) {
  try {
    msWinsock->RaiseError(code);
  } catch (const EWinsockError& e) {
    return e.Message;
  }
  return "(nothing raised)";
}

TEST(WinsockErrorTable, EveryEntryIsRaisedWithItsText) {
  // Pins the size of the table, because the loop below would also pass on a shortened one. Adding
  // or removing an entry means changing this number.
  ASSERT_EQ(kWinsockErrorTextCount, 52u);
  for (std::size_t i = 0; i < kWinsockErrorTextCount; ++i) {
    const auto& e = kWinsockErrorTexts[i];
    EXPECT_EQ(RaisedText(static_cast<int>(e.Code)), e.Text) << "code " << e.Code;
  }
}

TEST(WinsockErrorTable, TextsAndFallbacks) {
  // The bracketed number belongs to the table's text and can differ from the code: 10000 gives
  // "[0] No Error". A code without an entry gets the fallback text with its number. With the low
  // 16 bits kept, 65536 * 3 + 7 becomes 7 and -1 becomes 65535.
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {10061, "[10061] Connection refused"},
      {10000, "[0] No Error"},
      {10013, "[10013] Permission denied."},
      {10058, "[10058] Can't send after socket shutdown"},
      {10094, "[10094] Graceful shutdown in progress"},
      {11003, "[11003] Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
      {11004, "[11004] Valid name, no data record of requested type"},
      {0, "Winsock error no 0"},
      {10001, "Winsock error no 10001"},
      {10101, "Winsock error no 10101"},
      // Only the low 16 bits count, for the look-up and for the number.
      {65536 + 10061, "[10061] Connection refused"},
      {65536 * 3 + 7, "Winsock error no 7"},
      {-1, "Winsock error no 65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(RaisedText(c.code), c.text) << "code " << c.code;
}

TEST(WinsockBinding, StartedWithVersionOneOne) {
  ASSERT_NE(msWinsock, nullptr);
  EXPECT_TRUE(msWinsock->IsLoaded());
  EXPECT_EQ(msWinsock->WinsockVersion, 0x0101);
  // The real library's description is not known in advance, so only its limit is checked here; the
  // scripted record below checks the exact cut.
  EXPECT_LE(msWinsock->Description.size(), 255u);
  // The event sits in the low word and the error in the high word: 0x274D is 10061, 0x0010 the
  // event.
  EXPECT_EQ(TmsWinsock::GetSelectEvent(static_cast<std::int32_t>(0x274D0010)), 0x0010);
  EXPECT_EQ(TmsWinsock::GetSelectError(static_cast<std::int32_t>(0x274D0010)), 10061);
}

TEST(WinsockBinding, ResolveAndParseDottedAddresses) {
  EXPECT_EQ(msWinsock->ResolveHost("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(msWinsock->ParseAddress("127.0.0.1"), nettest::kLoopbackAddr);
  EXPECT_THROW(msWinsock->ParseAddress("not an address"), EWinsockError);
  // The swapped value holds on a little-endian host.
  EXPECT_EQ(msWinsock->htons(0x1234), 0x3412);
  // A name goes through gethostbyname and inet_ntoa (the hosts file knows it).
  EXPECT_EQ(msWinsock->ResolveHost("localhost"), "127.0.0.1");
}

TEST(WinsockBinding, TextsLongerThanTheLookupBufferAreRefused) {
  // 200 characters exceed the 127 that fit. ResolveHost reports this with the same text as an
  // unknown name, while ParseAddress below reports an invalid argument.
  const std::string longName(200, 'a');
  qftest::ExpectRaised<EWinsockError>(
      [&] { msWinsock->ResolveHost(longName); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "[11001] Host not found");
      });
  // The address itself is valid; 9 characters and 150 spaces make 159, so the length alone is the
  // reason for this error.
  qftest::ExpectRaised<EWinsockError>(
      [&] { msWinsock->ParseAddress("127.0.0.1" + std::string(150, ' ')); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "[10022] Invalid argument");
      });
  // 127 characters still fit.
  EXPECT_THROW(msWinsock->ParseAddress(std::string(127, '1')), EWinsockError);
}

// --- a scripted "wsock32.dll" ------------------------------------------------

int g_startupResult = 0;
int g_cleanups = 0;
int g_lookups = 0;
// What FakeLastError reports; FakeHostByName sets it when a look-up fails.
int g_lastError = 0;
std::uint32_t g_addrs[2] = {0x0100007Fu, 0x0200007Fu};
char* g_addrList[3] = {reinterpret_cast<char*>(&g_addrs[0]), reinterpret_cast<char*>(&g_addrs[1]),
                       nullptr};
// Address type 2 (AF_INET) with 4-byte addresses. The record and its null-terminated list are
// globals, so the pointer from FakeHostByName stays valid after the call.
ws::hostent g_host = {nullptr, nullptr, 2, 4, g_addrList};

// Fills the whole record even when g_startupResult makes the call fail, so a test sets that
// variable before it constructs a TmsWinsock.
int QF_STDCALL FakeStartup(std::uint16_t, ws::WSADATA* d) {
  std::memset(d, 0, sizeof *d);
  d->wVersion = 0x0101;
  d->wHighVersion = 0x0202;
  // Fills the description up to its terminator, which the memset above has left zero, so the text
  // is one character longer than the 255 that are kept.
  std::memset(d->szDescription, 'D', ws::WSADESCRIPTION_LEN);  // 256 characters
  std::strcpy(d->szSystemStatus, "Scripted");
  d->iMaxSockets = 7;
  d->iMaxUdpDg = 9;
  return g_startupResult;
}
// The comma operator counts the call and still returns 0 for success.
int QF_STDCALL FakeCleanup() { return ++g_cleanups, 0; }
int QF_STDCALL FakeLastError() { return g_lastError; }
// Knows a single dotted address, with its first byte lowest: 10 is 0x0A, hence 0x0302010A. Other
// texts give INADDR_NONE, which sends ResolveHost on to the name look-up.
std::uint32_t QF_STDCALL FakeInetAddr(const char* cp) {
  return std::strcmp(cp, "10.1.2.3") == 0 ? 0x0302010Au : ws::INADDR_NONE;
}
// Prints the bytes in memory order, which is network order. The static buffer is overwritten by
// the next call, as with the real inet_ntoa.
char* QF_STDCALL FakeNtoa(ws::in_addr a) {
  static char text[32];
  const auto* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}
ws::hostent* QF_STDCALL FakeHostByName(const char* name) {
  ++g_lookups;
  if (std::strcmp(name, "two.example") == 0) return &g_host;
  g_lastError = 11001;
  return nullptr;
}
// HtonsA and HtonsB return fixed marks instead of swapped bytes, so the result tells which of the
// two was called.
std::uint16_t QF_STDCALL HtonsA(std::uint16_t) { return 1; }
std::uint16_t QF_STDCALL HtonsB(std::uint16_t) { return 2; }

// Puts the fakes in place of "wsock32.dll" for one test. Each test constructs its own TmsWinsock
// in its body, after SetUp has registered them.
class ScriptedWinsock : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals outlive a test, so counts and errors left by the previous one are cleared first.
    g_startupResult = 0;
    g_cleanups = 0;
    g_lookups = 0;
    g_lastError = 0;
    auto& f = exports_.functions;
    f["WSAStartup"] = reinterpret_cast<void*>(&FakeStartup);
    f["WSACleanup"] = reinterpret_cast<void*>(&FakeCleanup);
    f["WSAGetLastError"] = reinterpret_cast<void*>(&FakeLastError);
    f["inet_addr"] = reinterpret_cast<void*>(&FakeInetAddr);
    f["inet_ntoa"] = reinterpret_cast<void*>(&FakeNtoa);
    f["gethostbyname"] = reinterpret_cast<void*>(&FakeHostByName);
    // socket and WSAAsyncSelect are left out of the table; MissingFunctionIsNamed relies on that.
    f["htons"] = reinterpret_cast<void*>(&HtonsA);
    plat::RegisterModule("wsock32.dll", &exports_);
  }
  // The registration holds a pointer to exports_, so it has to be replaced before the fixture is
  // destroyed.
  void TearDown() override {
#if defined(_WIN32)
    plat::RegisterModule("wsock32.dll", nullptr);  // the system's library again
#else
    plat::RegisterModule("wsock32.dll", &plat::posix::Wsock32Exports());
#endif
  }
  plat::ModuleExports exports_;
};

TEST_F(ScriptedWinsock, StartupCopiesTheRecord) {
  TmsWinsock w(0x0101);
  EXPECT_EQ(w.WinsockVersion, 0x0101);
  EXPECT_EQ(w.HighVersion, 0x0202);
  EXPECT_EQ(w.Description, std::string(255, 'D'));  // cut at 255
  EXPECT_EQ(w.SystemStatus, "Scripted");
  EXPECT_EQ(w.MaxSockets, 7);
  EXPECT_EQ(w.MaxUdpDg, 9);
}

TEST_F(ScriptedWinsock, FailedStartupCleansUpAndRaises) {
  g_startupResult = 10092;
  qftest::ExpectRaised<EWinsockError>(
      [&] { TmsWinsock w(0x0101); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "Invalid winsock version");
      });
  // A constructor that throws gets no destructor call, so this one cleanup comes from the failed
  // construction itself.
  EXPECT_EQ(g_cleanups, 1);
}

TEST_F(ScriptedWinsock, DestroyCallsCleanup) {
  { TmsWinsock w(0x0101); }
  EXPECT_EQ(g_cleanups, 1);
}

TEST_F(ScriptedWinsock, MissingFunctionIsNamed) {
  // Construction succeeds although functions are missing; the error comes only when one of them is
  // called.
  TmsWinsock w(0x0101);
  qftest::ExpectRaised<EWinsockError>(
      [&] { w.WSAAsyncSelect(1, 0, 0, 0); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "Function WSAAsyncSelect not found");
      });
  EXPECT_THROW(w.socket(2, 1, 0), EWinsockError);
}

TEST_F(ScriptedWinsock, EveryCallLooksItsFunctionUpAgain) {
  TmsWinsock w(0x0101);
  EXPECT_EQ(w.htons(5), 1);
  // Swaps the entry after construction: a pointer kept from the first call would still give 1.
  exports_.functions["htons"] = reinterpret_cast<void*>(&HtonsB);
  EXPECT_EQ(w.htons(5), 2);
}

TEST_F(ScriptedWinsock, ResolveHost) {
  TmsWinsock w(0x0101);
  // A dotted text comes back unchanged, without a name look-up.
  EXPECT_EQ(w.ResolveHost("10.1.2.3"), "10.1.2.3");
  // inet_addr already accepted the text, so gethostbyname was not reached.
  EXPECT_EQ(g_lookups, 0);
  // A name with several addresses gives the first.
  EXPECT_EQ(w.ResolveHost("two.example"), "127.0.0.1");
  EXPECT_EQ(g_lookups, 1);
  qftest::ExpectRaised<EWinsockError>(
      [&] { w.ResolveHost("nowhere.example"); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "[11001] Host not found");
      });
}

#if !defined(_WIN32)
// On POSIX the library can be made absent: nothing registered, no such file.
TEST_F(ScriptedWinsock, AbsentLibraryStartsAndFailsAtFirstUse) {
  plat::RegisterModule("wsock32.dll", nullptr);
  TmsWinsock w(0x0101);
  EXPECT_FALSE(w.IsLoaded());
  qftest::ExpectRaised<EWinsockError>(
      [&] { w.socket(2, 1, 0); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "Winsock not loaded");
      });
  EXPECT_THROW(w.inet_addr("1.2.3.4"), EWinsockError);
}
#endif

}  // namespace
