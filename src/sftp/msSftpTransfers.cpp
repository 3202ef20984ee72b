// TmsSftpClient: the pipelined loops of a download and an upload. SFTP answers
// every read and write request on its own, so a transfer that waits for each
// answer before the next request moves one block per round trip; these loops keep
// megabytes of requests in flight instead, the way libssh2 pipelines them.
#include <cstring>
#include <memory>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "sftp/msSftpSession.h"

namespace {

// libssh2 (1.10) keeps read requests for four times the buffer of one
// libssh2_sftp_read in flight (up to 8 MiB) and hands out whatever arrived. It
// walks its list of requests on every call, so more in flight than the link
// needs costs CPU: 4 MiB keeps loopback busy.
constexpr std::size_t kReadBuffer = 1024 * 1024;

// Short answers in a row that brought no byte before the read is given up.
constexpr int kMaxEmptyAnswers = 3;

// The buffer of one libssh2_sftp_read once the server has answered short: libssh2
// then has a single request (of its largest, 30000 bytes) in flight, so that a
// short answer can no longer be followed by one for an offset asked before it.
// libssh2 1.10 keeps the packet of that answer when it fails on it (about 30 kB
// once per such download), and a pipeline would fail again at every short answer.
constexpr std::size_t kSingleRequestBuffer = 7500;

// libssh2's largest read request (1.10: 30000 bytes); it asks for four times the
// buffer of a call ahead, in requests of this size.
constexpr std::uint64_t kLargestReadRequest = 30000;

// The buffer of a read once every byte the file's size promised is in: libssh2
// tops its requests up to four times the buffer, less what is still asked, so one
// byte asks nothing more while the request beyond the end is in flight, and the
// end alone (a request of four bytes) when nothing is.
constexpr std::size_t kEndProbeBuffer = 1;

// The buffer of the first libssh2_sftp_read of a file of known size: requests that
// reach one past the file's end, so that the answer that tells the end comes in
// the same round trip as the bytes. More than that cost CPU for nothing: every
// request beyond the end is an answer that libssh2 must take in and throw away, and
// with kReadBuffer a file of a few kB drew 128 of them (perf: a small download
// cost seven times the CPU of its upload, 143 sends and 560 receives per file).
std::size_t ReadBufferFor(std::int64_t Expected) {
  if (Expected < 0) return kReadBuffer;
  const std::uint64_t want =
      (static_cast<std::uint64_t>(Expected) + kLargestReadRequest + 3) / 4 + 1;
  if (want < kSingleRequestBuffer) return kSingleRequestBuffer;
  return want < kReadBuffer ? static_cast<std::size_t>(want) : kReadBuffer;
}

// The buffer of the next libssh2_sftp_read of a file of Expected bytes once
// Total are in, at most Cap.
std::size_t NextAsk(std::int64_t Expected, std::int64_t Total, std::size_t Cap) {
  if (Total == Expected) return kEndProbeBuffer;
  const std::size_t left = ReadBufferFor(Expected > Total ? Expected - Total : 0);
  return left < Cap ? left : Cap;
}

// libssh2_sftp_write sends the whole buffer it is given as requests of about
// 30 kB and returns as soon as the first of them are answered; it must then be
// given the same bytes again from the first unanswered one on. The loop keeps at
// least kWriteAhead bytes behind that point, so the requests in flight never run
// dry at a block's end (a buffer given once and written to its end would let the
// pipeline empty before every next block). Up to twice that is in flight, as much
// as OpenSSH's channel window takes; libssh2 walks the requests of the buffer on
// every call, and a larger one measured slower.
constexpr std::size_t kWriteAhead = 1024 * 1024;

}  // namespace

void TmsSftpClient::ReportProgress(std::int64_t Bytes) {
  if (OnRemoteProgress) OnRemoteProgress(this, Bytes);
  // A transfer whose every call moves bytes never waits: the window's close
  // request and the time counter's ticks are dispatched here.
  plat::ProcessMessagesAfterProgress();
  if (Canceled) throw EmsCanceledError();
}

namespace {

// libssh2's texts for a read reply that breaks the protocol (1.10): an answer
// longer than asked, or not a read answer at all. libssh2 reports them with the
// same code as a server's refusal.
// Drops the read requests in flight and their answers (discarded as they come)
// and has the next read ask from exactly At. libssh2's seek does nothing when it
// believes it stands there already; the step aside makes it start afresh.
void RestartReadAt(LIBSSH2_SFTP_HANDLE* File, libssh2_uint64_t At) {
  libssh2_sftp_seek64(File, At + 1);
  libssh2_sftp_seek64(File, At);
}

bool ReadBreach(const char* Text) {
  return Text != nullptr && (std::strcmp(Text, "FXP_READ response too big") == 0 ||
                             std::strncmp(Text, "SFTP Protocol badness", 21) == 0 ||
                             std::strcmp(Text, "Response too small") == 0 ||
                             std::strcmp(Text, "sftp_read() internal error") == 0);
}

}  // namespace

