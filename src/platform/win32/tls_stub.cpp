// TLS on Windows before the SChannel engine is in: no TLS at all. Jobs that ask
// for it fail their login with a clear error instead of talking in plain text.
#include "platform/tls.h"

namespace plat {

bool TlsAvailable(std::string* why) {
  if (why) *why = "TLS is not available in this build";
  return false;
}

std::unique_ptr<TlsClient> CreateTlsClient(const TlsClientOptions&,
                                           std::shared_ptr<TlsSession>, std::string& error) {
  error = "TLS is not available in this build";
  return nullptr;
}

}  // namespace plat
