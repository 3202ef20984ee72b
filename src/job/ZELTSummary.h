// What a job did, counted as it goes, and the one summary line a person reads at
// its end (the terminal view, standard error under cron).
#pragma once
#include <cstdint>
#include <string>

struct TJobTally {
  std::int32_t FilesSent = 0;
  std::int64_t BytesSent = 0;
  std::int32_t FilesReceived = 0;
  std::int64_t BytesReceived = 0;
  std::int32_t Skipped = 0;  // candidates left alone (already on the receiving side, ...)
  std::int32_t Deleted = 0;  // sources deleted after their transfer, on either side
};

// The meaning of a result code, as README.md and --help give it.
const char* ResultMeaning(std::int32_t code);

// "sent 2 files (1.2 MB), received 1 file (300 B), skipped 0, deleted 1; 3.4 s;
// result 0: nothing failed".
std::string SummaryLine(const TJobTally& tally, std::uint64_t elapsed_ms, std::int32_t code);
