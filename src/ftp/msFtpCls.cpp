// The parsed remote listing and its line parser: see msFtpCls.h.
#include "ftp/msFtpCls.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "ftp/msftput.h"
#include "platform/ascii_case.h"
#include "platform/decimal.h"
#include "platform/exceptions.h"

namespace {

[[noreturn]] void RaiseAssign(const TPersistent* source, const char* target) {
  const std::string from = source != nullptr ? source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + from + " to a " + std::string(target));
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

std::string_view Cut255(std::string_view s) {
  return s.size() > TmsFTPDirEntry::kMaxShortString ? s.substr(0, TmsFTPDirEntry::kMaxShortString)
                                                    : s;
}

inline bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

// TryStrToIntStrict on the bytes [b, e), without a copy.
bool StrictInt(const char* b, const char* e, int& out) {
  std::int64_t v = 0;
  if (!plat::ParseDecimal(std::string_view(b, static_cast<std::size_t>(e - b)), kStrictInt, v))
    return false;
  out = static_cast<int>(v);
  return true;
}

int MonthOf(const char* b, const char* e) {
  static const char kNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (e - b != 3) return -1;
  for (int i = 0; i < 12; ++i)
    if (std::memcmp(b, kNames + 3 * i, 3) == 0) return i + 1;
  return -1;
}

// As the date routines do: a sum stored through a volatile double, so an x87
// build hands out the rounded value.
TDateTime Rounded(double value) {
  volatile double stored = value;
  return stored;
}

// One entry's values, 24 bytes: names and link targets lie in the text store.
struct Slot {
  double date;
  std::int32_t size;
  std::uint32_t name_at;
  std::uint32_t link_at;
  std::uint8_t name_len;
  std::uint8_t link_len;
  std::uint8_t type;
  std::uint8_t object;  // 1: the entry lives as an object (Add, or Items made one)
};
// Flags beside `object` would not fit the 24 bytes: they are bits of the type
// byte. A cut name is told by a name length of 255 together with kNameCutBit; a
// date that is the server's exact UTC time (MLSD) by kDateUtcBit.
constexpr std::uint8_t kNameCutBit = 0x80;
constexpr std::uint8_t kDateUtcBit = 0x40;
constexpr std::uint8_t kTypeBits = 0x3F;
static_assert(sizeof(Slot) == 24, "a listing entry record is 24 bytes");

}  // namespace

struct TmsFTPDirList::Store {
  // Records and text grow in blocks, never by reallocation: no copy of the whole
  // listing ever exists beside the listing.
  static constexpr std::size_t kSlotsPerChunk = 1u << 15;
  static constexpr std::size_t kTextBlock = 1u << 20;

  std::vector<std::unique_ptr<Slot[]>> slots;
  std::vector<std::unique_ptr<char[]>> text;
  std::size_t text_used = kTextBlock;  // in the last block; full: a new one is due
  std::unordered_map<std::size_t, std::unique_ptr<TmsFTPDirEntry>> objects;

  Slot& At(std::size_t i) { return slots[i / kSlotsPerChunk][i % kSlotsPerChunk]; }
  const Slot& At(std::size_t i) const { return slots[i / kSlotsPerChunk][i % kSlotsPerChunk]; }
  Slot& Push(std::size_t index) {
    if (index / kSlotsPerChunk >= slots.size()) slots.emplace_back(new Slot[kSlotsPerChunk]);
    return At(index);
  }
  std::uint32_t Put(std::string_view s) {
    if (s.empty()) return 0;
    if (text_used + s.size() > kTextBlock) {
      // Offsets are 32-bit: 4096 blocks of 1 MiB at most (the listing's bound
      // keeps far below).
      if (text.size() >= 4095) throw EListError("Listing text store full");
      text.emplace_back(new char[kTextBlock]);
      text_used = 0;
    }
    std::memcpy(text.back().get() + text_used, s.data(), s.size());
    const std::size_t at = (text.size() - 1) * kTextBlock + text_used;
    text_used += s.size();
    return static_cast<std::uint32_t>(at);
  }
  std::string_view Text(std::uint32_t at, std::uint8_t len) const {
    if (len == 0) return std::string_view();
    return std::string_view(text[at / kTextBlock].get() + at % kTextBlock, len);
  }
  std::size_t Bytes() const {
    return slots.size() * kSlotsPerChunk * sizeof(Slot) + text.size() * kTextBlock +
           objects.size() * (sizeof(TmsFTPDirEntry) + 64);
  }
};

