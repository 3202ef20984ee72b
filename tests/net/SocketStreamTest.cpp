// TmsSocket transfers over loopback against scripted peers: lines in pieces,
// odd line ends, closes and resets, time-out, cancelation, streams and their
// progress, and failures of the local stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_peer.h"
#include "net/Mssocket.h"
#include "net/Mswsock.h"
#include "net/msutils.h"
#include "net_test_env.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "support/expect_raised.h"

using nettest::NowMs;
using qftest::LoopbackPeer;

namespace {

struct Progress {
  std::int32_t perc, bytes, lines;
};

class StreamSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    sock = new TmsClientSocket(nullptr);
    sock->SetTimeOut(5);
  }
  void TearDown() override {
    sock->Disconnect();
    delete sock;
  }
  void Connect(LoopbackPeer& p) {
    sock->SetHost("127.0.0.1");
    sock->Port = static_cast<std::int16_t>(p.Port());
    p.Start();
    sock->Connect();
  }
  void RecordProgress() {
    sock->OnTransferProgress = [this](void* sender, std::int32_t perc, std::int32_t bytes,
                                      std::int32_t lines) {
      EXPECT_EQ(sender, static_cast<void*>(sock));
      progress.push_back({perc, bytes, lines});
    };
  }
  TmsClientSocket* sock = nullptr;
  std::vector<Progress> progress;
};

std::string ReadOne(TmsSocket& s) {
  std::string line;
  s.ReadLine(line);
  return line;
}

TEST_F(StreamSocket, LineInThreePiecesIsOneLine) {
  LoopbackPeer p;
  p.SendPieces({"220 hel", "lo wor", "ld\r\n"}, 100);
  int events = 0;
  std::string seen;
  sock->OnLineReceived = [&](void* sender, const std::string& l) {
    EXPECT_EQ(sender, static_cast<void*>(sock));
    ++events;
    seen = l;
  };
  Connect(p);
  EXPECT_EQ(ReadOne(*sock), "220 hello world");
  EXPECT_EQ(events, 1);
  EXPECT_EQ(seen, "220 hello world");
}

