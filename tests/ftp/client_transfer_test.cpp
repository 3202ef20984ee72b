// TmsFTPClient data transfers against the scripted peer: the PASV reply parser,
// Store, Retrieve and the listing in passive and active mode, the command lines
// of each transfer, the PORT line, REST, the three transfer events and the
// failures that the server reports.
#include <gtest/gtest.h>

#include <regex>

#include "client_test_util.h"
#include "net/Mswsock.h"
#include "net/msutils.h"
#include "platform/exceptions.h"

using qftest::MessageOf;
using qftest::PeerClient;
using qftest::Reply;

// The port is the fifth number times 256 plus the sixth, cut to 16 bits: 4,1 gives 4 * 256 + 1 =
// 1025, and 300,6 gives 76806, which wraps to 11270. The four host numbers are joined with dots as
// they come, so 256 passes there too.
TEST(ClientPasvReply, TableOfReplies) {
  const struct {
    const char* reply;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,4,1)", true, "127.0.0.1", 1025},
      {"227 ok (10,0,0,1,0,21) and text after", true, "10.0.0.1", 21},
      {"227 (192,168,1,2,255,255).", true, "192.168.1.2", 65535},
      {"227 ( 1, 2, 3, 4, 5, 6)", true, "1.2.3.4", 1286},      // leading blanks
      {"227 (+1,2,3,4,5,6)", true, "1.2.3.4", 1286},
      {"227 (256,2,3,4,0,21)", true, "256.2.3.4", 21},         // no range test
      {"227 (1,2,3,4,300,6)", true, "1.2.3.4", (300 * 256 + 6) & 0xFFFF},
      {"227 (1,2,3,4,-2,0)", true, "1.2.3.4", (-512) & 0xFFFF},
      {"227 Entering Passive Mode 127,0,0,1,4,1", false, "", 0},  // no parentheses
      {"227 (127,0,0,1,4)", false, "", 0},                      // five numbers
      {"227 (127,0,0,1,4,1,7)", false, "", 0},                  // seven numbers
      {"227 (127 ,0,0,1,4,1)", false, "", 0},                   // blank before a comma
      {"227 (127,0,0,1,4,1 )", false, "", 0},                   // blank after the last
      {"227 (1,2,3,4,-1,5)", false, "", 0},                     // -1 is refused
      {"227 (1,2,3,4,5,x)", false, "", 0},
      {"227 (1,2,3,4,5,)", false, "", 0},
      {"227 ()", false, "", 0},
      {"227 (1,2,3,4,5,6", false, "", 0},
      {"227 )1,2,3,4,5,6(", false, "", 0},
      {"227 ) (1,2,3,4,5,6)", false, "", 0},                    // first ")" before "("
      {"", false, "", 0},
  };
  for (const auto& t : cases) {
    std::string host = "unchanged";
    std::uint16_t port = 0;
    EXPECT_EQ(TmsFTPClient::ParsePasvReply(t.reply, host, port), t.ok) << t.reply;
    // After a refusal only the return value counts: what the parser leaves in host and port is not
    // checked, so callers must not use them.
    if (t.ok) {
      EXPECT_EQ(host, t.host) << t.reply;
      EXPECT_EQ(port, t.port) << t.reply;
    }
  }
}

// An accepted reply names only a port, so ParseEpsvReply has no host to return. The first
// character after the "(" is the delimiter; it must stand three times before the digits and once
// after them.
TEST(ParseEpsvReply, Table) {
  const struct {
    const char* reply;
    int port;  // 0: refused
  } cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", 6446},
      {"229 (|||1|) text after", 1},
      {"229 ok (!!!65535!)", 65535},                     // another delimiter
      {"229 (|||65536|)", 0},                            // no TCP port
      {"229 (|||0|)", 0},
      {"229 (||||)", 0},                                 // no port at all
      {"229 (|||64a|)", 0},
      {"229 (|||+80|)", 0},
      {"229 (|| |80|)", 0},                              // the delimiter four times
      {"229 (|1|::1|80|)", 0},                           // no address may be named
      {"229 (1112221)", 0},                              // a digit is no delimiter
      {"229 (|||80!)", 0},
      {"229 Entering Extended Passive Mode |||6446|", 0},  // no parentheses
      {"229 (|||6446|", 0},
      {"229 )(|||6446|)", 6446},                         // the ")" after the "("
      {"", 0},
  };
  for (const auto& t : cases) {
    std::uint16_t port = 0;
    // Port 0 can mark the refused rows because 0 is itself a port that the parser must refuse; no
    // accepted row needs it.
    EXPECT_EQ(TmsFTPClient::ParseEpsvReply(t.reply, port), t.port != 0) << t.reply;
    if (t.port != 0) {
      EXPECT_EQ(port, t.port) << t.reply;
    }
  }
}

