// TmsSftpListing: the entries of one folder as readdir gave them, kept compactly
// for folders of many thousand files: every name's bytes in one text, a small
// fixed record per entry, and an index of the regular files' names in name order
// for exact look-ups, built once when the listing is complete.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TmsSftpEntry;

class TmsSftpListing {
 public:
  // Takes one entry (its name exactly as the server gave it).
  void Add(const TmsSftpEntry& Entry);
  // The listing is complete: builds the name index.
  void Finish();
  void Clear();
  void Swap(TmsSftpListing& Other);

  int Count() const { return static_cast<int>(records_.size()); }
  // The memory the entries take (for the listing's bound of kept bytes).
  std::size_t KeptBytes() const {
    return names_.capacity() + records_.capacity() * sizeof(Record) +
           files_.capacity() * sizeof(std::uint32_t);
  }
  // Each raises EListError outside 0 .. Count - 1.
  std::string_view Name(int Index) const;
  // A regular file: links, folders and other kinds are not.
  bool IsFile(int Index) const;
  // The size attribute, -1 when the server gave none.
  std::int64_t Bytes(int Index) const;
  // The modification time (seconds since 1970, UTC) when the server gave one.
  bool UtcTime(int Index, std::int64_t& Seconds) const;
  // The regular file of exactly that name (bytes, letter case significant), -1
  // when there is none.
  int FileIndex(std::string_view Name) const;

 private:
  struct Record {
    std::uint32_t name_at;
    std::uint32_t name_len;
    std::int64_t size;   // -1: none
    std::int64_t mtime;
    bool has_time;
    bool is_file;
  };
  const Record& At(int Index) const;
  std::string_view NameOf(const Record& R) const { return {names_.data() + R.name_at, R.name_len}; }

  std::string names_;
  std::vector<Record> records_;
  // The indexes of the regular files, sorted by name (Finish).
  std::vector<std::uint32_t> files_;
};
