// Text and date routines of the directory-listing parser: positions, link targets,
// month names and the Unix and DOS date-time forms of listing lines.
#pragma once
#include <string>

#include "net/msutils_words.h"  // TrimText, ExtractWord, ExtractWordInt
#include "platform/datetime.h"

// Position (from 1) of the last occurrence of Sub in Text; 0 when there is none,
// for an empty Text and for an empty Sub.
int LastPos(const std::string& sub, const std::string& text);

// The text after the first "->" of Line, trimmed; Line itself when it holds no "->".
std::string LinkTargetOf(const std::string& line);

// 1 to 12 for "Jan" .. "Dec" (exact, letter case significant); -1 otherwise.
int MonthFromName(const std::string& text);

// Month, day and time ("Jan 15 10:30") or month, day and year ("Jan 15 2001") of a
// Unix listing, completed from today's date (plat::Now). Raises EConvertError when
// the values give no valid date or time.
TDateTime ParseUnixDateTime(const std::string& text);
// The same, completed from `now` instead of the clock (a listing's lines share one
// "today").
TDateTime ParseUnixDateTime(const std::string& text, TDateTime now);

// "MM-DD[-YY[YY]] [AM|PM]HH[:MM[:SS]][AM|PM]" of a DOS-style listing. Raises
// EConvertError when the text is not a valid date and time.
TDateTime ParseDosDateTime(const std::string& text);
