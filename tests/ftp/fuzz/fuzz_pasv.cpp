// libFuzzer entry: ParsePasvReply over arbitrary reply text, checked against a
// parse of its own: on success the host text is four decimal numbers joined by
// "." and the port is the last two fields' p1 * 256 + p2 in 16 bits; a text that
// the rule refuses must be refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp/msFTP.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A whole signed 32-bit integer: leading blanks, an optional sign, digits only.
bool WholeInt(const std::string& t, std::int64_t& out) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return false;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  out = v;
  return true;
}

bool Reference(const std::string& reply, std::int64_t (&n)[6]) {
  const std::size_t open = reply.find('(');
  const std::size_t close = reply.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string text = reply.substr(open + 1, close - open - 1);
  if (text.empty()) return false;
  std::size_t from = 0;
  for (int i = 0; i < 6; ++i) {
    std::string field;
    if (i < 5) {
      const std::size_t comma = text.find(',', from);
      if (comma == std::string::npos) return false;
      field = text.substr(from, comma - from);
      from = comma + 1;
    } else {
      field = text.substr(from);
    }
    if (!WholeInt(field, n[i]) || n[i] == -1) return false;
  }
  return true;
}

// Four decimal numbers (each possibly signed) joined by ".".
bool IsFourNumbers(const std::string& host, const std::int64_t (&n)[6]) {
  std::size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t end = i < 3 ? host.find('.', from) : host.size();
    if (end == std::string::npos) return false;
    const std::string part = host.substr(from, end - from);
    if (part.empty() || part[0] == ' ' || part[0] == '+') return false;
    std::int64_t v = 0;
    if (!WholeInt(part, v) || v != n[i] || std::to_string(v) != part) return false;
    from = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  std::string host = "untouched";
  std::uint16_t port = 7;
  const bool ok = TmsFTPClient::ParsePasvReply(reply, host, port);
  std::int64_t n[6] = {};
  const bool expected = Reference(reply, n);
  Check(ok == expected);
  if (ok) {
    Check(IsFourNumbers(host, n));
    Check(port == static_cast<std::uint16_t>((n[4] * 256 + n[5]) & 0xFFFF));
  }
  return 0;
}