void TPersistent::Assign(const TPersistent* source) { RaiseAssign(source, ClassName()); }

TmsFTPDirList::TmsFTPDirList() : store_(new Store), scratch_(new TmsFTPDirEntry) {}

TmsFTPDirList::~TmsFTPDirList() { Clear(); }

void TmsFTPDirList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    char text[64];
    std::snprintf(text, sizeof text, "List index out of bounds (%d)", index);
    throw EListError(text);
  }
}

TmsFTPDirEntry* TmsFTPDirList::Items(int index) const {
  CheckIndex(index);
  const std::size_t i = static_cast<std::size_t>(index);
  Slot& s = store_->At(i);
  if (s.object) return store_->objects[i].get();
  auto e = std::make_unique<TmsFTPDirEntry>();
  e->EntryType = static_cast<TmsFTPEntryType>(s.type & kTypeBits);
  e->Name = std::string(store_->Text(s.name_at, s.name_len));
  e->NameCut = (s.type & kNameCutBit) != 0;
  e->DateUtc = (s.type & kDateUtcBit) != 0;
  e->Size = s.size;
  e->Date = s.date;
  e->LinkTarget = std::string(store_->Text(s.link_at, s.link_len));
  TmsFTPDirEntry* out = e.get();
  store_->objects[i] = std::move(e);
  s.object = 1;
  return out;
}

TmsFTPEntryType TmsFTPDirList::EntryTypeAt(int index) const {
  CheckIndex(index);
  const std::size_t i = static_cast<std::size_t>(index);
  const Slot& s = store_->At(i);
  if (!s.object) return static_cast<TmsFTPEntryType>(s.type & kTypeBits);
  const TmsFTPDirEntry* e = store_->objects[i].get();
  return e ? e->EntryType : etUnknown;
}

bool TmsFTPDirList::NameCutAt(int index) const {
  CheckIndex(index);
  const std::size_t i = static_cast<std::size_t>(index);
  const Slot& s = store_->At(i);
  if (!s.object) return (s.type & kNameCutBit) != 0;
  const TmsFTPDirEntry* e = store_->objects[i].get();
  return e ? e->NameCut : false;
}

std::string_view TmsFTPDirList::NameAt(int index) const {
  CheckIndex(index);
  const std::size_t i = static_cast<std::size_t>(index);
  const Slot& s = store_->At(i);
  if (!s.object) return store_->Text(s.name_at, s.name_len);
  const TmsFTPDirEntry* e = store_->objects[i].get();
  return e ? std::string_view(e->Name) : std::string_view();
}

std::int32_t TmsFTPDirList::SizeAt(int index) const {
  CheckIndex(index);
  const std::size_t i = static_cast<std::size_t>(index);
  const Slot& s = store_->At(i);
  if (!s.object) return s.size;
  const TmsFTPDirEntry* e = store_->objects[i].get();
  return e ? e->Size : 0;
}

TDateTime TmsFTPDirList::DateAt(int index) const {
  CheckIndex(index);
  const std::size_t i = static_cast<std::size_t>(index);
  const Slot& s = store_->At(i);
  if (!s.object) return s.date;
  const TmsFTPDirEntry* e = store_->objects[i].get();
  return e ? e->Date : 0;
}

bool TmsFTPDirList::DateUtcAt(int index) const {
  CheckIndex(index);
  const std::size_t i = static_cast<std::size_t>(index);
  const Slot& s = store_->At(i);
  if (!s.object) return (s.type & kDateUtcBit) != 0;
  const TmsFTPDirEntry* e = store_->objects[i].get();
  return e ? e->DateUtc : false;
}

void TmsFTPDirList::MarkDateUtc(int index) {
  CheckIndex(index);
  Slot& s = store_->At(static_cast<std::size_t>(index));
  if (!s.object) s.type |= kDateUtcBit;
}

void TmsFTPDirList::MarkNameCut(int index) {
  CheckIndex(index);
  const std::size_t i = static_cast<std::size_t>(index);
  Slot& s = store_->At(i);
  if (!s.object) {
    s.type |= kNameCutBit;
    return;
  }
  TmsFTPDirEntry* e = store_->objects[i].get();
  if (e) e->NameCut = true;
}

int TmsFTPDirList::Add(TmsFTPDirEntry* entry) {
  return Add(std::unique_ptr<TmsFTPDirEntry>(entry));
}

