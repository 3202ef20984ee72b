// TmsFTPClient: the passive announcement of the next transfer sent in the same
// write as the "SIZE" before it (PipelinePassive), so that it costs no round trip
// of its own. RFC 959 servers answer the commands of a connection in the order
// they came, and the pair is read back in that order; the server gets the second
// line only after it has answered the first, whatever it does with its input
// during a transfer (both go out after the transfer's final reply).
//
// What keeps it safe:
//  - only in passive mode ("PORT" needs a listener of ours first) and only when the
//    caller said that a transfer follows (TransferFollows);
//  - the announcement is the one the transfer would send ("EPSV" where it would,
//    "PASV" otherwise), and a refusal of it only means that the transfer announces
//    again (a refused "EPSV" over IPv4 turns to "PASV" as it always does);
//  - a reply that does not fit its command (a "SIZE" answered with 1xx or 3xx or
//    a passive reply, an announcement answered with 1xx or 3xx) turns the
//    pipelining off for the rest of this client's life, and the control connection,
//    out of step, fails the step (a transient failure: a new login puts it right);
//  - a 421 to "SIZE" is the server leaving: its second reply is not waited for;
//    a line that ends before that reply leaves the size as it was given;
//  - the port is kept for the next data transfer of this login only, for at most
//    kKeptPassiveMs (pyftpdlib closes an unused passive listener after 30 s).
#include <cstdint>
#include <string>

#include "ftp/msFTP.h"
#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"

namespace {

constexpr std::uint64_t kKeptPassiveMs = 10000;

// Whether a reply code is no answer to "SIZE": a mark or an intermediate reply,
// or the reply to a passive announcement.
bool NotASizeReply(int code) { return code < 200 || code / 100 == 3 || code == 227 || code == 229; }

// The control connection no longer pairs replies with commands: worth a new login.
[[noreturn]] void RaiseOutOfStep(const std::string& reply) {
  EmsServerError error("Reply out of step with the commands sent: " + reply);
  error.Retry = rkTransient;
  throw error;
}

}  // namespace

bool TmsFTPClient::TakeTransferFollows() {
  const bool follows = TransferFollows;
  TransferFollows = false;
  return follows && PipelinePassive && PassiveMode && !PipelineOff_;
}

void TmsFTPClient::ForgetKeptPassive() {
  KeptPassive_ = false;
  KeptPort_ = 0;
}

bool TmsFTPClient::TakeKeptPassive(std::uint16_t& Port) {
  if (!KeptPassive_) return false;
  const bool fresh = plat::TickCount64() - KeptAt_ <= kKeptPassiveMs;
  Port = KeptPort_;
  ForgetKeptPassive();
  return fresh;
}

std::int64_t TmsFTPClient::AskSizeAnnouncing(const std::string& Name) {
  CheckCommandArgument(Name);
  ForgetKeptPassive();
  const bool extended = RemoteInet.IsV6() || (Epsv && !EpsvRefused_);
  SendLines({"SIZE " + Name, extended ? "EPSV" : "PASV"});
  const int code = ReadReply();
  if (NotASizeReply(code)) {
    PipelineOff_ = true;
    RaiseOutOfStep(LastReply);
  }
  const std::int64_t size = SizeOfReply(code);
  // The server is leaving: the next command finds the line lost, as without this.
  if (code == 421 || Closed || !Connected) return size;
  const int announced = ReadReply();
  // A line that ended here is a lost line for the next command, as without this.
  if (Closed || !Connected) return size;
  if (announced < 200 || announced / 100 == 3) {
    PipelineOff_ = true;
    RaiseOutOfStep(LastReply);
  }
  std::uint16_t port = 0;
  if (announced / 100 == 2) {
    const bool parsed = extended ? ParseEpsvReply(LastReply, port) : [&] {
      std::string host_text;
      return ParsePasvReply(LastReply, host_text, port);
    }();
    if (parsed) {
      KeptPassive_ = true;
      KeptPort_ = port;
      KeptAt_ = plat::TickCount64();
    }
  } else if (extended && !RemoteInet.IsV6() && announced / 100 == 5) {
    // As AnnouncePassive: "PASV" from now on for this connection.
    EpsvRefused_ = true;
  }
  return size;
}
