/*
 * Sends lines to the standard error handle picked once at construction; without one, Put does
 * nothing.
 */
#include "status_window_plain.h"

#include "win_api.h"

namespace plat::win32 {

PlainLines::PlainLines() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) out_ = h;
}

void PlainLines::Put(const std::string& line) {
  if (!out_) return;
  std::string text = line;
  for (char& ch : text) {
    // With a signed char, bytes from 0x80 up would be negative and become '?'.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = '?';
  }
  text += "\r\n";
  DWORD done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    // A write may be partial; zero bytes counts as failure, or the loop might never end.
    if (!WriteFile(out_, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0) {
      out_ = nullptr;
      return;
    }
    done += n;
  }
}

}  // namespace plat::win32
