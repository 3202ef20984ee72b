// The texts of Winsock error codes, as this library's string table holds them
// (string id = code + 40000). On Win32 they live in the DLL's resources
// (win32/winsock_errors.rc, the same texts); on POSIX this table is the source.
#pragma once
#include <cstddef>

struct TWinsockErrorText {
  unsigned Code;
  const char* Text;
};

constexpr unsigned kWinsockErrorStringBase = 40000;

// The 52 entries, in ascending code order.
extern const TWinsockErrorText kWinsockErrorTexts[];
extern const std::size_t kWinsockErrorTextCount;
