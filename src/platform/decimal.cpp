/*
 * Reads a decimal text in one pass: optional blanks and sign, then digits held under a magnitude
 * limit, then the range check.
 */
#include "decimal.h"

namespace plat {

bool ParseDecimal(std::string_view text, const DecimalForm& form, std::int64_t& out) {
  std::size_t i = 0;
  if (form.leading_blanks)
    while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && form.signs != DecimalSigns::kNone &&
      (text[i] == '+' || (text[i] == '-' && form.signs == DecimalSigns::kAny))) {
    negative = text[i] == '-';
    ++i;
  }
  // Empty text, blanks alone or a lone sign fail here, leaving `out` untouched.
  if (i == text.size()) return false;
  // The magnitude may reach one past INT64_MAX for INT64_MIN.
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(form.min + 1)) + 1
               : static_cast<std::uint64_t>(form.max < 0 ? 0 : form.max);
  if (negative && form.min >= 0) {
    // "-0" is the only negative text such a form can take.
    for (; i < text.size(); ++i)
      if (text[i] != '0') return false;
    out = 0;
    return true;
  }
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `value` cannot wrap: with limit 127, 12 then 7 passes, 12 then
    // 8 fails.
    if (value > limit / 10 || (value == limit / 10 && d > limit % 10)) return false;
    value = value * 10 + d;
  }
  // Negating while unsigned lets a magnitude of 2^63 become INT64_MIN without signed overflow.
  const std::int64_t v = negative ? static_cast<std::int64_t>(0 - value)
                                  : static_cast<std::int64_t>(value);
  // The limit bounds only the far side: with min 5, "3" is refused here.
  if (v < form.min || v > form.max) return false;
  out = v;
  return true;
}

}  // namespace plat
