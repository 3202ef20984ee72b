// The error of a TLS session on a socket: what failed, so that the FTP client and
// the job can tell a refused or broken session from the other socket errors. The
// message is English, for traces; the job logs its own texts.
#pragma once
#include <string>

#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/tls_policy.h"

enum TmsTlsFailure {
  tfUnavailable,  // no TLS engine on this system
  tfRefused,      // the server refused to start TLS ("AUTH TLS", "PBSZ", "PROT")
  tfHandshake,    // the handshake failed
  tfCertificate,  // the server's certificate failed the check (chain, name, pin)
  tfCut,          // the connection ended without the peer's close_notify
  tfProtocol,     // a bad record while data moved
};

// Failure is the coarse kind that the job's log line follows; Problem the class
// of tls_policy.h and Cause its text for a person. The message, for traces, is the
// class's name and the English detail ("certificate-pin: ...").
class EmsTlsError : public Exception {
 public:
  EmsTlsError(TmsTlsFailure failure, std::string message,
              plat::TlsProblem problem = plat::TlsProblem::kNone, std::string cause = std::string())
      : Exception(std::string(plat::TlsProblemName(problem != plat::TlsProblem::kNone
                                                          ? problem
                                                          : ProblemOf(failure))) +
                      ": " + message,
                  failure == tfCut ? rkTransient : rkPermanent),
        Failure(failure),
        Problem(problem != plat::TlsProblem::kNone ? problem : ProblemOf(failure)),
        Cause(cause.empty() ? plat::TlsProblemCause(Problem) : std::move(cause)) {}
  const char* ClassName() const override { return "EmsTlsError"; }
  TmsTlsFailure Failure;
  plat::TlsProblem Problem;
  std::string Cause;

 private:
  static plat::TlsProblem ProblemOf(TmsTlsFailure f) {
    switch (f) {
      case tfUnavailable: return plat::TlsProblem::kUnavailable;
      case tfRefused: return plat::TlsProblem::kRefused;
      case tfCertificate: return plat::TlsProblem::kUntrusted;
      case tfCut: return plat::TlsProblem::kCut;
      case tfProtocol: return plat::TlsProblem::kBadRecord;
      default: return plat::TlsProblem::kHandshake;
    }
  }
};

// The server's refusal of a transfer whose TLS data connection came up without
// resuming the session offered (servers that require session reuse refuse those).
// It stays the server's error with its reply as the message, so traces, the error
// file and the retry rules see what they saw before; Cause adds why for a person.
class EmsTlsReuseRefused : public EmsServerError {
 public:
  explicit EmsTlsReuseRefused(std::string reply)
      : EmsServerError(reply, FtpReplyRetry(reply)),
        Cause(
            "the data connection's TLS session did not resume the control connection's, "
            "which the server requires: " +
            Message) {}
  std::string Cause;
};
