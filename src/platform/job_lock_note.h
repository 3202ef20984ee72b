// Internal to the platform layer: the note a job lock's file holds, the same from
// both backends (job_lock.h). It tells a second run who holds the lock.
#pragma once
#include <cstddef>
#include <string>

namespace plat::detail {

// When the holder took the lock (`utc_stamp`, "2027-01-04T07:50:00Z") and its process.
inline std::string LockHolderNote(const std::string& utc_stamp, unsigned long process) {
  return "started " + utc_stamp + ", process " + std::to_string(process);
}

// At most this many bytes of the file are read back as the note.
constexpr std::size_t kLockNoteRoom = 255;

// The note as read back (`count` bytes at `bytes`), without its line end.
inline std::string LockNoteRead(const char* bytes, std::size_t count) {
  std::string text(bytes, count);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace plat::detail
