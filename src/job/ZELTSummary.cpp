/*
 * Turns a job's tally, run time and result code into one line of text, from small helpers that
 * each word one part.
 */
#include "job/ZELTSummary.h"

#include <cstdio>

#include "platform/readable_units.h"

namespace {

std::string Files(std::int32_t n, std::int64_t bytes) {
  return std::to_string(n) + (n == 1 ? " file (" : " files (") + plat::ReadableBytes(bytes) + ")";
}

// Tenths of a second below one minute, whole seconds from there on, the rest cut off: 3400 gives
// "3.4 s", 59999 rounds to "60.0 s", and 65999 is passed on as 65.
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

// The code is printed beside its meaning, so an unknown one can still be identified.
std::string SummaryLine(const TJobTally& t, std::uint64_t elapsed_ms, std::int32_t code) {
  return "sent " + Files(t.FilesSent, t.BytesSent) + ", received " +
         Files(t.FilesReceived, t.BytesReceived) + ", skipped " + std::to_string(t.Skipped) +
         ", deleted " + std::to_string(t.Deleted) + "; " + Elapsed(elapsed_ms) + "; result " +
         std::to_string(code) + ": " + ResultMeaning(code);
}
