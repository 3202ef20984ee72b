// TmsFTPClient on the control connection, against the scripted peer: construction,
// reply codes, the login variants (direct and through a proxy), Logout, ChangeDir,
// DeleteFile and GetFileSize, with the exact command lines the peer received.
#include <gtest/gtest.h>

#include "client_test_util.h"
#include "net/Mswsock.h"
#include "net/msutils.h"

using qftest::MessageOf;
using qftest::PeerClient;
using qftest::Reply;

// No peer is needed here, since nothing connects: the client is built without an owner and only
// its starting values and two setters are checked.
TEST(ClientConstruction, DefaultsOfTheComponent) {
  TmsFTPClient c(nullptr);
  EXPECT_EQ(c.Port, 21);
  EXPECT_EQ(c.DefaultPort, 21);
  EXPECT_EQ(c.TimeOut(), 60);
  EXPECT_EQ(c.Version(), "2.02");
  EXPECT_EQ(c.ServerType(), stAuto);
  EXPECT_EQ(c.TransferType, ttBinary);
  EXPECT_EQ(c.ProxyType, fpUserNoLogon);
  EXPECT_FALSE(c.PassiveMode);
  EXPECT_FALSE(c.DataConnected);
  ASSERT_NE(c.DirList, nullptr);
  EXPECT_EQ(c.DirList->Count(), 0);
  c.SetHost("ftp.example.com");  // no port in the text: the FTP port
  EXPECT_EQ(c.Port, 21);
  // The type set on the client must also reach DirList, which holds a ServerType of its own;
  // otherwise the two would disagree about the server.
  c.SetServerType(stDos);
  EXPECT_EQ(c.DirList->ServerType, stDos);
}

// The code is the number made of at most the first three characters, and -1 when they are no
// number. "1234 x" gives "123" and so 123, "2a0 x" gives -1 rather than 2, and a leading blank or
// sign is accepted: " 22" is 22, "-12" is -12.
TEST(ClientReplyCode, FirstThreeCharactersAsAWholeNumber) {
  TmsFTPClient c(nullptr);
  const struct {
    const char* line;
    int code;
  } cases[] = {
      {"220 Service ready", 220}, {"220-first line", 220}, {"230", 230},
      {"21", 21},                 {"", -1},                {"abc 200", -1},
      {"2a0 x", -1},              {" 22 x", 22},           {"-12 x", -12},
      {"+20 x", 20},              {"1234 x", 123},
  };
  for (const auto& t : cases) EXPECT_EQ(c.GetReplyCode(t.line), t.code) << t.line;
}

TEST(ClientLogin, DirectLoginSendsUserThenPassword) {
  PeerClient p;
  p.Login();
  EXPECT_EQ(p.peer.Commands(), (std::vector<std::string>{"USER joe", "PASS pw"}));
  EXPECT_EQ(p.client.LastReply, "230 Logged in.");
}

// Codes are compared exactly, not by their first digit. USER may be answered 331, 332 or 230, and
// PASS 230 or 202; "200 Odd" and "231 Close but no" fail although they are 2xx replies.
TEST(ClientLogin, ReplyCodesToUserAndPass) {
  const struct {
    const char* user_reply;
    const char* pass_reply;  // nullptr: PASS must not be sent
    bool ok;
  } cases[] = {
      {"331 Password required", "230 Welcome", true},
      {"331 Password required", "202 Not needed", true},
      {"230 Already in", "230 Still in", true},  // PASS is sent after 230 too
      {"230 Already in", "202 Superfluous", true},
      {"332 Need account", "230 Welcome", true},
      {"331 Password required", "332 Need account for login", false},
      {"331 Password required", "530 Login incorrect", false},
      {"331 Password required", "231 Close but no", false},
      {"530 Not allowed", nullptr, false},
      {"200 Odd", nullptr, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.user_reply) + " / " + (t.pass_reply ? t.pass_reply : "-"));
    PeerClient p;
    p.peer.Script("USER", {t.user_reply});
    if (t.pass_reply) p.peer.Script("PASS", {t.pass_reply});
    if (t.ok) {
      p.Login();
    } else {
      // The error carries the reply that stopped the login: the one to PASS where PASS was sent,
      // otherwise the one to USER.
      std::string expected = t.pass_reply ? t.pass_reply : t.user_reply;
      EXPECT_EQ(MessageOf<EmsServerError>([&] { p.Login(); }), expected);
    }
    std::vector<std::string> sent = {"USER joe"};
    if (t.pass_reply) sent.push_back("PASS pw");
    EXPECT_EQ(p.peer.Commands(), sent);  // never an account command
    // A failed login leaves the connection open.
    EXPECT_TRUE(p.peer.ControlOpen());
  }
}

