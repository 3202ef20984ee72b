// Text and date routines of the directory-listing parser: see msftput.h.
#include "ftp/msftput.h"

#include <cstring>

#include "platform/ascii_case.h"
#include "platform/exceptions.h"

int LastPos(const std::string& sub, const std::string& text) {
  if (sub.empty() || text.empty()) return 0;
  const std::size_t pos = text.rfind(sub);
  return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string LinkTargetOf(const std::string& line) {
  const std::size_t arrow = line.find("->");
  if (arrow == std::string::npos) return line;
  return TrimText(line.substr(arrow + 2));
}

int MonthFromName(const std::string& text) {
  static const char* const kNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (text == kNames[i]) return i + 1;
  return -1;
}

namespace {

// On x87 targets (the 32-bit Windows build) a sum may leave the function in
// extended precision; a store through a volatile double gives every caller the
// same rounded value, so equal dates compare equal.
TDateTime Rounded(double value) {
  volatile double stored = value;
  return stored;
}

void Today(int& year, int& month, int& day) { plat::DecodeDate(plat::Now(), year, month, day); }

[[noreturn]] void RaiseDate() { throw EConvertError("Invalid argument to date encode"); }
[[noreturn]] void RaiseTime() { throw EConvertError("Invalid argument to time encode"); }

// A cursor over the DOS date-time text.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : s_(text) {}

  void SkipSpaces() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }

  // Spaces, then a run of digits; reading stops once the value has reached 1000,
  // which bounds the value and leaves further digits unread.
  bool Number(int& value) {
    SkipSpaces();
    std::size_t start = pos_;
    value = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && value < 1000) {
      value = value * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    return pos_ > start;
  }

  // Spaces, then the character c.
  bool Char(char c) {
    const std::size_t save = pos_;
    SkipSpaces();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    pos_ = save;
    return false;
  }

  // Spaces, then "AM" or "PM" in any letter case: 0 for AM, 12 for PM, -1 for none.
  int Marker() {
    const std::size_t save = pos_;
    SkipSpaces();
    if (pos_ + 2 <= s_.size()) {
      const char a = plat::AsciiUpper(s_[pos_]);
      const char m = plat::AsciiUpper(s_[pos_ + 1]);
      if ((a == 'A' || a == 'P') && m == 'M') {
        pos_ += 2;
        return a == 'A' ? 0 : 12;
      }
    }
    pos_ = save;
    return -1;
  }

 private:
  const std::string& s_;
  std::size_t pos_ = 0;
};

}  // namespace

TDateTime ParseUnixDateTime(const std::string& text) {
  return ParseUnixDateTime(text, plat::Now());
}

TDateTime ParseUnixDateTime(const std::string& text, TDateTime now) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(now, year, month, day);
  int hour = 0, minute = 0;

  const int m = MonthFromName(ExtractWord(text, 0, true));
  if (m >= 1 && m <= 12) month = m;
  const int d = ExtractWordInt(text, 1);
  if (d != -1) day = d;
  const std::string t = ExtractWord(text, 2, true);
  const std::size_t colon = t.find(':');
  if (colon != std::string::npos) {
    hour = StrToIntDefStrict(t.substr(0, colon), 0);
    minute = StrToIntDefStrict(t.substr(colon + 1), 0);
  } else {
    const int y = ExtractWordInt(text, 2);
    if (y != -1) year = y;
  }

  TDateTime date = 0, time = 0;
  if (!plat::TryEncodeDate(year, month, day, date)) RaiseDate();
  if (!plat::TryEncodeTime(hour, minute, 0, 0, time)) RaiseTime();
  return Rounded(date + time);
}

TDateTime ParseDosDateTime(const std::string& text) {
  Scanner sc(text);
  int month = 0, day = 0, year = 0;
  if (!sc.Number(month) || !sc.Char('-') || !sc.Number(day)) RaiseDate();
  int ty = 0, tm = 0, td = 0;
  Today(ty, tm, td);
  if (sc.Char('-')) {
    if (!sc.Number(year)) RaiseDate();
    if (year <= 99) year = (ty / 100) * 100 + year;
  } else {
    year = ty;
  }
  sc.Char('-');
  sc.SkipSpaces();

  TDateTime date = 0;
  if (!plat::TryEncodeDate(year, month, day, date)) RaiseDate();
  if (sc.AtEnd()) return date;

  int base = sc.Marker();
  int hour = 0, minute = 0, second = 0;
  if (!sc.Number(hour)) RaiseTime();
  if (sc.Char(':')) {
    if (!sc.Number(minute)) RaiseTime();
    if (sc.Char(':') && !sc.Number(second)) RaiseTime();
  }
  if (base < 0) base = sc.Marker();
  if (base >= 0) {
    if (hour < 1 || hour > 12) RaiseTime();
    if (hour == 12) hour = 0;
    hour += base;
  }
  TDateTime time = 0;
  if (!plat::TryEncodeTime(hour, minute, second, 0, time)) RaiseTime();
  return Rounded(date + time);
}
