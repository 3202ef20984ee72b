// The parsed remote listing: entries of one "LIST" reply and the line parser that
// reads a line as a Unix, DOS-style, HP3000 or AS400 listing line.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/msFtpTypes.h"
#include "platform/datetime.h"

// The class library's persistent base: the object that Assign copies from. Its
// class name names the source in the assignment error.
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  virtual const char* ClassName() const { return "TPersistent"; }
  // Copies Source into this object; the base accepts nothing and raises
  // EConvertError "Cannot assign a %s to a %s".
  virtual void Assign(const TPersistent* source);
};

// One entry of a listing. Name and LinkTarget hold at most 255 characters (short
// strings of the class library): use SetName / SetLinkTarget to store them cut.
class TmsFTPDirEntry {
 public:
  static constexpr std::size_t kMaxShortString = 255;

  TmsFTPEntryType EntryType = etUnknown;
  std::string Name;
  std::int32_t Size = 0;
  TDateTime Date = 0;
  std::string LinkTarget;
  // Name holds only the first 255 characters of a longer name (set by SetName).
  bool NameCut = false;
  // Date is the server's exact time in UTC (an MLSD "modify" fact), not a listed
  // local date.
  bool DateUtc = false;

  void SetName(const std::string& text) {
    NameCut = text.size() > kMaxShortString;
    Name = Cut(text);
  }
  void SetLinkTarget(const std::string& text) { LinkTarget = Cut(text); }

 private:
  static std::string Cut(const std::string& text) {
    return text.size() > kMaxShortString ? text.substr(0, kMaxShortString) : text;
  }
};

// The entries are kept compactly: a record of 24 bytes per entry and the names and
// link targets in one text store, so that a listing of millions of entries fits in
// a fraction of the memory that one object per entry would take. `Items` hands out
// an entry object, made on the first request for that index and kept (owned by the
// list, valid until Clear or destruction); `EntryTypeAt`, `NameAt` and `SizeAt`
// read an entry without making one (the job's loops over whole listings).
class TmsFTPDirList : public TPersistent {
 public:
  TmsFTPDirList();
  ~TmsFTPDirList() override;
  TmsFTPDirList(const TmsFTPDirList&) = delete;
  TmsFTPDirList& operator=(const TmsFTPDirList&) = delete;

  const char* ClassName() const override { return "TmsFTPDirList"; }

  int Count() const { return static_cast<int>(count_); }
  // Raises EListError "List index out of bounds (%d)" outside 0 .. Count - 1.
  TmsFTPDirEntry* Items(int index) const;
  // The same values as Items(index) has, without making the entry object (an
  // entry that was added as an object, or handed out by Items, is read there).
  // Index errors as Items; an empty slot (Add of nothing) reads as etUnknown, "", 0.
  TmsFTPEntryType EntryTypeAt(int index) const;
  std::string_view NameAt(int index) const;
  std::int32_t SizeAt(int index) const;
  // The listed name was longer than 255 characters and is cut in Name (or the
  // entry's line was cut: MarkNameCut).
  bool NameCutAt(int index) const;
  // Marks the entry's name as not whole (its listing line was cut).
  void MarkNameCut(int index);
  // The index of the first etFile entry whose Name equals `name` exactly (byte for
  // byte, letter case significant), or -1. The first call after the entries
  // changed indexes every name of the list once (a hash table of 4-byte slots,
  // about 8 bytes per entry); each look-up then costs O(1), however long the
  // listing. Names changed through an object that Items handed out are not seen.
  int IndexOfFile(std::string_view name) const;
  // The entry's Date, and whether it is an exact UTC time (DateUtc): index errors
  // as Items.
  TDateTime DateAt(int index) const;
  bool DateUtcAt(int index) const;
  // Reads one line of an "MLSD" reply (facts, one blank, the name exactly as it
  // stands, blanks and all) and adds its entry: "type" file gives etFile; dir,
  // cdir and pdir etDirectory; a Unix link type etLink; any other type, or none,
  // etUnknown. "size" is the size (-1 when it is no number of 31 bits), "modify"
  // the Date in UTC (DateUtc). A line without the blank is etUnknown with the
  // line as Name. Raises nothing.
  void ParseMlsdLine(const char* line, std::size_t length);
  // Takes ownership; returns the index of the new last element.
  int Add(TmsFTPDirEntry* entry);
  int Add(std::unique_ptr<TmsFTPDirEntry> entry);
  // Adds an entry from its values (names cut to 255 characters) without making
  // an object; returns its index.
  int AddValues(TmsFTPEntryType type, std::string_view name, std::int32_t size, TDateTime date,
                std::string_view link_target);
  // Frees every entry, last to first. ServerType stays.
  void Clear();
  // Reads the line by ServerType and adds at most one entry; raises nothing.
  void ParseLine(const std::string& line);
  // ParseLine for a line given as bytes; `now` stands for the current date and
  // time where the rules need it (0: ask the clock).
  void ParseLine(const char* line, std::size_t length, TDateTime now);
  // Copies the entries of another TmsFTPDirList (ServerType stays); any other
  // source, also none, raises EConvertError "Cannot assign a %s to a %s".
  void Assign(const TPersistent* source) override;
  // Replaces this list's entries by those of `source`, which ends empty (no copy).
  // ServerType stays on both.
  void TakeEntriesFrom(TmsFTPDirList& source);
  // Bytes the list holds for its entries (records and text), for the listing's
  // bound.
  std::size_t KeptBytes() const;

  TmsServerType ServerType = stAuto;

 private:
  struct Store;
  // Each returns false when the line does not fit the format.
  bool ParseUnix(std::string line, TmsFTPDirEntry& e, TDateTime now) const;
  bool ParseDos(const std::string& line, TmsFTPDirEntry& e) const;
  void ParseHP3000(const std::string& line, TmsFTPDirEntry& e) const;
  // False when the line yields no entry at all.
  bool ParseAS400(const std::string& line, TmsFTPDirEntry& e) const;
  // The common Unix line without a link, read in one pass; false when the line
  // needs the general rules (which give the same entry, more slowly).
  bool ParseUnixFast(const char* p, std::size_t n, TDateTime now);
  void CheckIndex(int index) const;
  // Sets the DateUtc flag of an entry added from values.
  void MarkDateUtc(int index);

  // The name index of IndexOfFile: slot value entry + 1, 0 for an empty slot;
  // empty while not built (dropped whenever entries are added or cleared).
  void BuildIndex() const;
  void DropIndex() { std::vector<std::uint32_t>().swap(index_); }
  mutable std::vector<std::uint32_t> index_;

  std::unique_ptr<Store> store_;
  std::size_t count_ = 0;
  // Scratch entry of the general rules, reused line after line.
  std::unique_ptr<TmsFTPDirEntry> scratch_;
};