// A 120 is not waited out and a 221 is refused despite its class. The greeting is judged before
// any command goes out, so a refused one leaves the peer's command list empty.
TEST(ClientLogin, GreetingMustBeExactly220) {
  const struct {
    Reply greeting;
    const char* failure;  // nullptr: login succeeds
  } cases[] = {
      {Reply("220-Welcome\n220-to the test\n220 ready"), nullptr},
      {[] {
         // The greeting arrives in four pieces, so the client has to join them into a line before
         // it judges the code.
         Reply r("220 ready in pieces");
         r.pieces = 4;
         return r;
       }(),
       nullptr},
      {Reply("120 Service ready in 5 minutes"), "120 Service ready in 5 minutes"},
      {Reply("421 Too many users"), "421 Too many users"},
      {Reply("Hello"), "Hello"},
      {Reply("221 ok"), "221 ok"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.greeting.text);
    PeerClient p;
    p.peer.SetGreeting(t.greeting);
    if (!t.failure) {
      p.Login();
      EXPECT_EQ(p.peer.Verbs(), (std::vector<std::string>{"USER", "PASS"}));
    } else {
      EXPECT_EQ(MessageOf<EmsServerError>([&] { p.Login(); }), t.failure);
      EXPECT_TRUE(p.peer.Commands().empty());
    }
  }
}

TEST(ClientLogin, MultiLineGreetingLeavesItsLastLineInLastReply) {
  PeerClient p;
  // A reply opened by "220-" ends only at a line starting with "220 ", so "230 not the end" is an
  // inner line. Stopping there would give code 230 and fail the login, as only 220 is accepted.
  p.peer.SetGreeting(Reply("220-one\n220-two\n230 not the end\n220 three"));
  p.peer.Script("USER", {"331 go on"});
  p.Login();
  EXPECT_EQ(p.peer.Commands(), (std::vector<std::string>{"USER joe", "PASS pw"}));
}

TEST(ClientLogin, ProxyUserAtHostWithoutOpen) {
  PeerClient p;
  p.client.ProxyType = fpUserNoLogon;
  // The peer plays the proxy, so the connection goes to its port and the real host shows up only
  // in the USER line, after the "@".
  p.client.SetProxy("127.0.0.1:" + std::to_string(p.peer.Port()));
  // With a proxy set the host text keeps its colon and port, and is never resolved.
  p.client.SetHost("ftp.example.com:2121");
  EXPECT_EQ(p.client.Host(), "ftp.example.com:2121");
  p.Login();
  EXPECT_EQ(p.peer.Commands(),
            (std::vector<std::string>{"USER joe@ftp.example.com:2121", "PASS pw"}));
}

// OPEN names the host to the proxy, so USER carries the plain user name here, without "@host".
// USER follows only after OPEN has been answered with 220.
TEST(ClientLogin, ProxyOpenThenUser) {
  PeerClient p;
  p.client.ProxyType = fpProxyOpen;
  p.client.SetProxy("127.0.0.1:" + std::to_string(p.peer.Port()));
  p.client.SetHost("ftp.example.com");
  p.peer.Script("OPEN", {"220 Connected to ftp.example.com"});
  p.Login();
  EXPECT_EQ(p.peer.Commands(),
            (std::vector<std::string>{"OPEN ftp.example.com", "USER joe", "PASS pw"}));
}