// Counts the transfer events of a client.
struct EventLog {
  int starts = 0, terminates = 0, progress = 0;
  // Starts at -1 so that a progress event with a count of 0 can be told from no event at all.
  std::int32_t last_bytes = -1;
  void* last_sender = nullptr;
  // The handlers keep a pointer to this log, so it must stay in place for as long as the client
  // can raise a transfer event. Attach replaces handlers that were set before.
  void Attach(TmsFTPClient& c) {
    c.OnDataTransferStart = [this](void*) { ++starts; };
    c.OnDataTransferTerminate = [this](void*) { ++terminates; };
    c.OnDataTransferProgress = [this](void* s, std::int32_t n) {
      ++progress;
      last_bytes = n;
      last_sender = s;
    };
  }
};

// Runs each test once passive (true) and once active (false). Login has already sent USER and
// PASS, which After() skips, so index 0 in the tests is the first command of the transfer itself.
class ClientTransfer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    p.client.PassiveMode = GetParam();
    p.Login();
    events.Attach(p.client);
  }
  // Serves both as the key for scripting the peer and as the expected start of the command. PORT
  // carries an address behind it, which is why the tests compare only the first four characters.
  const char* ModeVerb() const { return GetParam() ? "PASV" : "PORT"; }
  PeerClient p;
  EventLog events;
  qftest::TempFolder dir;
};

INSTANTIATE_TEST_SUITE_P(Modes, ClientTransfer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_P(ClientTransfer, StoreAndRetrieveAreByteForByte) {
  // The sizes step across 32768 by one byte each way, so a byte lost or doubled at that border
  // shows. Both local names are reused in every round, so Retrieve must also replace an existing
  // file, including a shorter one.
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(32767),
                           std::size_t(32768), std::size_t(32769), std::size_t(3 << 20)}) {
    SCOPED_TRACE(size);
    std::string bytes = qftest::Pattern(size, static_cast<unsigned>(size));
    std::string up = dir.File("up.bin"), down = dir.File("down.bin");
    qftest::WriteAll(up, bytes);
    p.client.Store(up, "remote.bin");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, up to 3 MiB each, on
    // a mismatch.
    EXPECT_TRUE(p.peer.Received("remote.bin") == bytes);
    p.client.Retrieve("remote.bin", down);
    EXPECT_TRUE(qftest::ReadAll(down) == bytes);
    // The empty file comes first, while last_bytes is still -1, so this also demands a progress
    // event with count 0 when no byte is moved.
    EXPECT_EQ(events.last_bytes, static_cast<std::int32_t>(size));
  }
  EXPECT_EQ(events.starts, events.terminates);
}

TEST_P(ClientTransfer, CommandLinesOfStoreAndRetrieve) {
  std::string up = dir.File("a.txt");
  qftest::WriteAll(up, "hello");
  p.client.Store(up, "a.txt");
  p.client.TransferType = ttASCII;
  p.client.Retrieve("a.txt", dir.File("b.txt"));
  auto sent = p.After();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[0], "TYPE I");
  EXPECT_EQ(sent[1].substr(0, 4), ModeVerb());
  EXPECT_EQ(sent[2], "STOR a.txt");
  EXPECT_EQ(sent[3], "SIZE a.txt");  // the server's count of a binary upload
  EXPECT_EQ(sent[4], "TYPE A");
  EXPECT_EQ(sent[5].substr(0, 4), ModeVerb());
  EXPECT_EQ(sent[6], "RETR a.txt");
  EXPECT_EQ(events.starts, 2);
  EXPECT_EQ(events.terminates, 2);
  // Both transfers are over and the flag is still true, so a true value does not mean that a data
  // connection is open at this moment.
  EXPECT_TRUE(p.client.DataConnected);
}

