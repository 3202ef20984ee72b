// libFuzzer entry: the input is what a server sends on the control connection.
// The FTP client reads replies with ReadReply (and its GetReplyCode) until the
// input is used up and the "server" has closed.
//
// No network: a module of our own stands under "wsock32.dll" and its recv hands
// out the input. Input layout: byte 0 chooses the socket mode and how the end of
// the input shows (orderly close or a reset); byte 1 the piece sizes recv hands
// out and how often a recv says "would block" first; the rest is the server's text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ftp/msFTP.h"
#include "net/Mswsock.h"
#include "net/msutils.h"
#include "platform/winsock_types.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "platform/modules.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr std::size_t kLongestLine = 2047;

struct Feed {
  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  unsigned piece = 1;       // largest piece one recv hands out
  unsigned blockEvery = 0;  // after n calls one says "would block" (0: never)
  bool resetAtEnd = false;  // the end shows as a reset instead of a close
  unsigned calls = 0;
  unsigned ends = 0;        // recv calls after the end of the input
  int lastError = 0;
  plat::WindowHandle wake = 0;
} g_feed;

int QF_STDCALL FeedRecv(ws::TSocket, char* buf, int len, int) {
  Feed& f = g_feed;
  ++f.calls;
  Check(len > 0);
  if (f.blockEvery != 0 && f.calls % (f.blockEvery + 1) == 0 && f.pos < f.size) {
    f.lastError = ws::WSAEWOULDBLOCK;
    // Data "arrives" at once: the notification wakes the socket's wait.
    plat::PostMessage(f.wake, plat::WM_SOCKET, 0, ws::FD_READ);
    return ws::SOCKET_ERROR;
  }
  if (f.pos >= f.size) {
    // A reader that keeps asking after the end would hang on a real peer.
    Check(++f.ends < 64);
    if (f.resetAtEnd) {
      f.lastError = ws::WSAECONNRESET;
      return ws::SOCKET_ERROR;
    }
    return 0;
  }
  std::size_t n = f.size - f.pos;
  if (n > f.piece) n = f.piece;
  if (n > static_cast<std::size_t>(len)) n = static_cast<std::size_t>(len);
  std::memcpy(buf, f.data + f.pos, n);
  f.pos += n;
  return static_cast<int>(n);
}

int QF_STDCALL FeedLastError() { return g_feed.lastError; }
int QF_STDCALL FeedStartup(std::uint16_t version, ws::WSADATA* data) {
  std::memset(data, 0, sizeof *data);
  data->wVersion = version;
  data->wHighVersion = version;
  return 0;
}
int QF_STDCALL FeedOk0() { return 0; }
int QF_STDCALL FeedAsyncSelect(ws::TSocket, plat::WindowHandle, std::uint32_t, std::int32_t) {
  return 0;
}
int QF_STDCALL FeedIoctl(ws::TSocket, std::int32_t, std::uint32_t*) { return 0; }
int QF_STDCALL FeedClose(ws::TSocket) { return 0; }

plat::ModuleExports g_exports;

// The reply code of a line as the FTP client's rule gives it, worked out here on
// its own: the first three characters (all when shorter) as a whole integer.
int ExpectedCode(const std::string& line) {
  const std::string head = line.substr(0, 3);
  std::size_t i = 0;
  while (i < head.size() && head[i] == ' ') ++i;
  bool negative = false;
  if (i < head.size() && (head[i] == '+' || head[i] == '-')) negative = head[i++] == '-';
  if (i == head.size()) return -1;
  int value = 0;
  for (; i < head.size(); ++i) {
    if (head[i] < '0' || head[i] > '9') return -1;
    value = value * 10 + (head[i] - '0');
  }
  return negative ? -value : value;
}

