// TmsClientSocket: host and proxy texts, connecting with time-out and
// cancelation, and numbered (possibly multi-line) replies.
#include <cctype>
#include <cstring>

#include "net/Mssocket.h"
#include "net/MssocketInternal.h"
#include "net/msutils.h"
#include "platform/message_pump.h"

using mssocket_detail::kIdleWaitMs;
using mssocket_detail::Winsock;

namespace {

// Host and Proxy are short strings of at most 255 characters.
std::string ShortString(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

// A port text that is no TCP port gives `fallback`.
std::int16_t PortOrDefault(const std::string& text, std::int16_t fallback) {
  std::uint16_t port = 0;
  if (!ParsePortText(text, port)) return fallback;
  // The field is signed 16-bit: ports above 32767 are stored with their bits.
  return static_cast<std::int16_t>(port);
}

}  // namespace

bool ParsePortText(const std::string& text, std::uint16_t& port) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
    if (value > 65535) return false;
  }
  if (negative && value != 0) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

TmsClientSocket::TmsClientSocket(TComponent* Owner) : TmsSocket(Owner) { DefaultPort = 0; }

void TmsClientSocket::SetHost(const std::string& Text) {
  const std::string Value = Text;  // SetProxy passes Host itself
  const std::size_t p = Value.find(':');
  if (p == std::string::npos || !Proxy_.empty()) {
    Host_ = ShortString(Value);
    if (DefaultPort > 0) Port = DefaultPort;
  } else {
    Host_ = ShortString(Value.substr(0, p));
    Port = PortOrDefault(Value.substr(p + 1), DefaultPort);
  }
}

void TmsClientSocket::SetProxy(const std::string& Text) {
  const std::string Value = Text;
  const std::size_t p = Value.find(':');
  if (p == std::string::npos) {
    Proxy_ = ShortString(Value);
    ProxyPort = 0;
    // With the proxy gone, a "host:port" text is split again.
    if (Proxy_.empty()) SetHost(Host_);
  } else {
    Proxy_ = ShortString(Value.substr(0, p));
    ProxyPort = PortOrDefault(Value.substr(p + 1), 0);
  }
}

int TmsClientSocket::GetReplyCode(const std::string&) { return 1; }

void TmsClientSocket::Connect() {
  TmsWinsock& w = Winsock();
  // A socket left open by an earlier connection is closed quietly first, so
  // repeated attempts do not leak one socket each.
  if (SocketHandle != ws::INVALID_SOCKET) {
    w.closesocket(SocketHandle);
    SocketHandle = ws::INVALID_SOCKET;
  }
  ResetState();
  if (OnConnecting) OnConnecting(this);

  SocketHandle = w.socket(ws::AF_INET, ws::SOCK_STREAM, 0);
  if (SocketHandle == ws::INVALID_SOCKET) RaiseSocketError(w.WSAGetLastError());

  ws::sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = ws::AF_INET;
  const bool viaProxy = !Proxy_.empty();
  const std::uint16_t port = static_cast<std::uint16_t>(viaProxy ? ProxyPort : Port);
  addr.sin_port = w.htons(port);
  addr.sin_addr.s_addr = w.ParseAddress(w.ResolveHost(viaProxy ? Proxy_ : Host_));
  RemoteAddress = addr.sin_addr.s_addr;
  RemotePort = port;

  SetBlockingMode(Blocking);
  SelectEvents();

  LastResult = w.connect(SocketHandle, &addr, sizeof addr);
  if (LastResult == ws::SOCKET_ERROR) {
    const int code = w.WSAGetLastError();
    if (Blocking || code != ws::WSAEWOULDBLOCK) RaiseSocketError(code);
  }

  if (!Blocking) {
    StartTimeOut();
    try {
      for (;;) {
        plat::ProcessMessages();
        if (Connected || ErrorCode != 0 || TimedOut() || Canceled) break;
        plat::WaitForWork(kIdleWaitMs);
      }
    } catch (...) {
      StopTimeOut();
      throw;
    }
    StopTimeOut();
    if (ErrorCode != 0) RaiseSocketError(ErrorCode);
    if (TimedOut()) throw EmsTimedOutError();
    if (Canceled) throw EmsCanceledError();
  }
  if (OnConnected) OnConnected(this);
}

int TmsClientSocket::ReadReplyLine(std::string& Line) {
  ReadLine(Line);
  // The rest of a cut line is no reply of its own: taken as one, it would be
  // matched to the next command and put the exchange out of step.
  std::string rest;
  while (LineCut && !Closed) ReadLine(rest);
  return GetReplyCode(Line);
}

namespace {

// Sets the socket's read deadline for the time of one reply, and clears it again.
class ReplyDeadline {
 public:
  ReplyDeadline(TmsSocket& s, std::int32_t seconds) : s_(s) {
    // A time-out of 0 or less gives the reply no bound of its own (as the idle
    // counter, which then fires at the first tick).
    const std::int32_t secs = seconds > 0 ? seconds : 1;
    s_.ReadDeadline = plat::TickCount64() + static_cast<std::uint64_t>(secs) * 1000u;
  }
  ~ReplyDeadline() { s_.ReadDeadline = 0; }
  ReplyDeadline(const ReplyDeadline&) = delete;
  ReplyDeadline& operator=(const ReplyDeadline&) = delete;

 private:
  TmsSocket& s_;
};

}  // namespace

int TmsClientSocket::ReadReply() {
  std::vector<std::string> none;
  return ReadReply(none, 0);
}

int TmsClientSocket::ReadReply(std::vector<std::string>& Lines, std::size_t MaxLines) {
  // The whole reply, every line of it, must arrive within TimeOut from now: a peer
  // that sends a byte a second, or adds line after line to a multi-line reply,
  // fails like a silent one instead of holding the caller for ever.
  ReplyDeadline deadline(*this, TimeOut());
  const int code = ReadReplyLine(LastReply);
  if (Lines.size() < MaxLines) Lines.push_back(LastReply);
  // "nnn-text" opens a multi-line reply, which ends with "nnn text" of the same code.
  if (code > 0 && LastReply.find('-') == 3) {
    for (;;) {
      if (ReadDeadlinePassed()) throw EmsTimedOutError();
      const int next = ReadReplyLine(LastReply);
      if (Lines.size() < MaxLines) Lines.push_back(LastReply);
      if ((next == code && LastReply.find(' ') == 3) || Closed) break;
    }
  }
  return code;
}