// The login ends at the refused OPEN with that reply as the error, so neither the user name nor
// the password is sent.
TEST(ClientLogin, ProxyOpenRefusedStopsBeforeUser) {
  PeerClient p;
  p.client.ProxyType = fpProxyOpen;
  p.client.SetProxy("127.0.0.1:" + std::to_string(p.peer.Port()));
  p.client.SetHost("ftp.example.com");
  p.peer.Script("OPEN", {"530 No such host"});
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.Login(); }), "530 No such host");
  EXPECT_EQ(p.peer.Commands(), (std::vector<std::string>{"OPEN ftp.example.com"}));
}

// The limit covers the whole line, not the host alone: "OPEN " takes 5 characters, so 250 of the
// 255 host characters remain. The cut raises no error and the login goes on.
TEST(ClientLogin, ProxyOpenLineIsCutTo255Characters) {
  PeerClient p;
  p.client.ProxyType = fpProxyOpen;
  p.client.SetProxy("127.0.0.1:" + std::to_string(p.peer.Port()));
  p.client.SetHost(std::string(255, 'h'));
  p.peer.Script("OPEN", {"220 ok"});
  p.Login();
  auto sent = p.peer.Commands();
  // This has to be an ASSERT, because sent[0] below would be out of range on an empty list.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].size(), 255u);
  EXPECT_EQ(sent[0], "OPEN " + std::string(250, 'h'));
}

TEST(ClientLogout, QuitAcceptedClosesTheConnection) {
  PeerClient p;
  p.Login();
  p.client.Logout();
  EXPECT_EQ(p.After(), (std::vector<std::string>{"QUIT"}));
  EXPECT_EQ(p.client.SocketHandle, ws::INVALID_SOCKET);
  EXPECT_TRUE(p.peer.WaitControlClosed());
}

// Logout closes the socket only when QUIT is accepted. On a refusal it raises the reply and keeps
// the handle, so the caller still owns an open connection.
TEST(ClientLogout, QuitAnswered421LeavesTheConnectionOpen) {
  PeerClient p;
  p.Login();
  p.peer.Script("QUIT", {"421 Not now"});
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Logout(); }), "421 Not now");
  EXPECT_NE(p.client.SocketHandle, ws::INVALID_SOCKET);
  p.client.ChangeDir("still");  // the connection still works
  EXPECT_EQ(p.After(), (std::vector<std::string>{"QUIT", "CWD still"}));
}

TEST(ClientCommands, ChangeDirAndDeleteFileSendTheArgumentAsGiven) {
  PeerClient p;
  p.peer.files["my file.txt"] = "x";
  p.Login();
  p.client.ChangeDir("/some folder/ with blanks ");
  p.client.DeleteFile("my file.txt");
  // Inner and trailing blanks arrive unchanged and no quotes are added; trimming would name
  // another folder.
  EXPECT_EQ(p.After(), (std::vector<std::string>{"CWD /some folder/ with blanks ",
                                                 "DELE my file.txt"}));
}

TEST(ClientCommands, RefusalsRaiseTheLastReplyLine) {
  PeerClient p;
  p.Login();
  p.peer.Script("CWD", {"550 No such folder", "150 Not a final class", "Rubbish",
                        "250-multi\n250 done"});
  p.peer.Script("DELE", {"450 Busy"});
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.ChangeDir("a"); }), "550 No such folder");
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.ChangeDir("b"); }), "150 Not a final class");
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.ChangeDir("c"); }), "Rubbish");
  p.client.ChangeDir("d");
  EXPECT_EQ(p.client.LastReply, "250 done");
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.DeleteFile("x"); }), "450 Busy");
}

