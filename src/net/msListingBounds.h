// The bounds of one remote folder listing, the same for every protocol (the FTP
// listing parser and the SFTP client's readdir loop): a server that lists without
// end, or names without end, fails the listing instead of filling the memory. The
// figures keep the 32-bit library's address space safe: the entries take at most
// 512 MiB (4 Mi entries of short names take about 170 MiB), one line or name at
// most 1 MiB, and the text passes through in blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/exceptions.h"

constexpr std::size_t kMaxListingEntries = 4u * 1024 * 1024;           // 4 194 304
constexpr std::uint64_t kMaxListingBytes = 2ull * 1024 * 1024 * 1024;  // 2 GiB of text
constexpr std::size_t kMaxListingLine = 1024 * 1024;                   // 1 MiB
constexpr std::size_t kMaxListingKept = 512u * 1024 * 1024;            // 512 MiB of entries

// A listing beyond one of the bounds above; the message names the bound.
class EmsListingTooLarge : public Exception {
 public:
  explicit EmsListingTooLarge(std::string message) : Exception(std::move(message)) {}
  const char* ClassName() const override { return "EmsListingTooLarge"; }
};

// The text of EmsListingTooLarge for the bound `What` ("4194304 entries").
inline std::string ListingTooLargeText(const std::string& What) {
  return "Directory listing too large: more than " + What;
}

// The checker of both protocols: the bound a listing has passed, as `What` of
// ListingTooLargeText; "" while it is within. `Bytes`: the listing's text so far.
inline std::string ListingTextPassed(std::uint64_t Bytes) {
  return Bytes > kMaxListingBytes ? std::to_string(kMaxListingBytes) + " bytes" : std::string();
}
// `Entries` listed so far, keeping `Kept` bytes. The kept bytes grow in blocks:
// asked every 4096 entries, and at the end (`AtEnd`).
inline std::string ListingEntriesPassed(std::size_t Entries, std::size_t Kept, bool AtEnd = false) {
  if (Entries > kMaxListingEntries) return std::to_string(kMaxListingEntries) + " entries";
  if ((AtEnd || (Entries & 4095) == 0) && Kept > kMaxListingKept)
    return std::to_string(kMaxListingKept) + " bytes of entries";
  return std::string();
}
// One name (SFTP) longer than a listing's line may be.
inline std::string ListingNamePassed() {
  return std::to_string(kMaxListingLine) + " bytes in one name";
}
