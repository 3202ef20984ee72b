// Listing text to entries, as it arrives: see msFtpListing.h.
#include "ftp/msFtpListing.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/datetime.h"

namespace {

// What any line rule reads of a blank line: the HP3000 and AS400 columns end there.
constexpr std::size_t kBlankKept = 512;

bool IsBlank(const char* p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (static_cast<unsigned char>(p[k]) > 32) return false;
  return true;
}

bool StartsTotal(const std::string& f) {
  static const char kTotal[] = "total";
  if (f.size() < 5) return false;
  for (std::size_t k = 0; k < 5; ++k) {
    if (plat::AsciiLower(f[k]) != kTotal[k]) return false;
  }
  return true;
}

// Positions from 1, as the column rules count them.
bool HasAt(const std::string& f, std::size_t pos, const char* word) {
  const std::string w(word);
  return f.size() >= pos - 1 + w.size() && f.compare(pos - 1, w.size(), w) == 0;
}

bool LooksAS400(const std::string& f) {
  return HasAt(f, 41, "*FLR") || HasAt(f, 41, "*DOC") || HasAt(f, 41, "*DIR") ||
         HasAt(f, 41, "*LIB") || HasAt(f, 41, "*DDIR") || f.find("AS400") != std::string::npos;
}

// The first line of an HP3000 file list after its header: longer than 16
// characters with "D" or "F" as the 16th.
bool IsHP3000Entry(const char* p, std::size_t n) { return n > 16 && (p[15] == 'D' || p[15] == 'F'); }

}  // namespace

TmsFTPListingParser::TmsFTPListingParser(TmsFTPDirList& list, bool mlsd)
    : list_(list), mlsd_(mlsd) {}

void TmsFTPListingParser::Begin() {
  if (begun_) return;
  begun_ = true;
  list_.Clear();
  // One "today" for every line of the listing (the Unix dates without a year).
  now_ = plat::Now();
}

void TmsFTPListingParser::Overflow(const std::string& what) {
  overflow_ = ListingTooLargeText(what);
  // Nothing half-made stays behind.
  list_.Clear();
  line_.clear();
  line_.shrink_to_fit();
  blanks_.clear();
  blank_count_ = 0;
  RaiseOverflow();
}

void TmsFTPListingParser::RaiseOverflow() const { throw EmsListingTooLarge(overflow_); }

void TmsFTPListingParser::Feed(const char* data, std::size_t len) {
  if (Overflowed()) RaiseOverflow();
  Begin();
  if (ended_ || len == 0) return;
  bytes_ += len;
  const std::string passed = ListingTextPassed(bytes_);
  if (!passed.empty()) Overflow(passed);
  if (mlsd_) {
    FeedMlsd(data, len);
    return;
  }
  std::size_t i = 0;
  if (after_cr_ && data[0] == '\n') i = 1;  // the LF of a CR LF cut between blocks
  after_cr_ = false;
  while (i < len) {
    // The next line end (or NUL) in this block.
    std::size_t j = i;
    while (j < len && data[j] != '\r' && data[j] != '\n' && data[j] != '\0') ++j;
    const bool at_end = j == len;
    const bool nul = !at_end && data[j] == '\0';
    if (line_.empty() && !line_cut_ && !at_end && j - i <= kMaxListingLine) {
      // The whole line lies in this block: no copy.
      if (!nul || j > i) TakeLine(data + i, j - i, false);
    } else {
      // Gathered across blocks, up to the bound; what lies beyond is dropped.
      std::size_t take = j - i;
      if (line_.size() + take > kMaxListingLine) {
        take = kMaxListingLine - line_.size();
        line_cut_ = true;
      }
      line_.append(data + i, take);
      if (at_end) return;  // the line goes on in the next block
      EndLine();
    }
    if (nul) {
      ended_ = true;  // a NUL ends the text; what follows is not read
      return;
    }
    if (data[j] == '\r') {
      if (j + 1 < len) {
        if (data[j + 1] == '\n') ++j;
      } else {
        after_cr_ = true;
      }
    }
    i = j + 1;
  }
}

void TmsFTPListingParser::EndLine() {
  std::string line;
  line.swap(line_);
  const bool cut = line_cut_;
  line_cut_ = false;
  TakeLine(line.data(), line.size(), cut);
  // The gathering buffer keeps its room for the next long line, not more.
  line.clear();
  if (line.capacity() <= 4096) line_.swap(line);
}

void TmsFTPListingParser::TakeLine(const char* p, std::size_t n, bool cut) {
  if (IsBlank(p, n)) {
    // Held back: blank lines at the very end are dropped, those before a line that
    // has text are lines like any other. No rule reads past the 512th byte of a
    // blank line, and a run of equal ones is held once.
    const std::size_t keep = n < kBlankKept ? n : kBlankKept;
    if (!blanks_.empty() && blanks_.back().first.size() == keep &&
        blanks_.back().first.compare(0, keep, p, keep) == 0) {
      ++blanks_.back().second;
    } else {
      blanks_.emplace_back(std::string(p, keep), 1);
    }
    const std::string passed =
        ListingEntriesPassed(++blank_count_ + static_cast<std::size_t>(list_.Count()), 0);
    if (!passed.empty()) Overflow(passed);
    return;
  }
  for (const auto& run : blanks_)
    for (std::size_t k = 0; k < run.second; ++k) Handle(run.first.data(), run.first.size(), false);
  blanks_.clear();
  blank_count_ = 0;
  Handle(p, n, cut);
}