TEST_F(StreamSocket, LineEndsAndCloses) {
  struct Case {
    std::vector<std::string> script;  // pieces; the peer closes after them
    std::vector<std::string> lines;   // what ReadLine gives, in order
  } cases[] = {
      // Cut at the LF, only the first CR removed.
      {{"a\rb\r\n"}, {"ab\r"}},
      {{"one\ntwo\r\n"}, {"one", "two"}},
      // Closed in the middle of a line: the partial text is the line.
      {{"par", "tial"}, {"partial", ""}},
      // Closed before any byte: an empty line.
      {{}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    LoopbackPeer p;
    p.SendPieces(c.script, 50).Close();
    Connect(p);
    for (const std::string& expect : c.lines) EXPECT_EQ(ReadOne(*sock), expect);
    EXPECT_TRUE(nettest::PumpUntil([&] { return sock->Closed; }));
    sock->Disconnect();
  }
}

TEST_F(StreamSocket, ReadLineConsumesNothingAfterTheLF) {
  LoopbackPeer p;
  p.Send("first\r\nsecond\r\n");
  Connect(p);
  EXPECT_EQ(ReadOne(*sock), "first");
  char c = 0;
  ASSERT_TRUE(nettest::PumpUntil([&] { return sock->RecvBuffer(&c, 1) == 1; }));
  EXPECT_EQ(c, 's');
}

TEST_F(StreamSocket, LongLineEndsAtTheBufferAndGoesOn) {
  const std::string text(3000, 'x');
  LoopbackPeer p;
  p.Send(text + "\r\n");
  Connect(p);
  EXPECT_EQ(ReadOne(*sock), std::string(2047, 'x'));
  EXPECT_EQ(ReadOne(*sock), std::string(3000 - 2047, 'x'));
}

// Lines ending at or around the 2047-character limit: where the line ends, what
// LineCut says, and that the rest comes as the next line.
TEST_F(StreamSocket, LinesAtTheLimit) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<std::string, bool>> lines;  // text, LineCut
  } cases[] = {
      {"LF as the 2047th byte", std::string(2046, 'x') + "\n", {{std::string(2046, 'x'), false}}},
      {"CR LF across the limit", std::string(2046, 'x') + "\r\n",
       {{std::string(2046, 'x'), true}, {"", false}}},
      {"2047 characters then CR LF", std::string(2047, 'x') + "\r\nnext\r\n",
       {{std::string(2047, 'x'), true}, {"", false}, {"next", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer p;
    p.Send(c.bytes);
    Connect(p);
    for (const auto& expect : c.lines) {
      EXPECT_EQ(ReadOne(*sock), expect.first);
      EXPECT_EQ(sock->LineCut, expect.second);
    }
    sock->Disconnect();
  }
}

// Bytes that arrived with a line are handed out by RecvBuffer first, in the pieces
// asked for, without touching the socket (its handle is hidden meanwhile: any
// system call would fail and raise).
TEST_F(StreamSocket, RecvBufferTakesTheBytesBehindALineFirst) {
  LoopbackPeer p;
  p.Send("line\r\nabcdef");
  Connect(p);
  ASSERT_EQ(ReadOne(*sock), "line");
  const ws::TSocket handle = sock->SocketHandle;
  sock->SocketHandle = ws::INVALID_SOCKET;
  char buf[16] = {};
  EXPECT_EQ(sock->RecvBuffer(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(sock->RecvBuffer(buf, 10), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  // Used up: the next call goes to the (hidden) socket again.
  EXPECT_EQ(sock->RecvBuffer(buf, 10), ws::SOCKET_ERROR);
  sock->SocketHandle = handle;
}

// What is left behind a line belongs to that connection: after Disconnect and a new
// Connect only the new peer's bytes are read.
TEST_F(StreamSocket, DisconnectDropsTheBytesBehindALine) {
  LoopbackPeer first;
  first.Send("one\r\nstale\r\n");
  Connect(first);
  ASSERT_EQ(ReadOne(*sock), "one");
  sock->Disconnect();
  LoopbackPeer second;
  second.Send("fresh\r\n");
  Connect(second);
  EXPECT_EQ(ReadOne(*sock), "fresh");
}

TEST_F(StreamSocket, SendLineSendsCrLfAndFiresOnce) {
  LoopbackPeer p;
  p.Collect(18);
  std::vector<std::string> sent;
  sock->OnLineSent = [&](void*, const std::string& l) { sent.push_back(l); };
  sock->LogLines = true;
  Connect(p);
  sock->SendLine("USER joe");
  sock->SendLine("PASS x");
  ASSERT_TRUE(p.WaitDone());
  EXPECT_EQ(p.Received(), "USER joe\r\nPASS x\r\n");
  EXPECT_EQ(sent, (std::vector<std::string>{"USER joe", "PASS x"}));
  EXPECT_EQ(sock->Lines, sent);
  sock->SendBuffer("", 0);  // one send of nothing completes
}

TEST_F(StreamSocket, SilentPeerTimesOutWhileTheThreadKeepsDispatching) {
  LoopbackPeer p;  // connects, then says nothing
  sock->SetTimeOut(2);
  Connect(p);
  // Another timer of the thread keeps ticking during the wait.
  TmsTimer other;
  int ticks = 0;
  other.SetOnTimer([&](void*) { ++ticks; });
  const auto start = NowMs();
  qftest::ExpectRaised<EmsTimedOutError>(
      [&] { ReadOne(*sock); },
      [&](const EmsTimedOutError& e) {
        EXPECT_EQ(e.Message, "Operation timed out");
      });
  const auto elapsed = NowMs() - start;
  EXPECT_GE(elapsed, 1500u) << "the time-out counts seconds of dispatching";
  EXPECT_LT(elapsed, 20000u);
  EXPECT_GE(ticks, 1);
}

TEST_F(StreamSocket, PeerResetRaisesTheWinsockError) {
  LoopbackPeer p;
  p.Send("12").Pause(100).Reset();
  Connect(p);
  try {
    std::string line = ReadOne(*sock);
#if defined(_WIN32)
    // Wine (which the Win32 tests run under) lets recv see a plain end of data
    // after a reset; Windows and the POSIX Winsock fail the recv itself.
    EXPECT_EQ(line, "12");
    EXPECT_TRUE(sock->Closed);
#else
    FAIL() << "no error, line " << line;
#endif
  } catch (const EWinsockError& e) {
    EXPECT_EQ(e.Message, "[10054] Connection reset by peer");
  }
}

TEST_F(StreamSocket, CancelFromProgressEndsReceiveStream) {
  LoopbackPeer p;
  p.SendPattern(10 * 32768);
  int calls = 0;
  sock->OnTransferProgress = [&](void*, std::int32_t, std::int32_t, std::int32_t) {
    if (++calls == 2) sock->Cancel();
  };
  bool disconnected = false;
  sock->OnDisconnected = [&](void*) { disconnected = true; };
  Connect(p);
  TMemoryStream target;
  qftest::ExpectRaised<EmsCanceledError>(
      [&] { sock->ReceiveStream(&target, 10 * 32768, 0); },
      [&](const EmsCanceledError& e) {
        EXPECT_EQ(e.Message, "Operation has been canceled");
      });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(sock->SocketHandle, ws::INVALID_SOCKET);
  EXPECT_TRUE(sock->Canceled);
  EXPECT_TRUE(disconnected);
}

TEST_F(StreamSocket, CancelDuringASendThatCannotMove) {
  LoopbackPeer p;
  p.Pause(60000);  // reads nothing: the send soon has to wait
  Connect(p);
  TmsTimer closeRequest;  // like the status window's close request
  closeRequest.SetOnTimer([&](void*) { sock->Cancel(); });
  std::vector<char> big(64 * 1024 * 1024, 's');
  qftest::ExpectRaised<EmsCanceledError>(
      [&] { sock->SendBuffer(big.data(), static_cast<std::int32_t>(big.size())); },
      [&](const EmsCanceledError& e) {
        EXPECT_EQ(e.Message, "Operation has been canceled");
      });
  EXPECT_EQ(sock->SocketHandle, ws::INVALID_SOCKET);
}

TEST_F(StreamSocket, CancelFromALineHandlerEndsTheNextRead) {
  LoopbackPeer p;
  p.Send("a\r\nb\r\n");
  sock->OnLineReceived = [&](void*, const std::string&) { sock->Cancel(); };
  Connect(p);
  EXPECT_EQ(ReadOne(*sock), "a");
  EXPECT_THROW(ReadOne(*sock), EmsCanceledError);
}

TEST_F(StreamSocket, ReceiveExactBlocksWithProgress) {
  const std::int64_t size = 3 * 32768;
  LoopbackPeer p;
  p.SendPattern(size).Pause(200).Send("X\r\n");  // must stay unread
  RecordProgress();
  Connect(p);
  TMemoryStream target;
  sock->ReceiveStream(&target, size, 0);
  ASSERT_EQ(target.Size(), size);
  EXPECT_EQ(target.Position(), size);
  for (std::int64_t i = 0; i < size; ++i)
    ASSERT_EQ(target.Data()[static_cast<std::size_t>(i)], LoopbackPeer::Pattern(i)) << i;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().perc, 100);
  EXPECT_EQ(progress.back().bytes, size);
  EXPECT_EQ(progress.back().lines, -1);
  EXPECT_EQ(ReadOne(*sock), "X");
}

TEST_F(StreamSocket, ReceiveUntilCloseAtAnOffset) {
  LoopbackPeer p;
  p.SendPattern(40000).Close();
  RecordProgress();
  Connect(p);
  TMemoryStream target;
  target.Write("HEAD", 4);
  sock->ReceiveStream(&target, 0, 4);  // 0: until the peer closes
  EXPECT_TRUE(sock->Closed);
  ASSERT_EQ(target.Size(), 40004);
  EXPECT_EQ(std::string(target.Data().data(), 4), "HEAD");
  EXPECT_EQ(target.Data()[4], LoopbackPeer::Pattern(0));
  EXPECT_EQ(target.Data()[40003], LoopbackPeer::Pattern(39999));
  for (const Progress& pr : progress) EXPECT_EQ(pr.perc, -1);
  EXPECT_EQ(progress.back().bytes, 40004);
}

TEST_F(StreamSocket, ReceiveNothing) {
  LoopbackPeer p;
  p.Close();
  RecordProgress();
  Connect(p);
  TMemoryStream target;
  sock->ReceiveStream(&target, -1, 0);
  EXPECT_EQ(target.Size(), 0);
  EXPECT_TRUE(progress.empty());
}

TEST_F(StreamSocket, SendExactBlocksEndsWithAnEmptyPass) {
  const std::int64_t size = 2 * 32768;
  TMemoryStream source;
  for (std::int64_t i = 0; i < size; ++i) {
    char c = LoopbackPeer::Pattern(i);
    source.Write(&c, 1);
  }
  LoopbackPeer p;
  p.Collect(size);
  RecordProgress();
  Connect(p);
  sock->SendStream(&source, 0);
  ASSERT_TRUE(p.WaitDone());
  EXPECT_EQ(p.Received(), std::string(source.Data().begin(), source.Data().end()));
  // Two full blocks, then the pass that reads nothing reports once more.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0].perc, 50);
  EXPECT_EQ(progress[0].bytes, 32768);
  EXPECT_EQ(progress[1].perc, 100);
  EXPECT_EQ(progress[2].perc, 100);
  EXPECT_EQ(progress[2].bytes, size);
  EXPECT_EQ(source.Position(), size);
}

// Two blocks go out per system call; the progress events stay one per 32 KiB
// block, with the figures and the closing empty pass of one block per pass.
TEST_F(StreamSocket, SendReportsEveryBlockWhateverTheSizeOfTheSystemCalls) {
  struct Case {
    std::int64_t size, offset;
    std::vector<std::int32_t> bytes;  // ByteCount of each event, in order
  };
  const Case cases[] = {
      {3 * 32768, 0, {32768, 65536, 98304, 98304}},  // odd number of whole blocks
      {4 * 32768, 0, {32768, 65536, 98304, 131072, 131072}},
      {2 * 32768 + 5, 0, {32768, 65536, 65541}},
      {32768 + 5, 0, {32768, 32773}},
      {32768, 0, {32768, 32768}},
      {5 * 32768, 32768 + 10, {65546, 98314, 131082, 163840}},  // resumed mid-block
      // Long enough for the passes to grow past two blocks (filled in below).
      {40 * 32768, 0, {}},
      {40 * 32768 + 7, 0, {}},
      {37 * 32768, 3 * 32768 + 1, {}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.size);
    if (c.bytes.empty()) {  // a block after another from the offset, then the end
      std::int64_t at = c.offset;
      while (c.size - at > 32768) c.bytes.push_back(static_cast<std::int32_t>(at += 32768));
      c.bytes.push_back(static_cast<std::int32_t>(c.size));
      if ((c.size - c.offset) % 32768 == 0) c.bytes.push_back(static_cast<std::int32_t>(c.size));
    }
    TMemoryStream source;
    std::string expected;
    for (std::int64_t i = 0; i < c.size; ++i) {
      char ch = LoopbackPeer::Pattern(i);
      source.Write(&ch, 1);
      if (i >= c.offset) expected.push_back(ch);
    }
    LoopbackPeer p;
    p.Collect(c.size - c.offset);
    progress.clear();
    RecordProgress();
    Connect(p);
    sock->SendStream(&source, c.offset);
    ASSERT_TRUE(p.WaitDone());
    EXPECT_EQ(p.Received(), expected);
    std::vector<std::int32_t> got;
    for (const Progress& e : progress) {
      got.push_back(e.bytes);
      EXPECT_EQ(e.perc, static_cast<std::int32_t>(std::nearbyint(e.bytes * 100.0 / c.size)));
    }
    EXPECT_EQ(got, c.bytes);
    EXPECT_EQ(source.Position(), c.size);
    sock->Disconnect();
  }
}

// A Cancel from the event of the first block of a pair ends the transfer there:
// the second block of the same system call is never reported as sent.
TEST_F(StreamSocket, CancelFromProgressEndsSendStream) {
  TMemoryStream source;
  std::vector<char> data(10 * 32768, 'c');
  source.Write(data.data(), static_cast<std::int64_t>(data.size()));
  LoopbackPeer p;
  p.Collect();
  std::vector<std::int32_t> bytes;
  sock->OnTransferProgress = [&](void*, std::int32_t, std::int32_t b, std::int32_t) {
    bytes.push_back(b);
    if (bytes.size() == 3) sock->Cancel();
  };
  Connect(p);
  EXPECT_THROW(sock->SendStream(&source, 0), EmsCanceledError);
  EXPECT_EQ(bytes, (std::vector<std::int32_t>{32768, 65536, 98304}));
  EXPECT_EQ(sock->SocketHandle, ws::INVALID_SOCKET);
}

TEST_F(StreamSocket, SendFromAnOffsetAndSendEmpty) {
  TMemoryStream source;
  source.Write("0123456789", 10);
  LoopbackPeer p;
  p.Collect(4);
  RecordProgress();
  Connect(p);
  sock->SendStream(&source, 6);
  ASSERT_TRUE(p.WaitDone());
  EXPECT_EQ(p.Received(), "6789");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].perc, 100);
  EXPECT_EQ(progress[0].bytes, 10);

  progress.clear();
  TMemoryStream empty;
  sock->SendStream(&empty, 0);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].perc, 0);  // an empty stream reports 0 percent
  EXPECT_EQ(progress[0].bytes, 0);
}

