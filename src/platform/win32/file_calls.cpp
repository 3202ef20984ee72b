// The file functions in their ANSI or wide form: see file_calls.h.
#include "../name_encoding.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "file_calls.h"

#include <vector>

namespace plat {
namespace win {
namespace {

// The wide form of a path, or false (the call then fails as for a missing file).
bool Wide(const std::string& path, std::wstring& out) {
  // The error code is set by hand because no system call has run yet: a caller that reads
  // GetLastError after a refused name, as RenameNoReplace does, would otherwise see one left by an
  // earlier call.
  if (!Utf8ToWide(path, out)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

// A string that a system call fills in two steps: the size it needs, then the text.
template <typename Char, typename Call>
std::basic_string<Char> Filled(Call call) {
  // Calls report a buffer that is too small in two ways: some return the size they need,
  // GetModuleFileName returns the buffer's own size. Neither is below buf.size(), so only a
  // smaller n is a finished length, without the NUL. The buffer starts at 261 units; a needed size
  // of 301 grows it to 522, and so does a cut name reported as 261.
  std::vector<Char> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = call(buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::basic_string<Char>();
    if (n < buf.size()) return std::basic_string<Char>(buf.data(), n);
    // At least doubling ends the loop in few rounds even when the call never tells the size it
    // needs. The other branch wins for long answers: 600 on a buffer of 261 gives 601, not 522.
    buf.resize(n + 1 > buf.size() * 2 ? n + 1 : buf.size() * 2);
  }
}

std::string NarrowOrEmpty(const std::wstring& w) {
  std::string out;
  return WideToUtf8(w.data(), w.size(), out) ? out : std::string();
}

}  // namespace

std::string SystemErrorText(DWORD code) {
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  while (n > 0 &&
         (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
    --n;
  return n ? std::string(buf, n) : "error " + std::to_string(code);
}

// The first call measures, the second fills exactly that many units. Empty text is answered
// beforehand because the system call treats a length of 0 as an error. Passing the length
// explicitly keeps a terminating NUL out of the result. The content of `out` counts only when true
// is returned.
bool Utf8ToWide(const std::string& text, std::wstring& out) {
  out.clear();
  if (text.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), &out[0], n) == n;
}

// Measures and fills like Utf8ToWide. WC_ERR_INVALID_CHARS makes a lone surrogate fail the call
// instead of becoming a replacement character, which would silently give another name.
bool WideToUtf8(const wchar_t* text, std::size_t length, std::string& out) {
  out.clear();
  if (length == 0) return true;
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), &out[0],
                             n, nullptr, nullptr) == n;
}

// Failure is a value with all bits set, so a caller must compare with INVALID_FILE_ATTRIBUTES
// before testing a single attribute bit.
DWORD GetAttributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  if (!Utf8FileNames()) return GetFileAttributesA(path.c_str());
  std::wstring w;
  return Wide(path, w) ? GetFileAttributesW(w.c_str()) : INVALID_FILE_ATTRIBUTES;
}

bool GetAttributesEx(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& out) {
  if (path.empty()) return false;
  if (!Utf8FileNames()) return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &out) != 0;
  std::wstring w;
  return Wide(path, w) && GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &out) != 0;
}

bool SetAttributes(const std::string& path, DWORD attributes) {
  if (!Utf8FileNames()) return SetFileAttributesA(path.c_str(), attributes) != 0;
  std::wstring w;
  return Wide(path, w) && SetFileAttributesW(w.c_str(), attributes) != 0;
}

// The caller owns the handle and must test it against INVALID_HANDLE_VALUE, not null. The null
// security attributes keep child processes from inheriting it.
HANDLE CreateFileAt(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                    DWORD attributes) {
  if (!Utf8FileNames())
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, attributes, nullptr);
  std::wstring w;
  if (!Wide(path, w)) return INVALID_HANDLE_VALUE;
  return CreateFileW(w.c_str(), access, share, nullptr, disposition, attributes, nullptr);
}

bool DeleteFileAt(const std::string& path) {
  if (!Utf8FileNames()) return DeleteFileA(path.c_str()) != 0;
  std::wstring w;
  return Wide(path, w) && DeleteFileW(w.c_str()) != 0;
}

// Both names are converted before the copy starts, so one that cannot be converted leaves source
// and target untouched.
bool CopyFileAt(const std::string& from, const std::string& to, bool fail_if_exists) {
  if (!Utf8FileNames()) return CopyFileA(from.c_str(), to.c_str(), fail_if_exists) != 0;
  std::wstring wf, wt;
  return Wide(from, wf) && Wide(to, wt) && CopyFileW(wf.c_str(), wt.c_str(), fail_if_exists) != 0;
}

