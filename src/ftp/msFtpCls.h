// The parsed remote listing: entries of one "LIST" reply and the line parser that
// reads a line as a Unix, DOS-style, HP3000 or AS400 listing line.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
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

  void SetName(const std::string& text) { Name = Cut(text); }
  void SetLinkTarget(const std::string& text) { LinkTarget = Cut(text); }

 private:
  static std::string Cut(const std::string& text) {
    return text.size() > kMaxShortString ? text.substr(0, kMaxShortString) : text;
  }
};

class TmsFTPDirList : public TPersistent {
 public:
  TmsFTPDirList() = default;
  ~TmsFTPDirList() override;
  TmsFTPDirList(const TmsFTPDirList&) = delete;
  TmsFTPDirList& operator=(const TmsFTPDirList&) = delete;

  const char* ClassName() const override { return "TmsFTPDirList"; }

  int Count() const { return static_cast<int>(entries_.size()); }
  // Raises EListError "List index out of bounds (%d)" outside 0 .. Count - 1.
  TmsFTPDirEntry* Items(int index) const;
  // Takes ownership; returns the index of the new last element.
  int Add(TmsFTPDirEntry* entry);
  int Add(std::unique_ptr<TmsFTPDirEntry> entry);
  // Frees every entry, last to first. ServerType stays.
  void Clear();
  // Reads the line by ServerType and adds at most one entry; raises nothing.
  void ParseLine(const std::string& line);
  // Copies the entries of another TmsFTPDirList (ServerType stays); any other
  // source, also none, raises EConvertError "Cannot assign a %s to a %s".
  void Assign(const TPersistent* source) override;

  TmsServerType ServerType = stAuto;

 private:
  // Each returns false when the line does not fit the format.
  bool ParseUnix(std::string line, TmsFTPDirEntry& e) const;
  bool ParseDos(const std::string& line, TmsFTPDirEntry& e) const;
  void ParseHP3000(const std::string& line, TmsFTPDirEntry& e) const;
  // False when the line yields no entry at all.
  bool ParseAS400(const std::string& line, TmsFTPDirEntry& e) const;

  std::vector<std::unique_ptr<TmsFTPDirEntry>> entries_;
};
