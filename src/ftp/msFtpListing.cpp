// Listing text to entries: see msFtpListing.h.
#include "ftp/msFtpListing.h"

#include <string>
#include <vector>

namespace {

struct Span {
  std::size_t begin;
  std::size_t length;
};

// Lines of the text up to its first NUL; a line end at the very end adds no line.
std::vector<Span> SplitLines(const char* data, std::size_t len) {
  std::vector<Span> lines;
  if (data == nullptr) return lines;
  std::size_t start = 0;
  std::size_t i = 0;
  for (; i < len && data[i] != '\0'; ++i) {
    if (data[i] == '\r' || data[i] == '\n') {
      lines.push_back({start, i - start});
      if (data[i] == '\r' && i + 1 < len && data[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (i > start) lines.push_back({start, i - start});
  return lines;
}

bool IsBlankLine(const char* data, const Span& s) {
  for (std::size_t k = 0; k < s.length; ++k)
    if (static_cast<unsigned char>(data[s.begin + k]) > 32) return false;
  return true;
}

// Drops the lines at the end that are empty after trimming.
void DeleteTrailingBlankLines(const char* data, std::vector<Span>& lines) {
  while (!lines.empty() && IsBlankLine(data, lines.back())) lines.pop_back();
}

bool StartsTotal(const std::string& f) {
  static const char kTotal[] = "total";
  if (f.size() < 5) return false;
  for (std::size_t k = 0; k < 5; ++k) {
    char c = f[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kTotal[k]) return false;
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
bool IsHP3000Entry(const char* data, const Span& s) {
  return s.length > 16 && (data[s.begin + 15] == 'D' || data[s.begin + 15] == 'F');
}

}  // namespace

void ParseDirListText(const char* data, std::size_t len, TmsFTPDirList& list) {
  std::vector<Span> lines = SplitLines(data, len);
  DeleteTrailingBlankLines(data, lines);
  list.Clear();

  // Lines are removed from the front by moving `first`, so a long header costs
  // nothing per removed line; `leading_empty` stands for the ".." line that some
  // formats get in front.
  std::size_t first = 0;
  bool leading_empty = false;
  if (!lines.empty()) {
    const std::string f(data + lines[0].begin, lines[0].length);
    if (StartsTotal(f)) {
      first = 1;
      list.ServerType = stUnix;
    } else if (list.ServerType == stAuto) {
      if (!f.empty() && f[0] >= '0' && f[0] <= '9') {
        list.ServerType = stDos;
      } else if (f.find("PATH") != std::string::npos) {
        list.ServerType = stHP3000;
        first = 1;
        while (first < lines.size() && !IsHP3000Entry(data, lines[first])) ++first;
        leading_empty = first < lines.size();
      } else if (LooksAS400(f)) {
        list.ServerType = stAS400;
        leading_empty = true;
      } else {
        list.ServerType = stUnix;
      }
    }
  }

  if (leading_empty) list.ParseLine(std::string());
  for (std::size_t k = first; k < lines.size(); ++k)
    list.ParseLine(std::string(data + lines[k].begin, lines[k].length));
}
