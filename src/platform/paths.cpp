// Splitting and joining path texts, the same on every platform apart from which
// characters separate: "\" and "/" everywhere, and the drive colon on Windows.
#include "files.h"

namespace plat {

bool IsPathSeparator(char c) {
#if defined(_WIN32)
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '\\' || c == '/';
#endif
}

char PathDelimiter() {
#if defined(_WIN32)
  return '\\';
#else
  return '/';
#endif
}

namespace {

// Index just after the last separator (0 when there is none).
std::size_t NameStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return i;
  return 0;
}

// Index of the extension's "." (npos when the name part has none).
std::size_t ExtStart(const std::string& path) {
  const std::size_t start = NameStart(path);
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < start) return std::string::npos;
  return dot;
}

}  // namespace

std::string ExtractFileName(const std::string& path) { return path.substr(NameStart(path)); }

std::string ExtractFilePath(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string ExtractFileExt(const std::string& path) {
  const std::size_t dot = ExtStart(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::size_t dot = ExtStart(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

std::string NativePath(const std::string& path) {
#if defined(_WIN32)
  return path;
#else
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
#endif
}

bool IsAbsolutePath(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '\\' || path[0] == '/') return true;
  // "C:..." names a drive where the colon separates (Windows) and is a plain
  // character of the name elsewhere.
  return path.size() >= 2 && path[1] == ':' && IsPathSeparator(':');
}

}  // namespace plat
