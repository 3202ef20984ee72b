// TIniFile: the Windows profile-file rules in portable code, so that both targets
// read a configuration the same way. The file is read at each lookup, as the
// profile functions do, so a value written meanwhile by the host is seen.
#include "ini_file.h"

#include "ascii_case.h"
#include "files.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

constexpr std::size_t kMaxValue = 1023;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}


bool HexDigit(char c, unsigned& v) {
  if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
  else return false;
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

bool TIniFile::Lookup(const std::string& section, const std::string& key, std::string& value) const {
  std::ifstream in(plat::NativePath(file_name_), std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string want_section = Trim(section), want_key = Trim(key);
  bool in_section = false, seen_section = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      const std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // Only the first section of a name counts, as with the profile functions.
      if (in_section) return false;
      in_section = !seen_section && plat::SameTextAscii(name, want_section);
      if (in_section) seen_section = true;
      continue;
    }
    if (!in_section) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (!plat::SameTextAscii(Trim(line.substr(0, eq)), want_key)) continue;
    std::string v = Trim(line.substr(eq + 1));
    // One pair of enclosing quotation marks (double or single) goes.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    if (v.size() > kMaxValue) v.resize(kMaxValue);
    value = v;
    return true;  // the first key of that name wins
  }
  return false;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::string value;
  return Lookup(section, key, value) ? value : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  std::string value;
  int n;
  if (!Lookup(section, key, value) || !IniTextToInt(value, n)) return def;
  return n;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniTextToInt(const std::string& text, int& out) {
  std::string s = text;
  // "0x"/"0X" before hexadecimal digits stands for "$" (only beyond two characters).
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i < s.size() && s[i] == '$') {
    ++i;
    if (i >= s.size()) return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
      unsigned d;
      if (!HexDigit(s[i], d)) return false;
      v = v * 16 + d;
      if (v > 0xFFFFFFFFull) return false;  // beyond 32 bits
    }
    // Hexadecimal covers all 32 bits: $FFFFFFFF is -1.
    std::uint32_t u = static_cast<std::uint32_t>(v);
    if (negative) u = 0u - u;
    out = static_cast<int>(static_cast<std::int32_t>(u));
    return true;
  }
  if (i >= s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483647LL - 1) return false;
  out = static_cast<int>(v);
  return true;
}
