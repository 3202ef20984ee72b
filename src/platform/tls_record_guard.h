// Follows the record framing of what a TLS server sends, so that bytes which can
// be no TLS record (plain text after "234", a clear reply on a protected
// connection, a data connection that was never secured) fail at their first byte
// on every engine, instead of waiting for a record that will never be complete.
#pragma once
#include <cstddef>
#include <string>

namespace plat {

class TlsRecordGuard {
 public:
  // Looks at `bytes` (the next bytes of the stream, in order). False once a record
  // header is impossible; the stream is then no TLS and stays refused.
  bool Accept(const char* bytes, std::size_t size);
  bool Failed() const { return failed_; }

 private:
  unsigned char header_[5] = {};
  std::size_t header_have_ = 0;
  std::size_t body_left_ = 0;
  bool failed_ = false;
};

}  // namespace plat