bool MoveFileAt(const std::string& from, const std::string& to, DWORD flags) {
  if (!Utf8FileNames()) return MoveFileExA(from.c_str(), to.c_str(), flags) != 0;
  std::wstring wf, wt;
  return Wide(from, wf) && Wide(to, wt) && MoveFileExW(wf.c_str(), wt.c_str(), flags) != 0;
}

bool SetCurrentDirectoryAt(const std::string& dir) {
  if (!Utf8FileNames()) return SetCurrentDirectoryA(dir.c_str()) != 0;
  std::wstring w;
  return Wide(dir, w) && SetCurrentDirectoryW(w.c_str()) != 0;
}

std::string CurrentDirectory() {
  if (!Utf8FileNames())
    return Filled<char>([](char* b, DWORD n) { return GetCurrentDirectoryA(n, b); });
  return NarrowOrEmpty(Filled<wchar_t>([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); }));
}

std::string ModuleFileName() {
  // A name that did not fit comes back cut, with the buffer's size: asked again.
  if (!Utf8FileNames())
    return Filled<char>([](char* b, DWORD n) { return GetModuleFileNameA(nullptr, b, n); });
  return NarrowOrEmpty(
      Filled<wchar_t>([](wchar_t* b, DWORD n) { return GetModuleFileNameW(nullptr, b, n); }));
}

std::string FullPathName(const std::string& path) {
  if (!Utf8FileNames())
    return Filled<char>(
        [&](char* b, DWORD n) { return GetFullPathNameA(path.c_str(), n, b, nullptr); });
  std::wstring w;
  if (!Wide(path, w)) return std::string();
  return NarrowOrEmpty(
      Filled<wchar_t>([&](wchar_t* b, DWORD n) { return GetFullPathNameW(w.c_str(), n, b, nullptr); }));
}

// Upper-cases a copy in place, unit by unit, so its length in units stays the same. A name that
// cannot be converted comes back as it was, still usable as a key but with its case kept.
std::string UpperName(const std::string& name) {
  if (name.empty()) return name;
  if (!Utf8FileNames()) {
    std::string key = name;
    CharUpperBuffA(&key[0], static_cast<DWORD>(key.size()));
    return key;
  }
  std::wstring w;
  std::string out;
  if (!Utf8ToWide(name, w)) return name;
  CharUpperBuffW(&w[0], static_cast<DWORD>(w.size()));
  return WideToUtf8(w.data(), w.size(), out) ? out : name;
}

// The two modes can differ for the same name: in UTF-8 a two-byte letter counts 1, and a four-byte
// character counts 2 because it takes a surrogate pair.
long NameUnits(const std::string& text) {
  if (!Utf8FileNames()) return static_cast<long>(text.size());
  std::wstring w;
  return Utf8ToWide(text, w) ? static_cast<long>(w.size()) : -1;
}

void FindEntries(const std::string& pattern, const std::function<void(const FoundEntry&)>& visit) {
  FoundEntry e;
  if (!Utf8FileNames()) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
      e.name = fd.cFileName;
      e.attributes = fd.dwFileAttributes;
      e.size = Join64(fd.nFileSizeHigh, fd.nFileSizeLow);
      visit(e);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return;
  }
  std::wstring w;
  if (!Utf8ToWide(pattern, w)) return;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(w.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    // A name that UTF-8 cannot give exactly could not be opened by it again.
    if (!WideToUtf8(fd.cFileName, wcslen(fd.cFileName), e.name)) continue;
    e.attributes = fd.dwFileAttributes;
    e.size = Join64(fd.nFileSizeHigh, fd.nFileSizeLow);
    visit(e);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

}  // namespace win

// Goes through UTF-16 whatever Utf8FileNames() says. When a conversion fails the text is returned
// unchanged, with no sign to the caller.
std::string SystemToUtf8(const std::string& text) {
  if (text.empty()) return text;
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
  std::string out;
  return win::WideToUtf8(w.data(), w.size(), out) ? out : text;
}

std::string SystemPathForCRuntime(const std::string& path) {
  std::wstring w;
  if (!Utf8FileNames() || path.empty() || !win::Utf8ToWide(path, w)) return path;
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(),
                                    static_cast<int>(w.size()), nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return path;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), &out[0],
                      n, nullptr, &lossy);
  return lossy ? path : out;
}

}  // namespace plat
