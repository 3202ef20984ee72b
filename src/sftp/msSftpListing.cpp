// TmsSftpListing: see msSftpListing.h.
#include "sftp/msSftpListing.h"

#include <algorithm>
#include <string>

#include "platform/exceptions.h"
#include "sftp/msSftpClient.h"

void TmsSftpListing::Add(const TmsSftpEntry& Entry) {
  Record r{};
  // The offset is taken before the name is appended, so it marks where the name will start:
  // "a.txt" added after "ab" gets name_at 2 and name_len 5. Offsets stay right when names_ moves
  // its memory as it grows.
  r.name_at = static_cast<std::uint32_t>(names_.size());
  r.name_len = static_cast<std::uint32_t>(Entry.Name.size());
  r.size = Entry.HasSize ? Entry.Size : -1;
  r.mtime = Entry.ModifyTime;
  r.has_time = Entry.HasTime;
  r.is_file = Entry.IsRegular;
  names_ += Entry.Name;
  records_.push_back(r);
  // An index from an earlier Finish no longer covers all entries; until the next Finish, FileIndex
  // finds nothing.
  files_.clear();
}

// Only indexes are sorted, so the records keep the order in which they were added.
void TmsSftpListing::Finish() {
  names_.shrink_to_fit();
  records_.shrink_to_fit();
  files_.clear();
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].is_file) files_.push_back(static_cast<std::uint32_t>(i));
  // A folder cannot hold one name twice; should a server list one twice, the
  // first entry stays the one found (stable order).
  std::stable_sort(files_.begin(), files_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return NameOf(records_[a]) < NameOf(records_[b]);
  });
}

void TmsSftpListing::Clear() {
  names_.clear();
  records_.clear();
  files_.clear();
}

void TmsSftpListing::Swap(TmsSftpListing& Other) {
  names_.swap(Other.names_);
  records_.swap(Other.records_);
  files_.swap(Other.files_);
}

const TmsSftpListing::Record& TmsSftpListing::At(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return records_[static_cast<std::size_t>(Index)];
}

// The view points into names_, so it must not be used after an Add, Finish or Clear.
std::string_view TmsSftpListing::Name(int Index) const { return NameOf(At(Index)); }

bool TmsSftpListing::IsFile(int Index) const { return At(Index).is_file; }

std::int64_t TmsSftpListing::Bytes(int Index) const { return At(Index).size; }

// Seconds is left untouched when the result is false.
bool TmsSftpListing::UtcTime(int Index, std::int64_t& Seconds) const {
  const Record& r = At(Index);
  if (!r.has_time) return false;
  Seconds = r.mtime;
  return true;
}

int TmsSftpListing::FileIndex(std::string_view Name) const {
  // The binary search relies on the order made by Finish and must compare names the same way.
  const auto it = std::lower_bound(files_.begin(), files_.end(), Name,
                                   [this](std::uint32_t a, std::string_view n) {
                                     return NameOf(records_[a]) < n;
                                   });
  // The search stops at the first name not below the wanted one, which may be a different, greater
  // name.
  if (it == files_.end() || NameOf(records_[*it]) != Name) return -1;
  return static_cast<int>(*it);
}