int TmsFTPDirList::Add(std::unique_ptr<TmsFTPDirEntry> entry) {
  DropIndex();
  Slot& s = store_->Push(count_);
  s = Slot{};
  s.object = 1;
  store_->objects[count_] = std::move(entry);
  return static_cast<int>(count_++);
}

int TmsFTPDirList::AddValues(TmsFTPEntryType type, std::string_view name, std::int32_t size,
                             TDateTime date, std::string_view link_target) {
  const bool cut = name.size() > TmsFTPDirEntry::kMaxShortString;
  name = Cut255(name);
  link_target = Cut255(link_target);
  Slot s{};
  s.date = date;
  s.size = size;
  s.type = static_cast<std::uint8_t>(static_cast<std::uint8_t>(type) | (cut ? kNameCutBit : 0));
  s.name_len = static_cast<std::uint8_t>(name.size());
  s.link_len = static_cast<std::uint8_t>(link_target.size());
  s.name_at = store_->Put(name);
  s.link_at = store_->Put(link_target);
  store_->Push(count_) = s;
  DropIndex();
  return static_cast<int>(count_++);
}

void TmsFTPDirList::Clear() {
  // Entry objects go last to first, as the list always freed them.
  for (std::size_t i = count_; i > 0; --i) {
    auto it = store_->objects.find(i - 1);
    if (it != store_->objects.end()) it->second.reset();
  }
  store_.reset(new Store);
  count_ = 0;
  DropIndex();
}

std::size_t TmsFTPDirList::KeptBytes() const { return store_->Bytes(); }

void TmsFTPDirList::TakeEntriesFrom(TmsFTPDirList& source) {
  if (&source == this) return;
  Clear();
  std::swap(store_, source.store_);
  std::swap(count_, source.count_);
  source.DropIndex();
}

