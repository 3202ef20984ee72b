// The time word of an "MDTM" reply, as servers give it: "YYYYMMDDHHMMSS" (UTC),
// perhaps followed by "." and a fraction. The one reading of it, for the reply and
// for every place that keeps such a word.
#pragma once
#include <string>

// Whether `word` has that form: 14 digits, then at most one "." with digits after
// it, 24 characters at most.
bool IsModTimeWord(const std::string& word);
