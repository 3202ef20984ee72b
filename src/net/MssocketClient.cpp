// TmsClientSocket: host and proxy texts, connecting with time-out and
// cancelation, and numbered (possibly multi-line) replies.
#include <cctype>
#include <cstring>
#include <limits>

#include "net/Mssocket.h"
#include "net/MssocketInternal.h"
#include "net/MssocketWait.h"
#include "net/msWaitBounds.h"
#include "net/msutils.h"
#include "platform/decimal.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"
#include "platform/pumping_wait.h"

using mssocket_detail::SocketWait;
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

TmsClientSocket::TmsClientSocket(TComponent* Owner) : TmsSocket(Owner) { DefaultPort = 0; }

void TmsClientSocket::SetHost(const std::string& Text) {
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): Text may be Host_ itself
  const std::string Value = Text;  // SetProxy passes Host itself
  HostError_.clear();
  HostBracketed_ = false;
  if (!Proxy_.empty()) {
    // The whole text goes to the proxy.
    Host_ = ShortString(Value);
    if (DefaultPort > 0) Port = DefaultPort;
    return;
  }
  const TmsServerText t = SplitServerText(Value);
  HostError_ = t.Problem;  // Connect refuses the text then
  HostBracketed_ = t.Bracketed;
  Host_ = ShortString(t.Host);
  if (!t.HasPort) {
    if (DefaultPort > 0) Port = DefaultPort;
  } else {
    Port = PortOrDefault(t.PortText, DefaultPort);
  }
}

void TmsClientSocket::SetProxy(const std::string& Text) {
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): Text may be Proxy_ itself
  const std::string Value = Text;
  const std::size_t p = Value.find(':');
  if (p == std::string::npos) {
    Proxy_ = ShortString(Value);
    ProxyPort = 0;
    // With the proxy gone, a "host:port" text is split again (an IPv6 address
    // kept from "[address]" goes back in its brackets, or its colons would split it).
    if (Proxy_.empty()) SetHost(HostBracketed_ ? "[" + Host_ + "]" : Host_);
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
  // A stale notification of the last connection (its close above all) taken for
  // this one would cut its multi-line replies short: a new window drops them.
  if (ConnectedBefore_) RenewWindow();
  ConnectedBefore_ = true;
  const bool viaProxy = !Proxy_.empty();
  if (!viaProxy && !HostError_.empty()) throw EArgumentError(HostError_);
  ResetState();
  if (OnConnecting) OnConnecting(this);

  const std::uint16_t port = static_cast<std::uint16_t>(viaProxy ? ProxyPort : Port);
  const std::vector<TmsInetAddress> addresses = w.ResolveAll(viaProxy ? Proxy_ : Host_);
  RemotePort = port;

  // Each address in turn, all of them within TimeOut (one deadline, taken here):
  // an address that does not answer gets its share of the time left, so that the
  // next ones still get a chance; the last one gets all that is left. The error
  // of the last attempt is the one raised.
  const SocketWait whole(*this, TmsDeadline::After(TimeOut()), SocketWait::Bound::kDeadlineOnly);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const bool last = i + 1 == addresses.size();
    TmsDeadline until = whole.Deadline();
    if (!last) {
      const std::int64_t left = whole.Deadline().LeftMs(std::numeric_limits<int>::max());
      std::int64_t share = left / static_cast<std::int64_t>(addresses.size() - i);
      if (share < wait_bounds::kAddressShareMinMs)
        share = left < wait_bounds::kAddressShareMinMs ? left : wait_bounds::kAddressShareMinMs;
      until = TmsDeadline::Earlier(until, TmsDeadline::AfterMs(share));
    }
    try {
      ConnectTo(addresses[i], port, until);
      break;
    } catch (const EmsCanceledError&) {
      throw;
    } catch (const EmsTimedOutError&) {
      if (last || whole.Deadline().Passed()) throw;
    } catch (const EWinsockError&) {
      if (last || whole.Deadline().Passed()) throw;
    }
  }
  if (OnConnected) OnConnected(this);
}

void TmsClientSocket::ConnectTo(const TmsInetAddress& Address, std::uint16_t Port_,
                                const TmsDeadline& Until) {
  TmsWinsock& w = Winsock();
  if (SocketHandle != ws::INVALID_SOCKET) {
    // The socket of an address that did not answer in its share of the time (or
    // refused); what it had posted is dispatched before the flags start afresh.
    w.closesocket(SocketHandle);
    SocketHandle = ws::INVALID_SOCKET;
    plat::ProcessMessages();
  }
  Connected = false;
  Closed = false;
  ErrorCode = 0;
  RemoteInet = Address;
  RemoteAddress = Address.V4Address();

  SocketHandle = w.socket(Address.Family, ws::SOCK_STREAM, 0);
  if (SocketHandle == ws::INVALID_SOCKET) RaiseSocketError(w.WSAGetLastError());

  SetBlockingMode(Blocking);
  SelectEvents();

  if (Address.IsV6()) {
    ws::sockaddr_in6 addr;
    Address.ToRecord(Port_, addr);
    LastResult = w.connect6(SocketHandle, &addr, sizeof addr);
  } else {
    ws::sockaddr_in addr;
    Address.ToRecord(Port_, addr);
    LastResult = w.connect(SocketHandle, &addr, sizeof addr);
  }
  if (LastResult == ws::SOCKET_ERROR) {
    const int code = w.WSAGetLastError();
    if (Blocking || code != ws::WSAEWOULDBLOCK) RaiseSocketError(code);
  }
  if (Blocking) return;

  // Bounded by this address's share of the connect's time.
  const SocketWait wait(*this, Until, SocketWait::Bound::kDeadlineOnly);
  if (!wait.Deadline().PumpUntil([this] { return Connected || ErrorCode != 0 || Canceled; }))
    throw EmsTimedOutError();
  // A peer that accepts, sends and resets at once may have its close dispatched
  // in the same pass as the connect: the connection was made, and its reset
  // belongs to its data (the close notification keeps it for the first read).
  if (!Connected && ErrorCode != 0) RaiseSocketError(ErrorCode);
  if (Canceled) throw EmsCanceledError();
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
    // A time-out of 0 or less still gives the reply one second (as the idle
    // counter, which then fires at the first tick); inside a phase that must end
    // as a whole (a login attempt) the reply ends with it at the latest.
    s_.ReadDeadline = s_.PhaseDeadline.Within(seconds).Tick();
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
