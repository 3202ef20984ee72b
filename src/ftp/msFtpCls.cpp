// The parsed remote listing and its line parser: see msFtpCls.h.
#include "ftp/msFtpCls.h"

#include <cstdio>

#include "ftp/msftput.h"
#include "platform/exceptions.h"

namespace {

[[noreturn]] void RaiseAssign(const TPersistent* source, const char* target) {
  const std::string from = source != nullptr ? source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + from + " to a " + std::string(target));
}

// The letters A to Z turned to lower case; other bytes unchanged.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Inserts one blank before the character at position pos (from 1); appends it
// when the text is shorter.
void InsertBlankBefore(std::string& s, std::size_t pos) {
  if (pos - 1 >= s.size())
    s.push_back(' ');
  else
    s.insert(pos - 1, 1, ' ');
}

// The text from position pos (from 1) to the end; empty when the text is shorter.
std::string From(const std::string& s, std::size_t pos) {
  return s.size() >= pos ? s.substr(pos - 1) : std::string();
}

}  // namespace

void TPersistent::Assign(const TPersistent* source) { RaiseAssign(source, ClassName()); }

TmsFTPDirList::~TmsFTPDirList() { Clear(); }

TmsFTPDirEntry* TmsFTPDirList::Items(int index) const {
  if (index < 0 || index >= Count()) {
    char text[64];
    std::snprintf(text, sizeof text, "List index out of bounds (%d)", index);
    throw EListError(text);
  }
  return entries_[static_cast<std::size_t>(index)].get();
}

int TmsFTPDirList::Add(TmsFTPDirEntry* entry) {
  return Add(std::unique_ptr<TmsFTPDirEntry>(entry));
}

int TmsFTPDirList::Add(std::unique_ptr<TmsFTPDirEntry> entry) {
  entries_.push_back(std::move(entry));
  return Count() - 1;
}

void TmsFTPDirList::Clear() {
  while (!entries_.empty()) entries_.pop_back();
}

void TmsFTPDirList::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TmsFTPDirList*>(source);
  if (other == nullptr) RaiseAssign(source, ClassName());
  // Copying a list into itself would clear the source before it is read.
  if (other == this) return;
  Clear();
  entries_.reserve(other->entries_.size());
  for (const auto& from : other->entries_)
    Add(from ? std::make_unique<TmsFTPDirEntry>(*from) : nullptr);  // an empty slot stays empty
}

void TmsFTPDirList::ParseLine(const std::string& line) {
  auto entry = std::make_unique<TmsFTPDirEntry>();
  bool parsed = false;
  switch (ServerType) {
    case stUnix:
      parsed = ParseUnix(line, *entry);
      break;
    case stDos:
      parsed = ParseDos(line, *entry);
      break;
    case stHP3000:
      ParseHP3000(line, *entry);
      parsed = true;
      break;
    case stAS400:
      if (!ParseAS400(line, *entry)) return;  // a header or ruler line: no entry
      parsed = true;
      break;
    case stAuto:
    default:
      break;
  }
  if (!parsed) {
    entry->EntryType = etUnknown;
    entry->SetName(line);
  }
  Add(std::move(entry));
}

bool TmsFTPDirList::ParseUnix(std::string line, TmsFTPDirEntry& e) const {
  if (line.empty()) return false;
  switch (line[0]) {
    case 'd': e.EntryType = etDirectory; break;
    case 'l': e.EntryType = etLink; break;
    default: e.EntryType = etFile; break;
  }
  // Lines without a group word (or without owner and group) have their name
  // before word 8: a blank put into the size or permission column moves the
  // words up until the name lands on word 8.
  std::string name = ExtractWord(line, 8, false);
  if (name.empty()) {
    InsertBlankBefore(line, 25);
    name = ExtractWord(line, 8, false);
    if (name.empty()) {
      InsertBlankBefore(line, 7);
      name = ExtractWord(line, 8, false);
    }
  }
  e.SetName(name);
  e.Size = ExtractWordInt(line, 4);
  const std::string date_text = ExtractWord(line, 5, true) + " " + ExtractWord(line, 6, true) +
                                " " + ExtractWord(line, 7, true);
  try {
    e.Date = ParseUnixDateTime(date_text);
  } catch (const EConvertError&) {
    e.Date = plat::Now();
  }
  if (e.EntryType == etLink) e.SetLinkTarget(LinkTargetOf(line));
  return true;
}

bool TmsFTPDirList::ParseDos(const std::string& line, TmsFTPDirEntry& e) const {
  const std::string date_text = ExtractWord(line, 0, true) + " " + ExtractWord(line, 1, true);
  try {
    e.Date = ParseDosDateTime(date_text);
  } catch (const EConvertError&) {
    return false;
  }
  e.EntryType = LowerAscii(line).find("<dir>") != std::string::npos ? etDirectory : etFile;
  const int p = LastPos(" ", line);
  if (p > 0) {
    e.SetName(line.substr(static_cast<std::size_t>(p)));
    const std::string cut = TrimText(line.substr(0, static_cast<std::size_t>(p) - 1));
    const int p2 = LastPos(" ", cut);
    e.Size = StrToIntDefStrict(p2 > 0 ? cut.substr(static_cast<std::size_t>(p2)) : cut, 0);
  }
  return true;
}

void TmsFTPDirList::ParseHP3000(const std::string& line, TmsFTPDirEntry& e) const {
  if (line.empty()) {
    e.EntryType = etDirectory;
    e.SetName("..");
    return;
  }
  e.EntryType = (line.size() >= 16 && line[15] == 'F') ? etFile : etDirectory;
  e.SetName(From(line, 62));
}

bool TmsFTPDirList::ParseAS400(const std::string& line, TmsFTPDirEntry& e) const {
  if (line.find("AS400") != std::string::npos || line.find("-----") != std::string::npos)
    return false;
  if (line.empty()) {
    e.EntryType = etDirectory;
    e.SetName("..");
    return true;
  }
  e.EntryType = (line.size() >= 44 && line.compare(40, 4, "*FLR") == 0) ? etDirectory : etFile;
  e.Size = StrToIntDefStrict(TrimText(line.substr(0, 21)), 0);
  e.SetName(From(line, 51));
  if (e.EntryType == etDirectory && !e.Name.empty()) e.Name.pop_back();
  return true;
}