// A stream that takes only part of what it is given (a full disk).
class ShortWriteStream : public TMemoryStream {
 public:
  std::int64_t Write(const void* b, std::int64_t n) override {
    return TMemoryStream::Write(b, n > 100 ? 100 : n);
  }
};

// A stream whose data cannot be read past a point (a failing disk).
class FailingReadStream : public TMemoryStream {
 public:
  std::int64_t Read(void* b, std::int64_t n) override {
    if (Position() >= 32768) return 0;
    return TMemoryStream::Read(b, n);
  }
};

TEST_F(StreamSocket, LocalStreamFailuresFailTheTransfer) {
  {
    LoopbackPeer p;
    p.SendPattern(5000).Close();
    Connect(p);
    ShortWriteStream target;
    EXPECT_THROW(sock->ReceiveStream(&target, 5000, 0), EWriteError);
    sock->Disconnect();
  }
  {
    FailingReadStream source;
    std::vector<char> data(100000, 'z');
    source.Write(data.data(), static_cast<std::int64_t>(data.size()));
    LoopbackPeer p;
    p.Collect();
    Connect(p);
    EXPECT_THROW(sock->SendStream(&source, 0), EReadError);
  }
}

// A stream of several GiB that holds nothing: reads give zeros, writes count.
class HugeStream : public TStream {
 public:
  explicit HugeStream(std::int64_t size) : size_(size) {}
  std::int64_t Read(void* b, std::int64_t n) override {
    if (n > size_ - pos_) n = size_ - pos_;
    if (n < 0) n = 0;
    std::memset(b, 'h', static_cast<std::size_t>(n));
    pos_ += n;
    return n;
  }
  std::int64_t Write(const void*, std::int64_t n) override {
    pos_ += n;
    if (pos_ > size_) size_ = pos_;
    return n;
  }
  std::int64_t Seek(std::int64_t off, TSeekOrigin o) override {
    if (o == TSeekOrigin::soBeginning) pos_ = off;
    else if (o == TSeekOrigin::soCurrent) pos_ += off;
    else pos_ = size_ + off;
    return pos_;
  }
  std::int64_t Size() override { return size_; }

