// Turning the bytes of a "LIST" reply into the entries of a TmsFTPDirList: line
// splitting, the removal of trailing blank lines, the "total" line, recognition of
// the listing format from the first line, and one ParseLine per line.
//
// The listing is parsed as it arrives (TmsFTPListingParser, fed block by block by
// TListingSink, the stream that the data connection writes into): neither the
// listing's text nor a list of its lines is ever kept whole, only the entries,
// compactly (TmsFTPDirList).
//
// Bounds: a listing may bring at most kMaxListingEntries entries and
// kMaxListingBytes bytes of text, and its entries may take at most kMaxListingKept
// bytes of memory. Past any of them the parser raises EmsListingTooLarge, and the
// listing operation fails with it (the list that was being filled is dropped;
// GetDirList keeps DirList as it was). A line longer than kMaxListingLine keeps
// its first kMaxListingLine bytes (the rest is read and dropped) and its entry is
// marked as cut (NameCutAt), so the job never fetches a name it may not have whole.
// Blank lines waiting to be known as trailing (or not) are kept as runs, their
// first 512 bytes each (all that any line rule reads of a blank line). The figures
// keep the 32-bit library's address space safe: the entries take at most 512 MiB
// (4 Mi entries of short names take about 170 MiB), the line being gathered at
// most 1 MiB, and the text passes through in blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ftp/msFtpCls.h"
#include "net/msListingBounds.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

// The listing rules applied to text that comes in pieces. Feed the bytes in order,
// then Finish; the list is cleared at the first call. Lines end at CR LF, CR or LF
// (a CR LF split between two pieces is one line end); a NUL byte ends the text.
//
// An "MLSD" listing (mlsd true) has lines of its own kind: they end at CR LF only
// (a CR or LF alone belongs to the name, as does a NUL), each line gives one entry
// by TmsFTPDirList::ParseMlsdLine, empty lines give none, and neither the "total"
// line nor the format recognition apply (ServerType stays). The same bounds hold.
class TmsFTPListingParser {
 public:
  explicit TmsFTPListingParser(TmsFTPDirList& list, bool mlsd = false);
  TmsFTPListingParser(const TmsFTPListingParser&) = delete;
  TmsFTPListingParser& operator=(const TmsFTPListingParser&) = delete;

  // Raises EmsListingTooLarge past a bound (and every later call raises it again).
  void Feed(const char* data, std::size_t len);
  // The last line (one without a line end), and the end of trailing blank lines.
  void Finish();
  // A bound was passed: the error that Feed raised, raised again.
  bool Overflowed() const { return !overflow_.empty(); }
  [[noreturn]] void RaiseOverflow() const;

 private:
  void EndLine();
  void Handle(const char* p, std::size_t n, bool cut);
  [[noreturn]] void Overflow(const std::string& what);
  void Begin();
  // Past the entry bounds: Overflow.
  void CheckEntryBounds(bool AtEnd = false);
  // MLSD: the bytes of a block, a line ended at CR LF, one line's entry.
  void FeedMlsd(const char* data, std::size_t len);
  void GatherMlsd(const char* p, std::size_t n);
  void EndMlsdLine();
  void HandleMlsd(const char* p, std::size_t n, bool cut);

  TmsFTPDirList& list_;
  const bool mlsd_;
  // MLSD: the bytes of the current line seen so far (kept or not), and whether the
  // last of them was a CR.
  std::size_t mlsd_seen_ = 0;
  bool mlsd_cr_ = false;
  bool begun_ = false;
  bool ended_ = false;     // a NUL came: the rest is ignored
  bool after_cr_ = false;  // the last byte was a CR: an LF next is part of that end
  bool first_done_ = false;
  bool hp_header_ = false;  // HP3000: still removing header lines
  std::uint64_t bytes_ = 0;
  TDateTime now_ = 0;
  std::string line_;       // the line being gathered
  bool line_cut_ = false;  // it passed kMaxListingLine: the rest is dropped
  // Blank lines held back (trailing ones are dropped): runs of one text, the count.
  std::vector<std::pair<std::string, std::size_t>> blanks_;
  std::size_t blank_count_ = 0;
  void TakeLine(const char* p, std::size_t n, bool cut);
  std::string overflow_;
};

// A stream that hands every block written into it to a listing parser. Seek and
// Position tell the bytes written; Read gives nothing.
class TListingSink : public TStream {
 public:
  explicit TListingSink(TmsFTPListingParser& parser) : parser_(parser) {}
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return written_; }

 private:
  TmsFTPListingParser& parser_;
  std::int64_t written_ = 0;
};

// Clears `list` and fills it from the whole listing text (a TmsFTPListingParser fed
// once). When the list's ServerType is stAuto the format is recognised from the
// first line and kept in the list. Raises only EmsListingTooLarge.
void ParseDirListText(const char* data, std::size_t len, TmsFTPDirList& list);