TEST_P(ClientTransfer, ProgressComesFromTheDataSocket) {
  p.peer.files["big"] = qftest::Pattern(100000);
  std::vector<std::int32_t> counts;
  // Takes the place of the progress handler that the fixture attached; the start and terminate
  // counters stay in use. The sender must not be the client, so a handler can't cast it to
  // TmsFTPClient.
  p.client.OnDataTransferProgress = [&](void* s, std::int32_t n) {
    EXPECT_NE(s, static_cast<void*>(&p.client));
    counts.push_back(n);
  };
  p.client.Retrieve("big", dir.File("big"));
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), 100000);
  // The counts are running totals, not block sizes: they may repeat but never fall, and the last
  // one is the whole file.
  for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 1]);
}

TEST_P(ClientTransfer, RetrieveOfAMissingFile) {
  std::string local = dir.File("missing.txt");
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Retrieve("missing.txt", local); }),
            "550 missing.txt: No such file or directory.");
  // The refusal comes only in answer to RETR, when the start event has already been raised, so the
  // terminate event must follow although nothing was received.
  EXPECT_EQ(events.starts, 1);
  EXPECT_EQ(events.terminates, 1);
  EXPECT_FALSE(plat::FileExists(local));
  EXPECT_TRUE(dir.AllNames().empty());  // no temporary file either
  p.client.ChangeDir("next");           // the control connection is in step
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}

TEST_P(ClientTransfer, StoreOfAnUnreadableFileSendsNothing) {
  std::string local = dir.File("does-not-exist.bin");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { p.client.Store(local, "x.bin"); }),
            "Cannot open file " + local);
  // The local file is opened before the first command, so a bad path costs no TYPE, no data
  // connection and no event.
  EXPECT_TRUE(p.After().empty());
  EXPECT_EQ(events.starts, 0);
}

TEST_P(ClientTransfer, RetrieveIntoAFolderThatDoesNotExist) {
  std::string local = dir.File("no-such-folder") + plat::PathDelimiter() + "f.txt";
  p.peer.files["f.txt"] = "x";
  EXPECT_EQ(MessageOf<EFCreateError>([&] { p.client.Retrieve("f.txt", local); }),
            "Cannot create file " + local);
  // The local file is created before anything is sent, so this failure leaves the server untouched
  // even though it has the file.
  EXPECT_TRUE(p.After().empty());
}

TEST_P(ClientTransfer, EmptyFileOpensAndClosesTheDataConnection) {
  std::string local = dir.File("empty");
  qftest::WriteAll(local, "");
  p.client.Store(local, "empty");
  // In this transfer mode the end of a file is told by closing the data connection, so even zero
  // bytes need one.
  EXPECT_EQ(p.peer.DataConnections(), 1);
  EXPECT_EQ(p.peer.files.at("empty"), "");

  // The 150 lets the transfer run as usual; the error arrives only in the final reply. Store must
  // therefore read that reply and raise it even though all the data went out.
  Reply refused("150 go");
  refused.final_text = "451 Local error in processing";
  p.peer.Script("STOR", {refused});
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Store(local, "empty"); }),
            "451 Local error in processing");
  EXPECT_EQ(events.terminates, 2);
}

TEST_P(ClientTransfer, RefusalsAtEachStep) {
  std::string local = dir.File("f");
  qftest::WriteAll(local, "data");
  // TYPE refused: no data connection, no transfer events.
  p.peer.Script("TYPE", {"504 Type not supported"});
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Store(local, "f"); }),
            "504 Type not supported");
  // The start event lies between TYPE and the PASV or PORT command: a refused TYPE raises none,
  // while the refused announcement below raises a start and its terminate.
  EXPECT_EQ(events.starts, 0);
  // The announcement refused.
  p.peer.Script(ModeVerb(), {"500 Not today"});
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Store(local, "f"); }), "500 Not today");
  EXPECT_EQ(events.starts, 1);
  EXPECT_EQ(events.terminates, 1);
  // The command answered with a final reply instead of a preliminary one.
  p.peer.Script("STOR", {"226 Too soon", "553 Not allowed"});
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Store(local, "f"); }), "226 Too soon");
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Store(local, "f"); }), "553 Not allowed");
  // One for the refused announcement and one for each of the two STOR attempts; the refused TYPE
  // adds none.
  EXPECT_EQ(events.terminates, 3);
  p.client.ChangeDir("x");
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}