 private:
  std::int64_t size_;
  std::int64_t pos_ = 0;
};

TEST_F(StreamSocket, PositionsBeyondFourGiB) {
  const std::int64_t big = 5LL * 1024 * 1024 * 1024;
  {
    LoopbackPeer p;
    p.Collect(1000);
    RecordProgress();
    Connect(p);
    HugeStream source(big + 1000);
    sock->SendStream(&source, big);
    ASSERT_TRUE(p.WaitDone());
    EXPECT_EQ(p.Received(), std::string(1000, 'h'));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].perc, 100);
    EXPECT_EQ(progress[0].bytes, INT32_MAX);  // clamped
    EXPECT_EQ(source.Position(), big + 1000);
    // What a handler of the event reads as the bytes moved: the true position.
    EXPECT_EQ(ProgressBytes(sock, progress[0].bytes), big + 1000);
    EXPECT_EQ(ProgressBytes(sock, 4096), 4096);
    EXPECT_EQ(ProgressBytes(nullptr, INT32_MAX), INT32_MAX);
    sock->Disconnect();
  }
  {
    progress.clear();
    LoopbackPeer p;
    p.SendPattern(700).Close();
    Connect(p);
    HugeStream target(big);
    sock->ReceiveStream(&target, 700, big);
    EXPECT_EQ(target.Position(), big + 700);
    EXPECT_EQ(progress.back().bytes, INT32_MAX);
  }
}

