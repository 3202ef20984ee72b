#include "platform/tls_record_guard.h"

namespace plat {
namespace {

// A record carries at most 2^14 bytes of plain text plus what encryption adds
// (2048 bytes at most in TLS 1.2, 256 in TLS 1.3).
constexpr std::size_t kMaxRecordBody = 16384 + 2048;

bool PlausibleHeader(const unsigned char h[5]) {
  // Content types: change_cipher_spec 20, alert 21, handshake 22, application
  // data 23. Version: 3.0 up to 3.4 (TLS 1.3 records say 3.3).
  const bool type = h[0] >= 20 && h[0] <= 23;
  const bool version = h[1] == 3 && h[2] <= 4;
  const std::size_t length = (static_cast<std::size_t>(h[3]) << 8) | h[4];
  return type && version && length > 0 && length <= kMaxRecordBody;
}

}  // namespace

bool TlsRecordGuard::Accept(const char* bytes, std::size_t size) {
  std::size_t i = 0;
  while (!failed_ && i < size) {
    if (body_left_ > 0) {
      const std::size_t n = size - i < body_left_ ? size - i : body_left_;
      body_left_ -= n;
      i += n;
      continue;
    }
    header_[header_have_] = static_cast<unsigned char>(bytes[i]);
    ++header_have_;
    ++i;
    // The first byte alone already tells plain text ("2", "5", letters) apart.
    if (header_have_ == 1 && !(header_[0] >= 20 && header_[0] <= 23)) failed_ = true;
    if (header_have_ == 2 && header_[1] != 3) failed_ = true;
    if (header_have_ == 5) {
      if (!PlausibleHeader(header_)) failed_ = true;
      body_left_ = (static_cast<std::size_t>(header_[3]) << 8) | header_[4];
      header_have_ = 0;
    }
  }
  return !failed_;
}

}  // namespace plat
