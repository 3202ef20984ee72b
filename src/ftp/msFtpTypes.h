// The FTP client's one-byte setting enumerations.
#pragma once
#include <cstdint>

// Listing format that the directory-list parser applies.
enum TmsServerType : std::uint8_t {
  stAuto = 0,
  stUnix = 1,
  stDos = 2,
  stHP3000 = 3,
  stAS400 = 4,
};

// Representation type of Store and Retrieve ("TYPE I" / "TYPE A").
enum TmsTransferType : std::uint8_t {
  ttBinary = 0,
  ttASCII = 1,
};

// How the login goes through a proxy.
enum TmsProxyType : std::uint8_t {
  fpUserNoLogon = 0,
  fpProxyOpen = 1,
};

// Kind of one listing entry.
enum TmsFTPEntryType : std::uint8_t {
  etUnknown = 0,
  etFile = 1,
  etDirectory = 2,
  etLink = 3,
};
