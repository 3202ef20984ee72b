// Name and path rules of POSIX file systems: see local_names.h.
#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

#include "../files.h"
#include "../local_names.h"

namespace plat {

bool IsConfigSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDeviceName(const std::string&) { return false; }

bool NameHasLocalForm(const std::string&) { return true; }

bool CanStoreFileName(const std::string& folder, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  const std::string dir = folder.empty() ? std::string(".") : NativePath(folder);
  errno = 0;
  long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;  // no answer: the usual limit
  return static_cast<long>(name.size()) <= limit;
}

std::string LocalNameKey(const std::string& name) { return name; }

std::string ResolvePathByText(const std::string& base, const std::string& path) {
  std::string p = NativePath(path);
  if (p.empty() || p[0] != '/') {
    std::string b = NativePath(base);
    if (b.empty() || b[0] != '/') {
      const std::string cwd = GetCurrentDir();
      b = b.empty() ? cwd : cwd + "/" + b;
    }
    p = b + "/" + p;
  }
  // Fold the parts by text.
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    const std::string part = p.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty()) out = "/";
  // A text that named a folder (ends with a separator) keeps saying so.
  const char last = p.back();
  if ((last == '/') && out.back() != '/') out += '/';
  return out;
}

}  // namespace plat