// The lines a reader must give for the whole text when the peer closes after it:
// cut at each LF, or after 2047 characters without one; the rest before the
// close is the last line (empty when the text ends with its line's LF). The first
// CR of each line is dropped. Nothing is lost or read twice.
std::vector<std::string> ExpectedLines(const char* text, std::size_t size) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t room = size - pos;
    if (room > kLongestLine) room = kLongestLine;
    const void* lf = std::memchr(text + pos, '\n', room);
    std::string line;
    if (lf != nullptr) {
      const std::size_t n = static_cast<const char*>(lf) - (text + pos);
      line.assign(text + pos, n);
      pos += n + 1;
    } else {
      line.assign(text + pos, room);
      pos += room;
    }
    const std::size_t cr = line.find('\r');
    if (cr != std::string::npos) line.erase(cr, 1);
    out.push_back(line);
    if (lf == nullptr && room < kLongestLine) break;  // the close
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto& f = g_exports.functions;
  f["WSAStartup"] = reinterpret_cast<void*>(&FeedStartup);
  f["WSACleanup"] = reinterpret_cast<void*>(&FeedOk0);
  f["WSAGetLastError"] = reinterpret_cast<void*>(&FeedLastError);
  f["recv"] = reinterpret_cast<void*>(&FeedRecv);
  f["WSAAsyncSelect"] = reinterpret_cast<void*>(&FeedAsyncSelect);
  f["ioctlsocket"] = reinterpret_cast<void*>(&FeedIoctl);
  f["closesocket"] = reinterpret_cast<void*>(&FeedClose);
  plat::RegisterModule("wsock32.dll", &g_exports);
  msWinsock = new TmsWinsock(0x0101);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::uint8_t pieces = data[1];

  TmsFTPClient client(nullptr);
  client.SocketHandle = 1;  // any handle: the module serves whichever it is given
  if (mode & 1) {
    client.Blocking = true;
    client.SetBlockingMode(true);
  }

  g_feed = Feed();
  g_feed.data = reinterpret_cast<const char*>(data + 2);
  g_feed.size = size - 2;
  g_feed.piece = 1u + (pieces & 0x0F) * 97u;
  g_feed.blockEvery = (mode & 1) ? 0u : (pieces >> 4);
  g_feed.resetAtEnd = (mode & 2) != 0;
  g_feed.wake = client.WindowHandle;

  std::vector<std::string> lines;  // of the current reply
  std::vector<std::string> all;    // of the whole run
  client.OnLineReceived = [&lines, &all](void*, const std::string& line) {
    lines.push_back(line);
    all.push_back(line);
  };

  // Every reply takes at least one byte, so the loop ends with the input.
  std::size_t replies = 0;
  while (!client.Closed) {
    Check(++replies <= g_feed.size + 1);
    lines.clear();
    int code = 0;
    try {
      code = client.ReadReply();
    } catch (const EWinsockError&) {
      Check(g_feed.resetAtEnd && g_feed.pos >= g_feed.size);
      break;
    }
    Check(!lines.empty());
    Check(client.LastReply.size() <= kLongestLine);
    Check(client.LastReply.find('\n') == std::string::npos);
    for (const std::string& l : lines) Check(l.size() <= kLongestLine);
    // The code is the first line's; LastReply is the last line that counted.
    Check(code == ExpectedCode(lines.front()));
    Check(code == client.GetReplyCode(lines.front()));
    Check(code >= -99 && code <= 999);
    bool seen = false;
    for (const std::string& l : lines) seen = seen || l == client.LastReply;
    Check(seen);
  }
  Check(g_feed.pos >= g_feed.size);
  // Every byte the server sent reached a line, in order, once. Reads after the
  // close (a multi-line reply still open) give empty lines.
  if (client.Closed) {
    const std::vector<std::string> expected = ExpectedLines(g_feed.data, g_feed.size);
    Check(all.size() >= expected.size());
    for (std::size_t i = 0; i < all.size(); ++i)
      Check(i < expected.size() ? all[i] == expected[i] : all[i].empty());
  }
  // The pump holds nothing of this run (the posted wake-ups are dispatched).
  plat::ProcessMessages();
  return 0;
}
