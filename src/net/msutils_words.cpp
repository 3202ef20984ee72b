// Word and number helpers: see msutils_words.h.
#include "net/msutils_words.h"

#include <cstdint>

#include "platform/decimal.h"

namespace {

// Cuts words and list pieces out of a text and turns words into integers. A word is first located
// by position, then copied and trimmed; the integer helpers pass that text through one strict
// conversion and differ only in how they report failure. No state is kept between calls.
inline bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string TrimText(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsTrimmed(text[first])) ++first;
  while (last > first && IsTrimmed(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string ExtractWord(const std::string& text, int index, bool first_only) {
  // Works on positions into Text instead of copies, so a long line with a high
  // word index costs one pass.
  std::size_t begin = 0;
  const std::size_t end = text.size();
  // Each round steps over one word and the run of blanks after it: in "a  b c", index 1 starts at
  // position 3. A zero or negative index runs no round and stays at position 0.
  for (int i = 0; i < index; ++i) {
    const std::size_t blank = text.find(' ', begin);
    if (blank == std::string::npos) return std::string();
    begin = blank + 1;
    while (begin < end && IsTrimmed(text[begin])) ++begin;
  }
  std::size_t stop = end;
  if (first_only) {
    const std::size_t blank = text.find(' ', begin);
    if (blank != std::string::npos) stop = blank;
  }
  return TrimText(text.substr(begin, stop - begin));
}

int ExtractWordInt(const std::string& text, int index) {
  return StrToIntDefStrict(ExtractWord(text, index, true), -1);
}

bool TryStrToIntStrict(const std::string& text, int& out) {
  std::int64_t value = 0;
  if (!plat::ParseDecimal(text, kStrictInt, value)) return false;
  // The form's range has already held the value within 32 bits, so the cast loses nothing; on
  // failure `out` keeps its old value.
  out = static_cast<int>(value);
  return true;
}

int StrToIntDefStrict(const std::string& text, int def) {
  int value = 0;
  return TryStrToIntStrict(text, value) ? value : def;
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // What follows the last separator is a piece even when empty: "a," gives "a" and "".
  out.push_back(text.substr(at));
  return out;
}

bool ListHolds(const std::string& text, char separator, const std::string& name) {
  for (const std::string& piece : SplitList(text, separator))
    if (piece == name) return true;
  return false;
}
