// The time word of an "MDTM" reply, as servers give it: "YYYYMMDDHHMMSS" (UTC),
// perhaps followed by "." and a fraction. The one reading of it, for the reply and
// for every place that keeps such a word.
#pragma once
#include <string>

// Whether `word` is such a time value (ReadFtpTimeValue: a real date and time of
// day, a fraction only with digits) of 24 characters at most.
bool IsModTimeWord(const std::string& word);