// A refusal is tried again by its reply's code: "not now" replies only.
TEST(ClientCommands, RefusalsAreRetriedByTheirReplyCode) {
  PeerClient p;
  p.Login();
  // The first digit does not decide: 452 is permanent although 425, 426, 450 and 451 are
  // transient, and a bare "4" is permanent too.
  const struct {
    const char* reply;
    TRetryKind retry;
  } cases[] = {{"425 Cannot open data connection", rkTransient},
               {"426 Connection closed; transfer aborted", rkTransient},
               {"450 Busy", rkTransient},
               {"451 Local error", rkTransient},
               {"452 Disk full", rkPermanent},
               {"550 No such folder", rkPermanent},
               {"530 Not logged in", rkPermanent},
               {"4", rkPermanent}};
  std::vector<Reply> replies;
  for (const auto& c : cases) replies.emplace_back(c.reply);
  p.peer.Script("CWD", replies);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The exception is caught by hand because both its Message and its Retry are checked.
    try {
      p.client.ChangeDir("x");
      ADD_FAILURE() << "no error";
    } catch (const EmsServerError& e) {
      EXPECT_EQ(e.Message, c.reply);
      EXPECT_EQ(e.Retry, c.retry);
    }
  }
}

// The number must end at a blank or at the end of the line: "250 77 bytes" gives 77, but "213
// 12ab" gives -1. A value of 2^63 gives -1 instead of wrapping to a negative size.
TEST(ClientCommands, GetFileSizeCases) {
  const struct {
    const char* reply;
    std::int64_t size;
  } cases[] = {
      {"213 1234", 1234},
      {"213 0", 0},
      {"213 2147483647", 2147483647},
      {"213 2147483648", 2147483648LL},  // sizes are 64-bit
      {"213 2200000000", 2200000000LL},
      {"213 99999999999", 99999999999LL},
      {"213 9223372036854775807", 9223372036854775807LL},
      {"213 9223372036854775808", -1},   // beyond 63 bits
      {"213 -5", -1},                    // no size
      {"213 12ab", -1},
      {"213", -1},
      {"250 77 bytes", 77},     // any 2xx reply
      {"550 No such file", -1}, // a refusal is not an error
      {"500 SIZE not understood", -1},
  };
  PeerClient p;
  p.Login();
  // Replies scripted for the same verb queue up, so the loop below must ask in the same order as
  // this one.
  for (const auto& t : cases) p.peer.Script("SIZE", {t.reply});
  for (const auto& t : cases) EXPECT_EQ(p.client.GetFileSize("f.bin"), t.size) << t.reply;
  EXPECT_EQ(p.After().front(), "SIZE f.bin");
}

TEST(ClientCommands, SilentServerTimesOut) {
  PeerClient p;
  // A short time-out keeps the test quick; the default is 60 seconds.
  p.client.SetTimeOut(2);
  p.Login();
  Reply silent;
  silent.silent = true;
  p.peer.Script("CWD", {silent});
  EXPECT_EQ(MessageOf<EmsTimedOutError>([&] { p.client.ChangeDir("x"); }), "Operation timed out");
}

TEST(ClientCommands, DestroyingAConnectedClientSendsNoQuit) {
  // The peer is declared outside the block so that it outlives the client and can still be asked
  // what it received.
  qftest::ScriptedFtpPeer peer;
  {
    TmsFTPClient c(nullptr);
    c.SetHost("127.0.0.1");
    // The cast to a signed 16-bit value makes ports above 32767 negative, 50000 becoming -15536,
    // but the 16 bits stay the same.
    c.Port = static_cast<std::int16_t>(peer.Port());
    c.UserName = "u";
    c.Password = "p";
    c.Login();
    c.Disconnect();  // the owner closes; destruction itself sends nothing
  }
  // Waiting for the close first means that a QUIT sent before it would already be in the list
  // checked next.
  EXPECT_TRUE(peer.WaitControlClosed());
  EXPECT_EQ(peer.Verbs(), (std::vector<std::string>{"USER", "PASS"}));
}
