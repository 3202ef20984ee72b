/*
 * Turns a named fault into a scripted reply of the FTP peer. Inject starts from the usual reply of
 * the command word, changes the fields that make up the fault, and then either replaces the
 * greeting or queues the reply behind as many normal ones as the chosen position needs. It has to
 * be called before the job sends the commands concerned.
 */
#include "fault_plan.h"

namespace faults {

namespace {

// The peer waits past the client's 30 s time-out before it speaks again.
constexpr int kBeyondTimeOutMs = 33000;

}  // namespace

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kClose: return "Close";
    case Fault::kDataReset: return "DataReset";
    case Fault::kDataShort: return "DataShort";
    case Fault::kNoFinal: return "NoFinal";
    case Fault::kStall: return "Stall";
    case Fault::kStallData: return "StallData";
    case Fault::kStallFinal: return "StallFinal";
  }
  // Reached only by a value outside the enumeration, as every enumerator returns above.
  return "?";
}

std::string VerbOf(const std::string& step, bool passive) {
  if (step == "DATA") return passive ? "PASV" : "PORT";
  return step;
}

qftest::Reply UsualReply(const std::string& verb) {
  if (verb == "PASV") return qftest::Reply("227 Entering Passive Mode ({h},{p}).");
  if (verb == "PORT") return qftest::Reply("200 PORT command successful.");
  if (verb == "USER") return qftest::Reply("331 Password required.");
  if (verb == "PASS") return qftest::Reply("230 Logged in.");
  if (verb == "CWD") return qftest::Reply("250 Folder changed.");
  if (verb == "TYPE") return qftest::Reply("200 Type set.");
  // Transfers: the data of the named file (or the listing) and 226.
  return qftest::Reply("150 Opening data connection.");
}

void Inject(qftest::ScriptedFtpPeer& peer, const std::string& step, int nth, Fault fault,
            bool passive, long long half) {
  const std::string verb = VerbOf(step, passive);
  qftest::Reply r = UsualReply(verb);
  switch (fault) {
    case Fault::kClose:
      r.silent = true;
      r.close_after = true;
      break;
    case Fault::kDataReset:
    case Fault::kDataShort:
      // Both faults stop after `half` bytes and differ only in the reset flag, that is, in how the
      // data connection ends.
      r.data.stop_after = half;
      r.data.reset = fault == Fault::kDataReset;
      r.final_text = "426 Connection closed; transfer aborted.";
      break;
    case Fault::kNoFinal:
      // Differs from kStallFinal only in close_after: here the client sees the connection end,
      // there it has to run into its own time-out.
      r.final_silent = true;
      r.close_after = true;
      break;
    case Fault::kStall:
      r.silent = true;
      break;
    case Fault::kStallData:
      r.data.stop_after = half;
      // The hold of 33 s outlasts the client's 30 s, so the client gives up before the peer's 426
      // is due.
      r.data.hold_ms = kBeyondTimeOutMs;
      r.final_text = "426 Transfer timed out.";
      break;
    case Fault::kStallFinal:
      r.final_silent = true;
      break;
  }
  // A greeting answers no command, so `nth` plays no part, and only the silent and close flags
  // carry over; a data or final-reply fault would leave a normal greeting.
  if (step == "greeting") {
    qftest::Reply g("220 QuorinTest ready");
    g.silent = r.silent;
    g.close_after = r.close_after;
    peer.SetGreeting(g);
    return;
  }
  std::vector<qftest::Reply> queue;
  // With nth = 3 the queue holds two usual replies and then the faulty one; with nth = 1 the first
  // command already meets the fault.
  for (int i = 1; i < nth; ++i) queue.push_back(UsualReply(verb));
  queue.push_back(r);
  peer.Script(verb, queue);
}

}  // namespace faults
