// The mask list and the local candidates: what the job takes from its working
// folder, and what --check counts there, by one rule.
#include "job/ZELTMaskList.h"

#include <string>

#include "job/ZELTSessionFactory.h"
#include "platform/files.h"
#include "platform/local_names.h"

// Cuts a mask text at ; and , into pieces, compiles each one once and accepts a name when at least
// one piece matches. LocalCandidatesIn runs a folder's plain files through this, asking
// UploadNameRefusal before the masks, and passes refused names to ReportSkip.
TStringList TMainForm::SplitMasks(const std::string& Masks) {
  TStringList out;
  std::string current;
  for (char c : Masks) {
    if (c == ';' || c == ',') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // Pushed even when empty, so the list has at least one piece: "a;" gives "a" and "".
  out.push_back(current);
  return out;
}

TZELTMaskList::TZELTMaskList(const std::string& masks) {
  for (std::string& m : TMainForm::SplitMasks(masks)) masks_.emplace_back(std::move(m));
}

bool TZELTMaskList::Matches(const std::string& name) const {
  for (const TCompiledMask& m : masks_)
    if (m.Matches(name)) return true;
  return false;
}

void ReportSkip(const TSkipReport& skipped, const TZELTMaskList& masks, const std::string& name,
                const char* why) {
  if (!skipped) return;
  // Reports only names the masks would have taken. An exception from the callback is dropped, so
  // reporting cannot break off the listing.
  try {
    if (masks.Matches(name)) skipped(name, why);
  } catch (...) {
  }
}

std::vector<plat::FileEntry> LocalCandidatesIn(const std::string& dir, const std::string& Masks,
                                               const TSkipReport& skipped,
                                               const TZELTSessionKeys& Keys) {
  std::vector<plat::FileEntry> out;
  const TZELTMaskList masks(Masks);
  for (plat::FileEntry& f : plat::ListPlainFiles(dir)) {
    const std::string refusal = UploadNameRefusal(Keys, f.name);
    if (!refusal.empty()) {
      ReportSkip(skipped, masks, f.name, refusal.c_str());
      continue;
    }
    if (masks.Matches(f.name)) out.push_back(std::move(f));
  }
  return out;
}
