// TIniFile: the Windows profile-file rules in portable code, so that both targets
// read a configuration the same way. The file is read at each lookup, as the
// profile functions do, so a value written meanwhile by the host is seen.
#include "ini_file.h"

#include "ascii_case.h"
#include "files.h"

#include <cstdint>
#include <cstdio>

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

namespace {

// Notepad and other editors write a UTF-8 byte order mark before the first line;
// it is no part of the first line's text.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// Walks the lines of an INI text; `visit` gets each section header and key line
// (and the other non-blank, non-comment lines) with the offset just after the
// line, and returns false to stop.
template <typename Visit>
void ForEachIniLine(const std::string& text, Visit visit) {
  std::size_t pos = text.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
  int number = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    TIniLine out;
    out.number = number;
    out.text = line;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      out.kind = TIniLine::kSection;
      out.name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    } else {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) {
        out.kind = TIniLine::kKey;
        out.name = Trim(line.substr(0, eq));
        std::string v = Trim(line.substr(eq + 1));
        // One pair of enclosing quotation marks (double or single) goes.
        if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
        if (v.size() > kMaxValue) {
          v.resize(kMaxValue);
          out.value_cut = true;
        }
        out.value = v;
      }
    }
    if (!visit(out, pos < text.size() ? pos : text.size())) return;
  }
}

}  // namespace

bool TIniFile::Lookup(const std::string& section, const std::string& key, std::string& value) const {
  bool ok;
  const std::string text = plat::ReadWholeFile(file_name_, ok);
  if (!ok) return false;
  const std::string want_section = Trim(section), want_key = Trim(key);
  bool in_section = false, seen_section = false, found = false;
  ForEachIniLine(text, [&](const TIniLine& line, std::size_t) {
    if (line.kind == TIniLine::kSection) {
      // Only the first section of a name counts, as with the profile functions.
      if (in_section) return false;
      in_section = !seen_section && plat::SameTextAscii(line.name, want_section);
      if (in_section) seen_section = true;
      return true;
    }
    if (!in_section || line.kind != TIniLine::kKey) return true;
    if (!plat::SameTextAscii(line.name, want_key)) return true;
    value = line.value;
    found = true;
    return false;  // the first key of that name wins
  });
  return found;
}

std::vector<TIniLine> TIniFile::Lines() const {
  bool ok;
  const std::string text = plat::ReadWholeFile(file_name_, ok);
  std::vector<TIniLine> out;
  ForEachIniLine(text, [&](const TIniLine& line, std::size_t) {
    out.push_back(line);
    return true;
  });
  return out;
}

std::string IniTextWithKeyFirst(const std::string& text, const std::string& section,
                                const std::string& key, const std::string& value) {
  const std::string line = key + "=" + value + "\r\n";
  std::size_t at = std::string::npos;
  ForEachIniLine(text, [&](const TIniLine& l, std::size_t after) {
    if (l.kind != TIniLine::kSection || !plat::SameTextAscii(l.name, Trim(section))) return true;
    at = after;
    return false;
  });
  if (at == std::string::npos) {
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    return out + "[" + section + "]\r\n" + line;
  }
  // A header on the file's last line without a line end gets one first.
  std::string head = text.substr(0, at);
  if (head.empty() || head.back() != '\n') head += "\r\n";
  return head + line + text.substr(at);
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