TEST_F(StreamSocket, DisconnectTwiceFiresOnce) {
  LoopbackPeer p;
  int events = 0;
  sock->OnDisconnected = [&](void*) { ++events; };
  Connect(p);
  sock->Disconnect();
  sock->Disconnect();
  EXPECT_EQ(events, 1);
  EXPECT_EQ(sock->SocketHandle, ws::INVALID_SOCKET);
}

TEST_F(StreamSocket, PeerCloseArrivesAsNotification) {
  LoopbackPeer p;
  p.Close();
  int events = 0;
  sock->OnDisconnected = [&](void*) { ++events; };
  Connect(p);
  ASSERT_TRUE(nettest::PumpUntil([&] { return sock->Closed; }));
  EXPECT_EQ(events, 1);
  EXPECT_NE(sock->SocketHandle, ws::INVALID_SOCKET);  // stays open until Disconnect
}

TEST(SocketBase, Defaults) {
  TmsSocket s(nullptr);
  EXPECT_EQ(s.Version(), "2.02");
  s.SetVersion("9.99");
  EXPECT_EQ(s.Version(), "2.02");
  EXPECT_EQ(s.SleepDelay, -1);
  EXPECT_EQ(s.TimeOut(), 60);
  ASSERT_NE(s.TimeCounter, nullptr);
  EXPECT_EQ(s.TimeCounter->TimeOut, 60);
  s.SetTimeOut(7);
  EXPECT_EQ(s.TimeCounter->TimeOut, 7);
  EXPECT_FALSE(s.Blocking);
  EXPECT_EQ(s.SocketHandle, ws::INVALID_SOCKET);
  EXPECT_NE(s.WindowHandle, 0u);
  EXPECT_FALSE(s.TimedOut());
  // An operation on a socket that is not there fails in Winsock.
  EXPECT_THROW(s.SendBuffer("x", 1), EWinsockError);
}

TEST(SocketBase, WithoutTheBindingEveryCallSaysSo) {
  TmsSocket s(nullptr);
  TmsWinsock* saved = msWinsock;
  msWinsock = nullptr;  // as before the library started Winsock
  qftest::ExpectRaised<EWinsockError>(
      [&] { s.SendBuffer("x", 1); },
      [&](const EWinsockError& e) {
        EXPECT_EQ(e.Message, "Winsock not loaded");
      });
  msWinsock = saved;
}

}  // namespace
