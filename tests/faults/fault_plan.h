// Faults that the job tables put into the scripted peer's exchange: which command
// (the n-th of its word) meets which fault.
#pragma once
#include <string>

#include "support/scripted_ftp_peer.h"

namespace faults {

enum class Fault {
  kClose,       // the control connection is closed instead of the reply
  kDataReset,   // the data connection is reset half-way; final reply 426
  kDataShort,   // the data connection ends normally half-way; final reply 426
  kNoFinal,     // all data moves, then the control connection closes before the final reply
  kStall,       // the reply never comes (the connection stays open and silent)
  kStallData,   // the data connection goes silent half-way for longer than the time-out
  kStallFinal,  // all data moves, then the final reply never comes
};

const char* FaultName(Fault f);

// Step names: "greeting", a command word, or "DATA" for PASV/PORT by mode.
std::string VerbOf(const std::string& step, bool passive);

// Puts `fault` on the `nth` command of the step's word (the ones before it get the
// peer's usual reply). `half` is the number of bytes moved before a half-way fault.
// Greeting faults hit every connection unless `first_only`; the caller then
// restores the greeting (see RestoreGreetingAfterFirst).
void Inject(qftest::ScriptedFtpPeer& peer, const std::string& step, int nth, Fault fault,
            bool passive, long long half);

// The usual reply of a word, as the peer gives it when nothing is scripted.
qftest::Reply UsualReply(const std::string& verb);

}  // namespace faults
