// Word and number helpers of the listing parser and the FTP replies: blank-separated
// words of a text and the strict whole-text integer conversion.
#pragma once
#include <string>
#include <vector>

#include "platform/decimal.h"

// Removes the characters with codes 0 to 32 from both ends of Text.
std::string TrimText(const std::string& text);

// Word Index (from 0) of Text, separated by blanks (the space character only; tabs
// are part of words). With FirstOnly false, the rest of Text from that word on.
// A Text that begins with a blank has an empty word 0.
std::string ExtractWord(const std::string& text, int index, bool first_only);

// The pieces of a list separated by `separator` ("," in SSH's name lists and
// SFTP's digest algorithms, ";" in FTP's feature parameters), in order; empty
// pieces are kept (an empty text is one empty piece).
std::vector<std::string> SplitList(const std::string& text, char separator);
// Whether that list holds `name` as one of its pieces.
bool ListHolds(const std::string& text, char separator, const std::string& name);

// ExtractWord(Text, Index, true) as an integer; -1 when it is not one.
int ExtractWordInt(const std::string& text, int index);

// Whole-text conversion: optional leading spaces, an optional sign, decimal digits
// and nothing after them, within the 32-bit signed range; anything else gives `def`.
int StrToIntDefStrict(const std::string& text, int def);
// The same test, reporting whether the text was a number.
bool TryStrToIntStrict(const std::string& text, int& out);

// That form: blanks, a sign, digits, within the 32-bit signed range.
constexpr plat::DecimalForm kStrictInt{true, plat::DecimalSigns::kAny, -2147483647LL - 1,
                                       2147483647LL};
