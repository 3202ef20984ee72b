// The job report's document: JSON text of what the job did (ZELTReport.h).
#include "job/ZELTReport.h"

#include <chrono>
#include <cstdio>

#include "platform/hex_text.h"
#include "platform/name_encoding.h"

namespace {

const int kReportVersion = 1;

// A negative count means not known and becomes null, while 0 stays a number: an empty file reads
// "bytes": 0, one of unknown size "bytes": null.
std::string Number(std::int64_t n) { return n < 0 ? std::string("null") : std::to_string(n); }

// A text that may be empty: null then.
std::string OrNull(const std::string& text) {
  // No code page conversion happens here, so this suits only plain ASCII words such as "local" and
  // "server"; the job's other texts go through TextOrNull.
  return text.empty() ? std::string("null") : JsonString(text);
}

// The job's text as UTF-8: converted from the system's code page where the job's
// texts are in it (Windows without Utf8 names; POSIX texts are bytes as they are).
std::string Utf8Of(const TZELTReport& r, const std::string& text) {
  return r.codePage ? plat::SystemToUtf8(text) : text;
}

// The conversion has to come before the quoting: JsonString reads its input as UTF-8 and would
// turn code page letters into U+FFFD.
std::string Text(const TZELTReport& r, const std::string& text) {
  return JsonString(Utf8Of(r, text));
}
std::string TextOrNull(const TZELTReport& r, const std::string& text) {
  return text.empty() ? std::string("null") : Text(r, text);
}

std::string FileJson(const TZELTReport& r, const TReportFile& f) {
  const std::string name = Utf8Of(r, f.name);
  std::string out = "{\"name\": " + JsonString(name);
  // The test looks at the converted name, but the hexadecimal digits come from f.name, the bytes
  // as the job holds them.
  if (!ValidUtf8(name))
    out += ", \"name_bytes\": \"" + plat::HexOf(f.name.data(), f.name.size()) + "\"";
  out += ", \"direction\": \"" + std::string(f.upload ? "upload" : "download") + "\"";
  out += ", \"bytes\": " + Number(f.bytes);
  // The outcome goes in unescaped, so it must stay one of the fixed words, with no quote or
  // backslash.
  out += ", \"outcome\": \"" + f.outcome + "\"";
  out += ", \"why\": " + TextOrNull(r, f.why);
  out += ", \"cause\": " + TextOrNull(r, f.cause);
  out += ", \"deleted\": " + OrNull(f.deleted);
  out += ", \"moved_to\": " + TextOrNull(r, f.movedTo) + "}";
  return out;
}

std::string NothingMatchedJson(const TZELTReport& r, const TJobTally& t) {
  if (NothingMatchedText(t).empty()) return "null";
  std::string where;
  for (const TJobTally::TNoMatch& m : t.NothingMatched) {
    if (!where.empty()) where += ", ";
    where += "{\"side\": \"" + std::string(m.server ? "server" : "local") +
             "\", \"folder\": " + Text(r, m.folder) + "}";
  }
  return "{\"mask\": " + Text(r, t.Mask) + ", \"where\": [" + where + "]}";
}

std::string TotalsJson(const TZELTReport& r, const TJobTally& t) {
  int failed = 0;
  // Counted from the files' final outcomes, not from the tally: a file entered as "failed" counts
  // here unless ReportDone or KeptInLocal has changed its outcome since.
  for (const TReportFile& f : r.files) failed += f.outcome == "failed";
  return "{\"sent\": " + std::to_string(t.FilesSent) +
         ", \"sent_bytes\": " + std::to_string(t.BytesSent) +
         ", \"received\": " + std::to_string(t.FilesReceived) +
         ", \"received_bytes\": " + std::to_string(t.BytesReceived) +
         ", \"skipped\": " + std::to_string(t.Skipped) +
         ", \"kept\": " + std::to_string(t.KeptInLocal) +
         ", \"deleted\": " + std::to_string(t.Deleted) + ", \"failed\": " + std::to_string(failed) +
         "}";
}

}  // namespace

std::int64_t NowUtcSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string IsoUtc(std::int64_t seconds) {
  // Days since 1970 to a Gregorian date (H. Hinnant's civil_from_days).
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division truncates toward zero, so a time before 1970 needs a borrowed day: -1 gives day 0 and
  // rest -1, corrected to day -1 and 86399, which is 23:59:59 on 1969-12-31.
  if (rest < 0) rest += 86400, --days;
  // Days are now counted from 0000-03-01. With years starting in March the leap day comes last and
  // shifts no month.
  const std::int64_t z = days + 719468;
  // An era is 400 years, 146097 days; subtracting 146096 first rounds a negative z down instead of
  // toward zero.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // March is month 0, and 153 is the length of five months from March on. 1970-01-01 has doy 306:
  // mp is 1532 / 153 = 10, so d is 1 and m is 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the March year before, hence the extra 1: 1970-01-01 has
  // yoe 369 in era 4, 1969, and becomes 1970.
  const std::int64_t y = yoe + era * 400 + (m <= 2);
  char b[64];
  std::snprintf(b, sizeof b, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(y),
                static_cast<int>(m), static_cast<int>(d), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return b;
}

bool ValidUtf8(const std::string& text) { return plat::IsUtf8(text); }

std::string JsonString(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = plat::Utf8SequenceAt(text, i);
    // Only the one bad byte is passed over, so a valid character right after it is kept, and each
    // bad byte gets its own replacement.
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no part of valid UTF-8
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += digits[c >> 4];
          out += digits[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string ReportJson(const TZELTReport& r, const TJobTally& t, std::int64_t endUtc,
                       std::int32_t code) {
  std::string errors;
  for (const TReportError& e : r.errors) {
    // The separator goes before each entry but the first, as JSON allows no trailing comma.
    if (!errors.empty()) errors += ",\n    ";
    errors += "{\"line\": " + Text(r, e.line) + ", \"cause\": " + TextOrNull(r, e.cause) + "}";
  }
  std::string files;
  for (const TReportFile& f : r.files) {
    if (!files.empty()) files += ",\n    ";
    files += FileJson(r, f);
  }
  // Null means the job never got as far as the login, which a reader can thus tell from a refused
  // one, "ok": false with its cause.
  const std::string login = !r.loginTried
                                ? std::string("null")
                                : "{\"ok\": " + std::string(r.loggedIn ? "true" : "false") +
                                      ", \"cause\": " + TextOrNull(r, r.loginCause) + "}";
  // The protocol is put in without escaping and must stay a plain word. Empty lists come out as []
  // on one line.
  return "{\n  \"version\": " + std::to_string(kReportVersion) + ",\n  \"job\": " + Text(r, r.job) +
         ",\n  \"start\": \"" + IsoUtc(r.startUtc) + "\",\n  \"end\": \"" + IsoUtc(endUtc) +
         "\",\n  \"host\": " + Text(r, r.host) + ",\n  \"protocol\": \"" + r.protocol +
         "\",\n  \"operation\": " + Text(r, r.operation) +
         ",\n  \"result\": {\"code\": " + std::to_string(code) +
         ", \"meaning\": " + JsonString(ResultMeaning(code)) + "},\n  \"login\": " + login +
         ",\n  \"errors\": [" + (errors.empty() ? "" : "\n    " + errors + "\n  ") +
         "],\n  \"files\": [" + (files.empty() ? "" : "\n    " + files + "\n  ") +
         "],\n  \"nothing_matched\": " + NothingMatchedJson(r, t) +
         ",\n  \"totals\": " + TotalsJson(r, t) + "\n}\n";
}
