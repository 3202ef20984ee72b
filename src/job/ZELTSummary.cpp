/*
 * Builds the one-line account of a job from its tally, elapsed time and result code. SummaryLine
 * joins the pieces, taking the closing words from ResultMeaning and the optional clause from
 * NothingMatchedText; nothing is stored between calls.
 */
#include "job/ZELTSummary.h"

#include <cstdio>

#include "platform/readable_units.h"

namespace {

std::string Files(std::int32_t n, std::int64_t bytes) {
  return std::to_string(n) + (n == 1 ? " file (" : " files (") + plat::ReadableBytes(bytes) + ")";
}

// From one minute on, the milliseconds are cut off: 75400 is passed on as 75 seconds, while 3400
// gives "3.4 s".
std::string Elapsed(std::uint64_t ms) {
  if (ms >= 60000) return plat::ReadableSeconds(static_cast<std::int64_t>(ms / 1000));
  char b[32];
  std::snprintf(b, sizeof b, "%.1f s", static_cast<double>(ms) / 1000.0);
  return b;
}

}  // namespace

const char* ResultMeaning(std::int32_t code) {
  switch (code) {
    case 0: return "nothing failed";
    case 1: return "configuration file not found";
    case 2: return "dial-up failed (the job went on)";
    case 3: return "no login after five attempts";
    case 4: return "the remote or the local folder was refused";
    case 5: return "upload failed";
    case 6: return "download failed";
    default: return "unknown result";
  }
}

std::string NothingMatchedText(const TJobTally& t) {
  // One file moved in either direction is enough to drop the clause, even if some selection
  // matched nothing.
  if (t.NothingMatched.empty() || t.FilesSent != 0 || t.FilesReceived != 0) return std::string();
  std::string where;
  for (const TJobTally::TNoMatch& m : t.NothingMatched) {
    // A Local miss followed by a server miss reads "in Local /data/out nor on the server in /in".
    if (!where.empty()) where += " nor";
    where += m.server ? " on the server in " + m.folder : " in Local " + m.folder;
  }
  return "nothing matched Mask \"" + t.Mask + "\"" + where;
}

std::string SummaryLine(const TJobTally& t, std::uint64_t elapsed_ms, std::int32_t code) {
  const std::string none = NothingMatchedText(t);
  // SkippedNewer is a part of Skipped, so it stands in parentheses and is not added.
  return "sent " + Files(t.FilesSent, t.BytesSent) + ", received " +
         Files(t.FilesReceived, t.BytesReceived) + ", skipped " + std::to_string(t.Skipped) +
         (t.SkippedNewer ? " (" + std::to_string(t.SkippedNewer) + " newer on the receiving side)"
                         : "") +
         ", deleted " + std::to_string(t.Deleted) +
         (t.KeptInLocal ? ", kept in Local " + std::to_string(t.KeptInLocal) : "") +
         (none.empty() ? "" : "; " + none) + "; " + Elapsed(elapsed_ms) + "; result " +
         std::to_string(code) + ": " + ResultMeaning(code);
}
