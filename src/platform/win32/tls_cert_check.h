// The server certificate checks of the Win32 TLS client. SChannel is told to leave
// the certificate alone (manual validation); these checks decide instead.
#pragma once
#include <string>

#include "sspi_api.h"

namespace plat::sspi {

// With `pinned_sha256` set: the certificate's SHA-256 must be exactly that, and
// nothing else counts. Otherwise: the chain must end at a root that the system
// trusts, every certificate must be valid now and for server use, and the server
// certificate must name `host` (a DNS name, or a dotted IPv4 address that only
// an address entry of the subject alternative names matches).
// False with `error` set when the certificate is refused.
bool CheckServerCertificate(SspiApi& api, PCCERT_CONTEXT cert, const std::string& host,
                            const std::string& pinned_sha256, std::string& error);

}  // namespace plat::sspi