TEST_P(ClientTransfer, RestBeforeTheCommandWhenThereIsAnOffset) {
  p.peer.files["r"] = "0123456789";
  TMemoryStream s;
  s.Write("ABCDE", 5);
  // TransferData leaves the final reply unread. The caller must fetch it with ReadReply, or the
  // next command would be paired with this transfer's reply, and then call RaiseDataError for a
  // failure on the data connection. It sends no TYPE either, hence three commands below.
  p.client.TransferData("RETR r", &s, 5, false);
  p.client.ReadReply();
  p.client.RaiseDataError();
  auto sent = p.After();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], "REST 5");
  EXPECT_EQ(sent[2], "RETR r");
  // The five bytes already in the stream stay, and the server's bytes from offset 5 on, "56789",
  // follow them.
  EXPECT_EQ(std::string(s.Data().begin(), s.Data().end()), "ABCDE56789");

  // Offsets beyond 32 bits reach the server unchanged.
  TMemoryStream big;
  p.client.TransferData("RETR r", &big, 5000000000LL, false);
  p.client.ReadReply();
  // The first transfer took indices 0 to 2 and the second one's PASV or PORT is 3, so its REST is
  // at 4.
  EXPECT_EQ(p.After()[4], "REST 5000000000");

  p.peer.Script("REST", {"502 REST not implemented"});
  TMemoryStream t;
  EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.TransferData("RETR r", &t, 3, false); }),
            "502 REST not implemented");
  // A refused REST must stop the transfer before RETR: a server sending from byte 0 would put the
  // wrong bytes at offset 3.
  EXPECT_EQ(p.After().back(), "REST 3");
}

TEST_P(ClientTransfer, ListingIsFetchedInAsciiAndParsed) {
  p.peer.listing =
      "total 2\r\n"
      "-rw-r--r--   1 ftp ftp       1234 Jan 02 10:30 a.txt\r\n"
      "drwxr-xr-x   2 ftp ftp       4096 Feb 03  2020 sub\r\n";
  p.client.GetDirList();
  EXPECT_EQ(p.After()[0], "TYPE A");
  EXPECT_EQ(p.After().back(), "LIST");
  ASSERT_EQ(p.client.DirList->Count(), 2);
  EXPECT_EQ(p.client.DirList->Items(0)->Name, "a.txt");
  EXPECT_EQ(p.client.DirList->Items(0)->Size, 1234);
  EXPECT_EQ(p.client.DirList->Items(1)->EntryType, etDirectory);
  EXPECT_EQ(p.client.ServerType(), stUnix);

  // A failed listing keeps the previous entries.
  Reply refused("150 here it comes");
  refused.final_text = "451 Aborted";
  // The first listing fails after its data connection, the second before any data. Neither may
  // clear the entries, so the list can be replaced only once the final reply is good.
  p.peer.Script("LIST", {refused, "550 No access"});
  EXPECT_THROW(p.client.GetDirList(), EmsServerError);
  EXPECT_THROW(p.client.GetDirList(), EmsServerError);
  EXPECT_EQ(p.client.DirList->Count(), 2);
}

TEST_P(ClientTransfer, DosListingSetsTheServerTypeForLaterListings) {
  p.peer.listing = "01-02-20  10:30AM                 1234 a.txt\r\n";
  p.client.GetDirList();
  EXPECT_EQ(p.client.ServerType(), stDos);
  ASSERT_EQ(p.client.DirList->Count(), 1);
  // An empty listing succeeds and clears the entries, but has no line to tell the server type
  // from, so the type found earlier must stay.
  p.peer.listing = "";
  p.client.GetDirList();
  EXPECT_EQ(p.client.DirList->Count(), 0);
  EXPECT_EQ(p.client.ServerType(), stDos);
}

