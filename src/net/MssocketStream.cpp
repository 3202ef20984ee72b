// TmsSocket transfers: buffers, lines and streams, all built on one loop shape.
//
// Each pass makes one send/recv call. In non-blocking mode a pass that moved
// nothing sleeps in the pump's wait until something is due (a notification, a
// timer tick, a posted message) instead of spinning; then the pending messages are
// dispatched, which is where time-outs, notifications and Cancel from handlers run.
// The flags are tested again after every pass.
#include <cstring>
#include <memory>
#include <vector>

#include "net/Mssocket.h"
#include "net/MssocketInternal.h"
#include "net/MssocketStreamLayer.h"
#include "net/MssocketWait.h"
#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "platform/pumping_wait.h"

using mssocket_detail::Clamp32;
using mssocket_detail::kStreamBlock;
using mssocket_detail::PercentOf;
using mssocket_detail::SocketWait;
using mssocket_detail::Winsock;

namespace {

// Longest line ReadLine returns is one less than this (2047 characters).
constexpr std::size_t kLineBufferSize = 2048;

}  // namespace

bool TmsSocket::ReadDeadlinePassed() const { return plat::DeadlinePassed(ReadDeadline); }

// One pass's error handling (the result was -1). Returns normally when the pass
// is simply repeated or the error is dropped because the loop is ending anyway.
#define QF_HANDLE_SOCKET_FAILURE()                                      \
  do {                                                                  \
    const int code = Winsock().WSAGetLastError();                       \
    if (Blocking) RaiseSocketError(code);                               \
    if (code != ws::WSAEWOULDBLOCK && !Canceled && !TimedOut())         \
      RaiseSocketError(code);                                           \
  } while (0)

void TmsSocket::SendBuffer(const void* Buffer, std::int32_t Count) {
  Layer().Send(static_cast<const char*>(Buffer), Count);
}

void TmsSocket::SendRaw(const char* data, std::int32_t Count) {
  std::int32_t sent = 0;
  SocketWait wait(*this, TmsDeadline());
  for (;;) {
    LastResult = Winsock().send(SocketHandle, data + sent, Count - sent, 0);
    bool progress = false;
    if (LastResult == ws::SOCKET_ERROR) {
      QF_HANDLE_SOCKET_FAILURE();
    } else if (LastResult > 0) {
      sent += LastResult;
      progress = true;
      wait.Progress();
    }
    const bool done = LastResult != ws::SOCKET_ERROR && sent >= Count;
    wait.EndPass(progress, done);
    if (done || wait.Over()) {
      wait.Finish(done);
      return;
    }
  }
}

std::int32_t TmsSocket::RecvBuffer(void* Buffer, std::int32_t Count) {
  // Bytes that came in behind a line are the stream's next bytes: they go first.
  if (Count > 0 && AheadCount() > 0) {
    std::size_t n = AheadCount();
    if (n > static_cast<std::size_t>(Count)) n = static_cast<std::size_t>(Count);
    std::memcpy(Buffer, Ahead_ + AheadStart_, n);
    TakeAhead(n);
    return static_cast<std::int32_t>(n);
  }
  return Layer().Recv(static_cast<char*>(Buffer), Count);
}

bool TmsSocket::BytesWaiting() {
  if (AheadCount() > 0 || Layer().Pending()) return true;
  std::uint32_t waiting = 0;
  if (Winsock().ioctlsocket(SocketHandle, ws::FIONREAD, &waiting) != 0) return false;
  return waiting > 0;
}

void TmsSocket::SendLine(const std::string& Line) {
  std::string data = Line + "\r\n";
  SendBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  if (LogLines) Lines.push_back(Line);
  if (OnLineSent) OnLineSent(this, Line);
}

void TmsSocket::SendLines(const std::vector<std::string>& Batch) {
  std::string data;
  for (const std::string& line : Batch) data += line + "\r\n";
  SendBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  for (const std::string& line : Batch) {
    if (LogLines) Lines.push_back(line);
    if (OnLineSent) OnLineSent(this, line);
  }
}

bool TmsSocket::BufferedLine(std::size_t& Length) const {
  const std::size_t have = AheadCount();
  const std::size_t look = have < kLineBufferSize - 1 ? have : kLineBufferSize - 1;
  const void* lf = std::memchr(Ahead_ + AheadStart_, '\n', look);
  if (lf != nullptr) {
    Length = static_cast<std::size_t>(static_cast<const char*>(lf) - (Ahead_ + AheadStart_)) + 1;
    return true;
  }
  // A line that fills the line buffer ends there; the rest is the next line.
  Length = look;
  return look == kLineBufferSize - 1;
}