void TmsFTPListingParser::Handle(const char* p, std::size_t n, bool cut) {
  if (!first_done_) {
    first_done_ = true;
    const std::string f(p, n);
    if (StartsTotal(f)) {
      list_.ServerType = stUnix;
      return;  // the "total" line is no entry
    }
    if (list_.ServerType == stAuto) {
      if (!f.empty() && f[0] >= '0' && f[0] <= '9') {
        list_.ServerType = stDos;
      } else if (f.find("PATH") != std::string::npos) {
        list_.ServerType = stHP3000;
        hp_header_ = true;
        return;  // the first line is header
      } else if (LooksAS400(f)) {
        list_.ServerType = stAS400;
        list_.ParseLine(nullptr, 0, now_);  // the ".." entry in front
      } else {
        list_.ServerType = stUnix;
      }
    }
  }
  if (hp_header_) {
    if (!IsHP3000Entry(p, n)) return;
    hp_header_ = false;
    list_.ParseLine(nullptr, 0, now_);  // the ".." entry in front of the files
  }
  const int before = list_.Count();
  list_.ParseLine(p, n, now_);
  // The entry of a line cut at the bound may name a file it does not have whole.
  if (cut && list_.Count() > before) list_.MarkNameCut(list_.Count() - 1);
  CheckEntryBounds();
}

void TmsFTPListingParser::CheckEntryBounds(bool AtEnd) {
  const std::string passed =
      ListingEntriesPassed(static_cast<std::size_t>(list_.Count()), list_.KeptBytes(), AtEnd);
  if (!passed.empty()) Overflow(passed);
}

void TmsFTPListingParser::FeedMlsd(const char* data, std::size_t len) {
  std::size_t i = 0;
  while (i < len) {
    const void* lf = std::memchr(data + i, '\n', len - i);
    if (lf == nullptr) {
      GatherMlsd(data + i, len - i);  // the line goes on in the next block
      return;
    }
    const std::size_t j = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    const bool line_end = j > i ? data[j - 1] == '\r' : mlsd_cr_;
    if (line_end && mlsd_seen_ == 0 && j - i - 1 <= kMaxListingLine) {
      // The whole line lies in this block: no copy.
      HandleMlsd(data + i, j - i - 1, false);
    } else if (line_end) {
      GatherMlsd(data + i, j - i);
      EndMlsdLine();
    } else {
      GatherMlsd(data + i, j - i + 1);  // an LF alone is part of the name
    }
    i = j + 1;
  }
}

void TmsFTPListingParser::GatherMlsd(const char* p, std::size_t n) {
  if (n == 0) return;
  // Kept up to the bound, and one byte beyond it: the CR of the line end, which
  // does not count towards the line.
  const std::size_t room = kMaxListingLine + 1;
  if (line_.size() < room) line_.append(p, n < room - line_.size() ? n : room - line_.size());
  mlsd_seen_ += n;
  mlsd_cr_ = p[n - 1] == '\r';
}

void TmsFTPListingParser::EndMlsdLine() {
  // The line without its CR; a line longer than the bound keeps its first part.
  const std::size_t length = mlsd_seen_ - (mlsd_cr_ ? 1 : 0);
  const bool cut = length > kMaxListingLine;
  line_.resize(cut ? kMaxListingLine : length);
  std::string line;
  line.swap(line_);
  mlsd_seen_ = 0;
  mlsd_cr_ = false;
  HandleMlsd(line.data(), line.size(), cut);
  line.clear();
  if (line.capacity() <= 4096) line_.swap(line);
}

void TmsFTPListingParser::HandleMlsd(const char* p, std::size_t n, bool cut) {
  if (n == 0) return;  // an empty line names nothing
  list_.ParseMlsdLine(p, n);
  if (cut) list_.MarkNameCut(list_.Count() - 1);
  CheckEntryBounds();
}

void TmsFTPListingParser::Finish() {
  if (Overflowed()) RaiseOverflow();
  Begin();
  if (mlsd_) {
    // A last line without its CR LF is a line all the same.
    if (mlsd_seen_ > 0) EndMlsdLine();
  } else if (!ended_ && !line_.empty()) {
    EndLine();
  }
  line_.clear();
  blanks_.clear();  // trailing blank lines are no entries
  blank_count_ = 0;
  CheckEntryBounds(true);
}

std::int64_t TListingSink::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  parser_.Feed(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  written_ += count;
  return count;
}

std::int64_t TListingSink::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Only the positions that the stream loops ask for: the start, and where they are.
  if (origin == TSeekOrigin::soCurrent && offset == 0) return written_;
  if (origin == TSeekOrigin::soBeginning && offset == written_) return written_;
  if (origin == TSeekOrigin::soEnd && offset == 0) return written_;
  return -1;
}

void ParseDirListText(const char* data, std::size_t len, TmsFTPDirList& list) {
  TmsFTPListingParser parser(list);
  if (data != nullptr) parser.Feed(data, len);
  parser.Finish();
}
