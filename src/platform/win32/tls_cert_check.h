// The Win32 engine's part of the certificate check: the chain that crypt32 builds
// from the server's certificate (with the ones it sent beside it) and what the
// system's trust store says of it. SChannel is told to leave the certificate
// alone (manual validation); the names, the pin and the floors are the policy's
// (tls_policy.h).
#pragma once
#include <string>
#include <vector>

#include "../tls_policy.h"
#include "sspi_api.h"

namespace plat::sspi {

// `der`: the chain's certificates, the server's first, up to the root that was
// found. With `verify` false (a pin), `trust` is kNotChecked.
void ReadChain(SspiApi& api, PCCERT_CONTEXT cert, bool verify, std::vector<std::string>& der,
               TlsChainTrust& trust);

}  // namespace plat::sspi