void TmsSocket::ReadLine(std::string& Line) {
  LineCut = false;
  std::size_t length = 0;
  if (BufferedLine(length)) {
    // The whole line is here already: no system call and no message pass. Skipping
    // the pass is safe because nothing waited: whatever is pending (notifications,
    // ticks, a Cancel posted by a handler) stays queued, and the caller's next
    // wait (the next ReadLine that must recv, or any other loop) dispatches it
    // before it sleeps. Taking bytes counts as progress, as a recv would; and as at
    // the end of a waiting read the counter is left stopped, so that an idle
    // connection does not run out of time behind the caller's back.
    RestartTimeOut();
    StopTimeOut();
    if (Canceled) throw EmsCanceledError();
    if (SleepDelay >= 0) plat::Sleep(static_cast<std::uint32_t>(SleepDelay));
  } else {
    // The line's own deadline is the whole reply's (ReadDeadline), if one is set.
    SocketWait wait(*this, TmsDeadline::AtTick(ReadDeadline));
    bool done = false;
    for (;;) {
      // Unread bytes move to the front, so the recv gets all the free room (at
      // least half the buffer: fewer than 2047 bytes are left without a line).
      if (AheadStart_ > 0) {
        std::memmove(Ahead_, Ahead_ + AheadStart_, AheadCount());
        AheadEnd_ -= AheadStart_;
        AheadStart_ = 0;
      }
      LastResult = Layer().Recv(Ahead_ + AheadEnd_,
                                 static_cast<std::int32_t>(kReadAheadSize - AheadEnd_));
      if (Canceled) throw EmsCanceledError();
      bool progress = false;
      bool found = false;
      if (LastResult == ws::SOCKET_ERROR) {
        QF_HANDLE_SOCKET_FAILURE();
      } else if (LastResult == 0) {
        Closed = true;
      } else {
        AheadEnd_ += static_cast<std::size_t>(LastResult);
        found = BufferedLine(length);
        progress = true;
        wait.Progress();
      }
      // A peer that closed mid-line leaves the partial text as the last line.
      done = found || (Closed && LastResult == 0);
      wait.EndPass(progress, done);
      // Bytes that trickle in restart the idle count, not the deadline.
      if (done || wait.Over()) break;
    }
    if (SleepDelay >= 0) plat::Sleep(static_cast<std::uint32_t>(SleepDelay));
    // On a time-out or cancelation the bytes read so far stay in the buffer.
    wait.Finish(done);
    BufferedLine(length);  // after a close: whatever is left, maybe nothing
  }
  std::string text(Ahead_ + AheadStart_, length);
  TakeAhead(length);
  LineCut = length == kLineBufferSize - 1 && text.back() != '\n';
  std::size_t lf = text.find('\n');
  if (lf != std::string::npos) text.erase(lf);
  std::size_t cr = text.find('\r');
  if (cr != std::string::npos) text.erase(cr, 1);
  Line = text;
  if (LogLines) Lines.push_back(Line);
  if (OnLineReceived) OnLineReceived(this, Line);
}

