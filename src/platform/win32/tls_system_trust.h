// The Windows certificate store as the TLS engine's trust store (the Win32
// backend of tls_openssl.cpp), through crypt32.dll bound by name at run time. The
// engine asks it once a handshake is complete; the verdict is the chain's only --
// the name, the pin and the floors are the policy's (tls_policy.h), as with
// OpenSSL's store on the other systems.
#pragma once
#include <string>
#include <vector>

#include "../tls_policy.h"

namespace plat {

// `sent`: the server's certificates (DER) as it sent them, its own first. `chain`
// receives the chain the store built, up to the root it found (else `sent`).
// kNotChecked, with `why` naming what is missing, when the store cannot be asked at
// all (crypt32 or one of its functions missing): loaded once per check.
TlsChainTrust SystemChainTrust(const std::vector<std::string>& sent,
                               std::vector<std::string>& chain, std::string* why);

}  // namespace plat
