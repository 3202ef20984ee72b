// TmsFTPClient: how a data connection is announced on the control connection --
// "PASV" or "EPSV" (passive), "PORT" or "EPRT" (active) -- and the replies that
// give the passive data port.
//
// IPv4 keeps "PASV" and "PORT". Over IPv6 only the extended commands (RFC 2428)
// can carry the address and port, so they are used there; Epsv asks for "EPSV" over
// IPv4 too, with "PASV" after a refusal (remembered for the connection).
#include <cstdio>
#include <cstring>

#include "ftp/msFTP.h"
#include "net/Mswsock.h"
#include "net/msutils_words.h"
#include "platform/exceptions.h"

namespace {

// A port text of an extended reply or command: 1 to 5 decimal digits, 1..65535.
bool ParsePortDigits(const std::string& text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

bool TmsFTPClient::ParseEpsvReply(const std::string& Reply, std::uint16_t& DataPort) {
  // "229 Entering Extended Passive Mode (|||6446|)": in parentheses, three
  // delimiters, the port, the delimiter again. The delimiter is any printable
  // character but a digit (RFC 2428 suggests "|"); no address may be given.
  const std::size_t open = Reply.find('(');
  if (open == std::string::npos) return false;
  const std::size_t close = Reply.find(')', open);
  if (close == std::string::npos) return false;
  const std::string text = Reply.substr(open + 1, close - open - 1);
  if (text.size() < 5) return false;
  const char d = text[0];
  if (d < 33 || d > 126 || (d >= '0' && d <= '9')) return false;
  if (text[1] != d || text[2] != d || text.back() != d) return false;
  return ParsePortDigits(text.substr(3, text.size() - 4), DataPort);
}

std::uint16_t TmsFTPClient::AnnouncePassive() {
  // Announced already, in the write of the "SIZE" before (msFTPPipeline.cpp).
  std::uint16_t kept = 0;
  if (TakeKeptPassive(kept)) return kept;
  const bool v6 = RemoteInet.IsV6();
  if (v6 || (Epsv && !EpsvRefused_)) {
    SendLine("EPSV");
    const int code = ReadReply();
    if (code / 100 == 2) {
      std::uint16_t port = 0;
      if (!ParseEpsvReply(LastReply, port)) throw EmsServerError("Problems getting the parameters");
      return port;
    }
    // Over IPv6 there is nothing to fall back to; over IPv4 a server that does not
    // know the command (a permanent refusal) gets "PASV", now and for the rest of
    // this connection. Any other reply fails the transfer as a refused PASV would.
    if (v6 || code / 100 != 5) throw EmsServerError(LastReply, FtpReplyRetry(LastReply));
    EpsvRefused_ = true;
  }
  SendLine("PASV");
  ExpectClass(2);
  std::string host_text;
  std::uint16_t data_port = 0;
  if (!ParsePasvReply(LastReply, host_text, data_port))
    throw EmsServerError("Problems getting the parameters");
  return data_port;
}

void TmsFTPClient::AnnounceActive(TmsListenerSocketBase& Listener) {
  if (RemoteInet.IsV6()) {
    // "EPRT |2|<our address on the control connection>|<listener's port>|".
    const std::uint16_t port = Listener.LocalPort();
    ws::sockaddr_in6 local{};
    std::int32_t len = sizeof local;
    if (msWinsock->getsockname6(SocketHandle, &local, &len) == -1)
      RaiseSocketError(msWinsock->WSAGetLastError());
    TmsInetAddress ours = TmsInetAddress::FromRecord(local);
    ours.ScopeId = 0;  // the zone is ours alone; the server has its own
    SendLine("EPRT |2|" + ours.Text() + "|" + std::to_string(port) + "|");
    ExpectClass(2);
    return;
  }
  ws::sockaddr_in addr{};
  std::int32_t len = sizeof addr;
  if (msWinsock->getsockname(Listener.SocketHandle, &addr, &len) == -1)
    RaiseSocketError(msWinsock->WSAGetLastError());
  unsigned char port_bytes[2];
  std::memcpy(port_bytes, &addr.sin_port, 2);  // network order: high byte first

  ws::sockaddr_in local{};
  len = sizeof local;
  if (msWinsock->getsockname(SocketHandle, &local, &len) == -1)
    RaiseSocketError(msWinsock->WSAGetLastError());
  unsigned char a[4];
  std::memcpy(a, &local.sin_addr.s_addr, 4);

  char line[64];
  std::snprintf(line, sizeof line, "PORT %d,%d,%d,%d,%d,%d", a[0], a[1], a[2], a[3],
                port_bytes[0], port_bytes[1]);
  SendLine(line);
  ExpectClass(2);
}
