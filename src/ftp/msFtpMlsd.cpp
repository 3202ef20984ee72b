// One line of an "MLSD" reply into a listing entry: see ParseMlsdLine in msFtpCls.h.
//
// A line is "fact=value;" pairs, one blank, then the name: everything after that
// blank, exactly as sent. Fact names and the type values are compared without
// regard to letter case; facts other than type, size and modify are ignored.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ftp/msFtpCls.h"
#include "ftp/msFtpTimes.h"
#include "platform/ascii_case.h"
#include "platform/datetime.h"
#include "platform/decimal.h"

namespace {

bool SameWord(std::string_view a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (plat::AsciiUpper(a[i]) != plat::AsciiUpper(b[i])) return false;
  return true;
}

bool StartsWithWord(std::string_view a, const char* b) {
  const std::size_t n = std::strlen(b);
  return a.size() >= n && SameWord(a.substr(0, n), b);
}

TmsFTPEntryType TypeOf(std::string_view value) {
  if (SameWord(value, "file")) return etFile;
  // The folder itself and its parent are folders too: never files to fetch.
  if (SameWord(value, "dir") || SameWord(value, "cdir") || SameWord(value, "pdir"))
    return etDirectory;
  // Unix servers name links "OS.unix=slink:<target>" (or "symlink").
  if (StartsWithWord(value, "OS.unix=slink") || StartsWithWord(value, "OS.unix=symlink"))
    return etLink;
  return etUnknown;
}

// Decimal digits alone, within 31 bits; -1 for anything else.
std::int32_t SizeOf(std::string_view value) {
  std::int64_t v = 0;
  return plat::ParseDecimal(value, {false, plat::DecimalSigns::kNone, 0, INT32_MAX}, v)
             ? static_cast<std::int32_t>(v)
             : -1;
}

// "YYYYMMDDHHMMSS" with an optional fraction of a second (".sss"), a UTC time.
bool TimeOf(std::string_view value, TDateTime& out) {
  TFtpTimeFields f;
  TDateTime date = 0, time = 0;
  if (!ReadFtpTimeValue(value, f) || !plat::TryEncodeDate(f.year, f.month, f.day, date) ||
      !plat::TryEncodeTime(f.hour, f.minute, f.second, f.millis, time))
    return false;
  out = date + time;
  return true;
}

}  // namespace

void TmsFTPDirList::ParseMlsdLine(const char* p, std::size_t n) {
  const std::string_view line(p, n);
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    AddValues(etUnknown, line, 0, 0, std::string_view());
    return;
  }
  TmsFTPEntryType type = etUnknown;
  std::int32_t size = 0;
  TDateTime date = 0;
  bool utc = false;
  std::string_view link;
  std::string_view facts = line.substr(0, blank);
  while (!facts.empty()) {
    const std::size_t end = facts.find(';');
    const std::string_view fact = facts.substr(0, end);
    facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
    const std::size_t eq = fact.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = fact.substr(0, eq), value = fact.substr(eq + 1);
    if (SameWord(name, "type")) {
      type = TypeOf(value);
      const std::size_t colon = value.find(':');
      link = type == etLink && colon != std::string_view::npos ? value.substr(colon + 1)
                                                               : std::string_view();
    } else if (SameWord(name, "size")) {
      size = SizeOf(value);
    } else if (SameWord(name, "modify")) {
      utc = TimeOf(value, date);
      if (!utc) date = 0;
    }
  }
  const int at = AddValues(type, line.substr(blank + 1), size, date, link);
  if (utc) MarkDateUtc(at);
}
