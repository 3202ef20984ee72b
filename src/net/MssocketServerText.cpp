// The texts of a server address (key Server, Host): host, bracketed IPv6 address
// and port, read by one rule for the socket and for --check.
#include <cctype>
#include <string>

#include "net/Mssocket.h"
#include "platform/decimal.h"

bool ParsePortText(const std::string& text, std::uint16_t& port) {
  std::int64_t value = 0;
  if (!plat::ParseDecimal(text, {true, plat::DecimalSigns::kAny, 0, 65535}, value)) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

namespace {

// The characters an IPv6 address text may hold (a zone after "%" as well).
bool LooksLikeIPv6(const std::string& text) {
  if (text.find(':') == std::string::npos) return false;
  const std::size_t zone = text.find('%');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (zone != std::string::npos && i > zone) {
      if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
    } else if (i != zone && !std::isxdigit(c) && c != ':' && c != '.') {
      return false;
    }
  }
  return zone == std::string::npos || zone + 1 < text.size();
}

}  // namespace

std::string BareIPv6Problem(const std::string& Text) {
  if (Text.empty() || Text[0] == '[') return std::string();
  const std::size_t p = Text.find(':');
  if (p == std::string::npos || Text.find(':', p + 1) == std::string::npos) return std::string();
  return "Invalid server address " + Text +
         ": an IPv6 address goes in brackets, [address] or [address]:port";
}

TmsServerText SplitServerText(const std::string& Value) {
  TmsServerText t;
  if (Value.empty() || Value[0] != '[') {
    const std::size_t p = Value.find(':');
    t.Host = Value.substr(0, p);
    if (p != std::string::npos) {
      t.HasPort = true;
      t.PortText = Value.substr(p + 1);
    }
    return t;
  }
  // "[address]" or "[address]:port": an IPv6 address cannot stand bare before a
  // port, its colons would split it. A form that is almost this one names no host
  // rather than some other host.
  t.Host = Value;
  const std::size_t close = Value.find(']');
  if (close == std::string::npos) {
    t.Problem = "Invalid server address " + Value + ": \"]\" missing after the IPv6 address";
    return t;
  }
  const std::string address = Value.substr(1, close - 1);
  const std::string rest = Value.substr(close + 1);
  if (!LooksLikeIPv6(address)) {
    t.Problem = "Invalid server address " + Value + ": no IPv6 address between \"[\" and \"]\"";
    return t;
  }
  if (!rest.empty() && rest[0] != ':') {
    t.Problem = "Invalid server address " + Value + ": only \":port\" may follow \"]\"";
    return t;
  }
  t.Host = address;
  t.Bracketed = true;
  if (!rest.empty()) {
    t.HasPort = true;
    t.PortText = rest.substr(1);
  }
  return t;
}