// Counts positions without keeping the bytes, so that offsets beyond 4 GiB can be
// used without 4 GiB of memory.
class PositionOnlyStream : public TStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t count) override {
    pos_ += count;
    if (pos_ > size_) size_ = pos_;
    return count;
  }
  // Seeking past the end is allowed and leaves the size alone; only a later Write raises it.
  // Seeking to 5000000000 and writing 4 bytes makes the size 5000000004.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soBeginning) pos_ = offset;
    else if (origin == TSeekOrigin::soCurrent) pos_ += offset;
    else pos_ = size_ + offset;
    return pos_;
  }
  std::int64_t Size() override { return size_; }

 private:
  std::int64_t pos_ = 0, size_ = 0;
};

TEST_P(ClientTransfer, PositionsBeyond32BitsAndClampedProgress) {
  Reply r("150 Opening");
  r.data.has_payload = true;
  r.data.payload = "tail";
  p.peer.Script("RETR", {r});
  PositionOnlyStream s;
  p.client.TransferData("RETR huge", &s, 5000000000LL, false);
  EXPECT_EQ(p.client.ReadReply(), 226);
  p.client.RaiseDataError();
  EXPECT_EQ(p.After()[1], "REST 5000000000");
  // The stream starts at position 0, so TransferData itself must move it to the offset before
  // writing the 4 bytes of "tail".
  EXPECT_EQ(s.Position(), 5000000004LL);
  // Progress includes the offset, 5000000004 here, which does not fit the 32-bit count. Wrapped it
  // would read 705032708, a believable but wrong number.
  EXPECT_EQ(events.last_bytes, 2147483647);  // clamped, not wrapped
}

TEST(ClientActive, PortLineCarriesTheControlAddressAndTheListenerPort) {
  PeerClient p;
  p.Login();
  p.peer.files["f"] = "payload";
  qftest::TempFolder dir;
  p.client.Retrieve("f", dir.File("f"));
  auto sent = p.After();
  ASSERT_GE(sent.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(sent[1], m, std::regex(R"(PORT 127,0,0,1,(\d+),(\d+))")))
      << sent[1];
  // The port is split as in a PASV reply: 1025 would be sent as 4,1. Each part must fit in one
  // byte.
  int hi = std::stoi(m[1]), lo = std::stoi(m[2]);
  EXPECT_LT(hi, 256);
  EXPECT_LT(lo, 256);
  EXPECT_GT(hi * 256 + lo, 0);
  // The peer reached the listener at exactly that port.
  EXPECT_EQ(qftest::ReadAll(dir.File("f")), "payload");
}

TEST(ClientPassive, BadPasvReplyFailsWithProblemsGettingTheParameters) {
  for (const char* reply : {"227 Entering Passive Mode", "227 (127,0,0,1,4)",
                            "227 (127 ,0,0,1,4,1)"}) {
    PeerClient p;
    p.client.PassiveMode = true;
    p.Login();
    EventLog events;
    events.Attach(p.client);
    p.peer.Script("PASV", {reply});
    qftest::TempFolder dir;
    EXPECT_EQ(MessageOf<EmsServerError>([&] { p.client.Retrieve("f", dir.File("f")); }),
              "Problems getting the parameters");
    EXPECT_EQ(events.starts, 1);
    EXPECT_EQ(events.terminates, 1);
    // The 227 code alone is not enough: without a usable address the client stops with its own
    // message, and RETR is never sent.
    EXPECT_EQ(p.After(), (std::vector<std::string>{"TYPE I", "PASV"}));
  }
}

TEST(ClientPassive, RefusedDataConnection) {
  PeerClient p;
  p.client.PassiveMode = true;
  p.Login();
  // A port on which nothing listens (the peer's own control port is busy with us,
  // so take a fresh listener's port and close it).
  std::uint16_t dead;
  {
    // The inner block destroys this peer, and its listener with it, before the port is used below.
    qftest::ScriptedFtpPeer other;
    dead = other.Port();
  }
  // Splits the port into its two bytes: 51234 becomes 200,34, since 200 * 256 + 34 = 51234.
  p.peer.Script("PASV", {Reply("227 ok (127,0,0,1," + std::to_string(dead / 256) + "," +
                               std::to_string(dead % 256) + ")")});
  EventLog events;
  events.Attach(p.client);
  TMemoryStream s;
  // The server accepted PASV, so the failure is the connect itself and comes as a socket error,
  // not as EmsServerError. The terminate event is still due.
  EXPECT_THROW(p.client.ListToStream(&s), EWinsockError);
  EXPECT_EQ(events.terminates, 1);
}