namespace {

// FNV-1a over the name's bytes.
std::uint32_t NameHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

void TmsFTPDirList::BuildIndex() const {
  // Open addressing with linear probing, at most half full, so that a look-up of
  // a name that is not there ends after a few slots. The records are read in
  // place (an entry that lives as an object through its accessors).
  std::size_t slots = 16;
  while (slots < 2 * count_) slots *= 2;
  index_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  for (std::size_t i = 0; i < count_; ++i) {
    const Slot& s = store_->At(i);
    const int at = static_cast<int>(i);
    std::string_view name;
    if (!s.object) {
      if ((s.type & kTypeBits) != etFile) continue;
      name = store_->Text(s.name_at, s.name_len);
    } else {
      if (EntryTypeAt(at) != etFile) continue;
      name = NameAt(at);
    }
    std::size_t k = NameHash(name) & mask;
    for (;; k = (k + 1) & mask) {
      const std::uint32_t v = index_[k];
      if (v == 0) {
        index_[k] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (NameAt(static_cast<int>(v - 1)) == name) break;  // the first one stays
    }
  }
}

int TmsFTPDirList::IndexOfFile(std::string_view name) const {
  if (count_ == 0) return -1;
  if (index_.empty()) BuildIndex();
  const std::size_t mask = index_.size() - 1;
  for (std::size_t k = NameHash(name) & mask;; k = (k + 1) & mask) {
    const std::uint32_t v = index_[k];
    if (v == 0) return -1;
    const int at = static_cast<int>(v - 1);
    if (NameAt(at) == name) return EntryTypeAt(at) == etFile ? at : -1;
  }
}

void TmsFTPDirList::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TmsFTPDirList*>(source);
  if (other == nullptr) RaiseAssign(source, ClassName());
  // Copying a list into itself would clear the source before it is read.
  if (other == this) return;
  Clear();
  for (std::size_t i = 0; i < other->count_; ++i) {
    const Slot& s = other->store_->At(i);
    if (s.object) {
      const TmsFTPDirEntry* from = other->store_->objects.at(i).get();
      Add(from ? std::make_unique<TmsFTPDirEntry>(*from) : nullptr);  // an empty slot stays empty
    } else {
      AddValues(static_cast<TmsFTPEntryType>(s.type & kTypeBits),
                other->store_->Text(s.name_at, s.name_len), s.size, s.date,
                other->store_->Text(s.link_at, s.link_len));
      store_->At(count_ - 1).type = s.type;  // a cut name stays marked as cut
    }
  }
}

void TmsFTPDirList::ParseLine(const std::string& line) { ParseLine(line.data(), line.size(), 0); }

void TmsFTPDirList::ParseLine(const char* p, std::size_t n, TDateTime now) {
  if (ServerType == stUnix && ParseUnixFast(p, n, now)) return;
  if (now == 0) now = plat::Now();
  TmsFTPDirEntry& e = *scratch_;
  e.EntryType = etUnknown;
  e.NameCut = false;
  e.Name.clear();
  e.Size = 0;
  e.Date = 0;
  e.LinkTarget.clear();
  const std::string line(p, n);
  bool parsed = false;
  switch (ServerType) {
    case stUnix:
      parsed = ParseUnix(line, e, now);
      break;
    case stDos:
      parsed = ParseDos(line, e);
      break;
    case stHP3000:
      ParseHP3000(line, e);
      parsed = true;
      break;
    case stAS400:
      if (!ParseAS400(line, e)) return;  // a header or ruler line: no entry
      parsed = true;
      break;
    case stAuto:
    default:
      break;
  }
  if (!parsed) {
    e.EntryType = etUnknown;
    e.SetName(line);
  }
  AddValues(e.EntryType, e.Name, e.Size, e.Date, e.LinkTarget);
  if (e.NameCut) store_->At(count_ - 1).type |= kNameCutBit;
}

bool TmsFTPDirList::ParseUnixFast(const char* p, std::size_t n, TDateTime now) {
  // The general rules find word k after the k-th blank (each blank followed by
  // whatever characters up to code 32 are trimmed away) and cut a word at the next
  // blank; the same positions, found once.
  if (n == 0 || p[0] == 'l') return false;
  std::size_t ws[9];
  std::size_t bl[8];
  ws[0] = 0;
  for (int i = 0; i < 8; ++i) {
    const void* b = std::memchr(p + ws[i], ' ', n - ws[i]);
    if (b == nullptr) return false;  // fewer words: the blank-inserting rules apply
    bl[i] = static_cast<std::size_t>(static_cast<const char*>(b) - p);
    std::size_t k = bl[i] + 1;
    while (k < n && IsTrimmed(p[k])) ++k;
    ws[i + 1] = k;
  }
  std::size_t name_end = n;
  while (name_end > ws[8] && IsTrimmed(p[name_end - 1])) --name_end;
  if (name_end == ws[8]) return false;
  // Words 5 to 7 (month, day, time or year) must be plain, as the date text that
  // the general rules join from them is then read back as the same three words.
  for (int k = 5; k <= 7; ++k) {
    if (bl[k] == ws[k]) return false;
    for (std::size_t j = ws[k]; j < bl[k]; ++j)
      if (IsTrimmed(p[j])) return false;
  }
  std::size_t size_end = bl[4];
  while (size_end > ws[4] && IsTrimmed(p[size_end - 1])) --size_end;
  int size = -1;
  if (!StrictInt(p + ws[4], p + size_end, size)) size = -1;

  if (now == 0) now = plat::Now();
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(now, year, month, day);
  int hour = 0, minute = 0;
  const int m = MonthOf(p + ws[5], p + bl[5]);
  if (m >= 1) month = m;
  int d = -1;
  if (!StrictInt(p + ws[6], p + bl[6], d)) d = -1;
  if (d != -1) day = d;
  const char* t = p + ws[7];
  const char* te = p + bl[7];
  const char* colon = static_cast<const char*>(std::memchr(t, ':', static_cast<std::size_t>(te - t)));
  if (colon != nullptr) {
    if (!StrictInt(t, colon, hour)) hour = 0;
    if (!StrictInt(colon + 1, te, minute)) minute = 0;
  } else {
    int y = -1;
    if (!StrictInt(t, te, y)) y = -1;
    if (y != -1) year = y;
  }
  TDateTime date = 0, time = 0;
  TDateTime stamp = now;  // an impossible date: the current date and time
  if (plat::TryEncodeDate(year, month, day, date) && plat::TryEncodeTime(hour, minute, 0, 0, time))
    stamp = Rounded(date + time);
  AddValues(p[0] == 'd' ? etDirectory : etFile, std::string_view(p + ws[8], name_end - ws[8]),
            size, stamp, std::string_view());
  return true;
}

bool TmsFTPDirList::ParseUnix(std::string line, TmsFTPDirEntry& e, TDateTime now) const {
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
    e.Date = ParseUnixDateTime(date_text, now);
  } catch (const EConvertError&) {
    e.Date = now;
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
  e.EntryType = plat::AsciiLower(line).find("<dir>") != std::string::npos ? etDirectory : etFile;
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
