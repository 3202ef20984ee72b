// What a job did, counted as it goes, and the one summary line a person reads at
// its end (the terminal view, standard error under cron).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TJobTally {
  std::int32_t FilesSent = 0;
  std::int64_t BytesSent = 0;
  std::int32_t FilesReceived = 0;
  std::int64_t BytesReceived = 0;
  std::int32_t Skipped = 0;  // candidates left alone (already on the receiving side, ...)
  std::int32_t Deleted = 0;  // sources deleted after their transfer, on either side
  // Of the skipped: left alone by Newer because the receiving side's copy is newer.
  std::int32_t SkippedNewer = 0;
  // Received files that stayed in Local because the inbox move failed (LocalInbox).
  std::int32_t KeptInLocal = 0;
  // The selections that took no file at all (the masks matched nothing there):
  // what a person needs to find out why nothing moved.
  struct TNoMatch {
    bool server = false;  // the remote folder (download), else Local (upload)
    std::string folder;   // as the job named it: Local made absolute, Remote as sent
  };
  std::vector<TNoMatch> NothingMatched;
  std::string Mask;  // the masks those selections used
};

// The meaning of a result code, as README.md and --help give it.
const char* ResultMeaning(std::int32_t code);

// "sent 2 files (1.2 MB), received 1 file (300 B), skipped 0, deleted 1; 3.4 s;
// result 0: nothing failed". Counts that only some jobs have come after "skipped"
// and "deleted" when they are not 0 ("(1 newer on the receiving side)", "kept in
// Local 1"); a job that moved nothing where a selection took no file says which
// ("nothing matched Mask "*.txt" in Local /data/out").
std::string SummaryLine(const TJobTally& tally, std::uint64_t elapsed_ms, std::int32_t code);
// That last clause alone, without "; " (empty when it does not apply).
std::string NothingMatchedText(const TJobTally& tally);