// The stream loops use only the bytes each call moved, so their buffer is not
// cleared between blocks.
//
// SendStream reads and sends several blocks per pass (one read, one send): the
// system calls, not the bytes, were what an upload cost beyond curl's (which
// moves 64 KiB per call, the job had moved 32 KiB). A pass takes two blocks, and
// up to eight while the sends keep going out at once (a fast line); a send that
// had to wait brings it back to two, so that on a slow line the progress events
// still come every two blocks. Everything else stays per 32 KiB block: one
// progress event each, in the same order and with the same figures, a Cancel from
// one of them ends the transfer before the next block is counted, and a stream
// whose rest is whole blocks still ends with the pass that sends nothing.
void TmsSocket::SendStream(TStream* Stream, std::int64_t Offset) {
  constexpr std::int32_t kBaseSpan = 2 * kStreamBlock;
  constexpr std::int32_t kMaxSpan = 8 * kStreamBlock;
  constexpr std::uint64_t kQuickSendMs = 2;
  StreamPosition = Stream->Seek(Offset, TSeekOrigin::soBeginning);
  // A small file needs no room for the largest pass.
  const std::int64_t rest = Stream->Size() - StreamPosition;
  std::int32_t room = kMaxSpan;
  if (rest >= 0 && rest < kMaxSpan - kStreamBlock)
    room = static_cast<std::int32_t>((rest / kStreamBlock + 1) * kStreamBlock);
  if (room < kBaseSpan) room = kBaseSpan;
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(room)]);
  const auto report = [&](std::int64_t pos) {
    StreamPosition = pos;
    if (OnTransferProgress)
      OnTransferProgress(this, Clamp32(PercentOf(pos, Stream->Size())), Clamp32(pos), -1);
  };
  // A Cancel from a progress event ends the transfer where the next block's send
  // would have: that send on the closed socket raises what it raised there.
  const auto next_block = [&] {
    if (!Canceled) return;
    SendRaw(buffer.get(), 0);
    throw EmsCanceledError();
  };
  std::int32_t span = kBaseSpan;
  bool full = false;
  do {
    const std::int64_t from = Stream->Position();
    const std::int64_t n = Stream->Read(buffer.get(), span);
    full = n == span;
    // A short read is the end of the stream only when the stream says so; a
    // failing read must not pass for a complete transfer.
    if (n < 0 || (n < span && Stream->Position() < Stream->Size()))
      throw EReadError("Stream read error");
    const std::uint64_t sent_at = plat::TickCount64();
    SendBuffer(buffer.get(), static_cast<std::int32_t>(n));
    const bool quick = plat::TickCount64() - sent_at < kQuickSendMs;
    for (std::int64_t b = kStreamBlock; b < n; b += kStreamBlock) {
      report(from + b);
      next_block();
    }
    report(Stream->Position());
    if (n > 0 && n < span && n % kStreamBlock == 0) {
      // A last block that was whole: the pass that reads nothing, sends nothing
      // and reports once more.
      next_block();
      SendBuffer(buffer.get(), 0);
      report(Stream->Position());
    }
    if (full) {
      if (!quick)
        span = kBaseSpan;
      else if (span < kMaxSpan && 2 * span <= room)
        span *= 2;
    }
  } while (full);
}

// ReceiveStream asks for one block per recv, and for twice as much after a recv
// that filled what it asked for, up to kMaxReceiveSpan; a recv that brought less
// goes back to one block. Under Wine every recv is a wineserver round trip and
// brings one more socket notification to dispatch: a download of 32 KiB per call
// cost three times the blocking minimum per MiB there.
constexpr std::int32_t kMaxReceiveSpan = 8 * kStreamBlock;

void TmsSocket::ReceiveStream(TStream* Stream, std::int64_t Expected, std::int64_t Offset) {
  StreamPosition = Stream->Seek(Offset, TSeekOrigin::soBeginning);
  if (Expected == 0) Expected = -1;
  std::vector<char> buffer(kStreamBlock);
  std::int32_t span = kStreamBlock;
  std::int64_t received = 0;
  // A transfer may take hours: only the idle count (and a phase) bound it.
  SocketWait wait(*this, TmsDeadline());
  for (;;) {
    std::int32_t ask = span;
    if (Expected > 0 && Expected - received < ask) ask = static_cast<std::int32_t>(Expected - received);
    LastResult = RecvBuffer(buffer.data(), ask);
    if (Canceled) throw EmsCanceledError();
    bool progress = false;
    if (LastResult == ws::SOCKET_ERROR) {
      QF_HANDLE_SOCKET_FAILURE();
    } else if (LastResult == 0) {
      Closed = true;
    } else {
      const std::int64_t written = Stream->Write(buffer.data(), LastResult);
      // A stream that cannot take the data (disk full) fails the transfer.
      if (written != LastResult) throw EWriteError(WriteErrorText(*Stream));
      StreamPosition = Stream->Position();
      if (OnTransferProgress) {
        const std::int64_t pos = StreamPosition;
        const std::int32_t perc = Expected <= 0 ? -1 : Clamp32(PercentOf(pos, Expected));
        OnTransferProgress(this, perc, Clamp32(pos), -1);
      }
      wait.Progress();
      received += LastResult;
      progress = true;
      if (LastResult < span) {
        span = kStreamBlock;
      } else if (span < kMaxReceiveSpan) {
        span *= 2;
        buffer.resize(static_cast<std::size_t>(span));
      }
    }
    const bool done = (Closed && LastResult == 0) || received == Expected;
    wait.EndPass(progress, done);
    if (done || wait.Over()) {
      wait.Finish(done);
      return;
    }
  }
}

#undef QF_HANDLE_SOCKET_FAILURE
