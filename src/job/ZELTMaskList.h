// The mask list of a job (key Mask) as the selection and --check apply it to names.
#pragma once
#include <string>
#include <vector>

#include "job/ZELTunit.h"
#include "platform/masks.h"

// MatchesAnyMask for many names: the list is split and each mask compiled once,
// with the same results and the same errors (an invalid mask raises only when a
// name reaches it).
class TZELTMaskList {
 public:
  explicit TZELTMaskList(const std::string& masks);
  bool Matches(const std::string& name) const;

 private:
  std::vector<TCompiledMask> masks_;
};

// A name the selection passes over, told to `skipped` (when set) if the masks would
// have taken it. Matching here never fails the selection: the real selection never
// tests such a name.
void ReportSkip(const TSkipReport& skipped, const TZELTMaskList& masks, const std::string& name,
                const char* why);
