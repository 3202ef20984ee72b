// The one reading of decimal numbers in texts from outside (replies, listings,
// keys, the job's own records): which signs and blanks a form allows, digits and
// nothing after them, and a range that the value must lie in. Overflow never wraps.
#pragma once
#include <cstdint>
#include <string_view>

namespace plat {

enum class DecimalSigns {
  kNone,  // digits only
  kPlus,  // an optional "+"
  kAny,   // an optional "+" or "-"
};

struct DecimalForm {
  bool leading_blanks;  // blanks (the space character) before the sign or digits
  DecimalSigns signs;
  std::int64_t min;
  std::int64_t max;
};

// Whether `text` is a number of that form; its value in `out` when it is.
bool ParseDecimal(std::string_view text, const DecimalForm& form, std::int64_t& out);

}  // namespace plat
