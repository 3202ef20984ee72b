// Name and path rules of Windows file systems: see local_names.h.
#include <vector>

#include "../ascii_case.h"
#include "../files.h"
#include "../local_names.h"
#include "../name_encoding.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "file_calls.h"

namespace plat {
namespace {

// Longest path the "A" file functions take, without the terminating NUL.
constexpr std::size_t kMaxPathChars = MAX_PATH - 1;
// Longest name of one folder entry.
constexpr std::size_t kMaxNameChars = 255;

}  // namespace

bool IsConfigSeparator(char c) { return c == '\\' || c == ':'; }

bool IsDeviceName(const std::string& name) {
  // The part before the first dot, without trailing blanks, names the device
  // whatever extension follows.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = AsciiUpper(base);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
    return false;
  // COM1 to COM9, and the superscript digits 1, 2, 3 of the ANSI code page.
  const unsigned char d = static_cast<unsigned char>(base[3]);
  return (d >= '1' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
}

namespace {

// The same superscript digits written in UTF-8 ("COM\xC2\xB9"), for UTF-8 names.
bool IsUtf8SuperscriptDevice(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = AsciiUpper(base);
  if (base.size() != 5 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
    return false;
  const unsigned char lead = static_cast<unsigned char>(base[3]);
  const unsigned char d = static_cast<unsigned char>(base[4]);
  return lead == 0xC2 && (d == 0xB9 || d == 0xB2 || d == 0xB3);
}

}  // namespace

bool CanStoreFileName(const std::string& folder, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Counted as the file system counts: bytes of the code page, or UTF-16 units.
  const long units = win::NameUnits(name);
  if (units < 0 || static_cast<std::size_t>(units) > kMaxNameChars) return false;
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20) return false;
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
        return false;
      default:
        break;
    }
  }
  // Windows drops a trailing dot or blank: the file would get another name.
  if (name.back() == '.' || name.back() == ' ') return false;
  if (IsDeviceName(name)) return false;
  if (Utf8FileNames() && IsUtf8SuperscriptDevice(name)) return false;
  // The whole path must stay within what the file functions take.
  std::string dir = folder.empty() ? GetCurrentDir() : folder;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  const std::string full = win::FullPathName(dir);
  const long dir_len = win::NameUnits(full.empty() ? dir : full);
  return dir_len >= 0 && static_cast<std::size_t>(dir_len + units) <= kMaxPathChars;
}

bool NameHasLocalForm(const std::string& name) {
  return !Utf8FileNames() || win::NameUnits(name) >= 0;
}

std::string LocalNameKey(const std::string& name) {
  // The file system compares names as the system upper-cases them.
  return win::UpperName(name);
}

std::string ResolvePathByText(const std::string& base, const std::string& path) {
  // GetFullPathName works on the text alone: "." and ".." are folded without
  // looking at the disk. A path with a drive or a leading separator is not
  // relative to `base`.
  const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/' ||
                                        (path.size() >= 2 && path[1] == ':'));
  std::string joined = path;
  if (!rooted) {
    std::string b = base;
    if (!b.empty() && b.back() != '\\' && b.back() != '/') b += '\\';
    joined = b + path;
  }
  const std::string full = win::FullPathName(joined);
  return full.empty() ? joined : full;
}

}  // namespace plat
