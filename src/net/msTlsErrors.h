// The error of a TLS session on a socket: what failed, so that the FTP client and
// the job can tell a refused or broken session from the other socket errors. The
// message is English, for traces; the job logs its own texts.
#pragma once
#include <string>

#include "platform/exceptions.h"

enum TmsTlsFailure {
  tfUnavailable,  // no TLS engine on this system
  tfRefused,      // the server refused to start TLS ("AUTH TLS", "PBSZ", "PROT")
  tfHandshake,    // the handshake failed
  tfCertificate,  // the server's certificate failed the check (chain, name, pin)
  tfCut,          // the connection ended without the peer's close_notify
  tfProtocol,     // a bad record while data moved
};

class EmsTlsError : public Exception {
 public:
  EmsTlsError(TmsTlsFailure failure, std::string message)
      : Exception(std::move(message), failure == tfCut ? rkTransient : rkPermanent),
        Failure(failure) {}
  const char* ClassName() const override { return "EmsTlsError"; }
  TmsTlsFailure Failure;
};