std::int64_t TmsSftpClient::ReadAll(LIBSSH2_SFTP_HANDLE* File, const std::string& Remote,
                                    TStream* Stream, std::int64_t Expected, bool Stated) {
  // Only the bytes each call placed are used: the buffer is not cleared (a
  // cleared MiB per file was a small download's next largest cost).
  const std::size_t size = ReadBufferFor(Expected);
  std::unique_ptr<char[]> block(new char[size]);
  std::int64_t total = 0;
  int empty_answers = 0;
  std::size_t ask = size;
  // Whether a short answer or an end to confirm had the read start afresh: from
  // then on libssh2 keeps a single request in flight, asked from exactly where
  // the read stands.
  bool single = false;
  for (;;) {
    const libssh2_uint64_t before = libssh2_sftp_tell64(File);
    const ssize_t n = Drive([&] { return libssh2_sftp_read(File, block.get(), ask); });
    if (n == 0) {
      // libssh2 takes an end-of-file answer to any request in flight for the
      // end, also to one asked beyond a short answer before it: the bytes in
      // between would be lost. Only an end answered to a read from exactly
      // where the file stands now is its end; or one that follows exactly the
      // bytes of the size the server has just stated (the caller asks again
      // afterwards, so a file that changed meanwhile is still caught).
      if (single || (Stated && total == Expected)) return total;
      const libssh2_uint64_t at = libssh2_sftp_tell64(File);
      RestartReadAt(File, at);
      // The answer that confirms the end is one request's: no read-ahead of
      // megabytes beyond it.
      single = true;
      ask = kSingleRequestBuffer;
      continue;
    }
    ssize_t got = n;
    if (n < 0) {
      char* text = nullptr;
      libssh2_session_last_error(Session_, &text, nullptr, 0);
      if (n != LIBSSH2_ERROR_SFTP_PROTOCOL) RaiseSftp("SFTP read", Remote, static_cast<int>(n));
      if (ReadBreach(text))
        throw EmsSftpSessionError("SFTP read \"" + Remote + "\" failed: the server broke the " +
                                  "protocol (" + text + ")");
      if (text == nullptr || std::strcmp(text, "Read Packet At Unexpected Offset") != 0)
        RaiseSftp("SFTP read", Remote, static_cast<int>(n));
      // A short answer (SFTP allows one anywhere): libssh2 1.10 placed the bytes
      // up to it and then fails on the next answer, which is for the offset it
      // had asked before. The bytes placed are the file's up to where the read
      // stands now; the requests in flight are dropped (their answers are
      // discarded as they come) and reading goes on from exactly there.
      const libssh2_uint64_t at = libssh2_sftp_tell64(File);
      got = static_cast<ssize_t>(at - before);
      RestartReadAt(File, at);
      single = true;
      ask = kSingleRequestBuffer;
      // Answers of no bytes at all would have the loop ask for ever.
      if (got == 0 && ++empty_answers > kMaxEmptyAnswers)
        throw EmsSftpSessionError("SFTP read \"" + Remote + "\" failed: the server broke the " +
                                  "protocol (read answers without bytes)");
      if (got == 0) continue;
    }
    empty_answers = 0;
    // A stream that cannot take the bytes raises EWriteError from here.
    Stream->WriteBuffer(block.get(), got);
    total += got;
    // libssh2 tops its requests up to four times the buffer of each call: asking
    // for no more than what is left keeps that top-up from reaching past the end,
    // and once the promised bytes are in, the requests already in flight tell the
    // end (a small file drew a top-up request beyond its end at every call that
    // followed its bytes, whose answer was thrown away unread).
    if (Expected >= 0) ask = NextAsk(Expected, total, single ? kSingleRequestBuffer : size);
    ReportProgress(total);
  }
}

std::int64_t TmsSftpClient::WriteAll(LIBSSH2_SFTP_HANDLE* File, const std::string& Remote,
                                     TStream* Stream) {
  std::vector<char> buffer(2 * kWriteAhead);
  // [head, tail): the stream's bytes not yet answered by the server.
  std::size_t head = 0, tail = 0;
  bool end = false;
  std::int64_t total = 0;
  for (;;) {
    if (!end && tail - head < kWriteAhead) {
      if (head > 0) {
        std::memmove(buffer.data(), buffer.data() + head, tail - head);
        tail -= head;
        head = 0;
      }
      while (!end && tail < buffer.size()) {
        const std::int64_t got =
            Stream->Read(buffer.data() + tail, static_cast<std::int64_t>(buffer.size() - tail));
        if (got < 0) throw EReadError("Stream read error");
        if (got == 0) end = true;
        tail += static_cast<std::size_t>(got);
      }
    }
    if (head == tail) return total;
    const ssize_t n =
        Drive([&] { return libssh2_sftp_write(File, buffer.data() + head, tail - head); });
    if (n < 0) RaiseSftp("SFTP write", Remote, static_cast<int>(n));
    head += static_cast<std::size_t>(n);
    total += n;
    ReportProgress(total);
  }
}
