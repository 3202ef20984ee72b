// The keys of section "ZELT": one row per key, in the order the job reads them,
// with the field it fills, its kind, its default and what it means. The job reads
// its configuration through this table (LoadConfig), and the host program's
// "--check" explains a file through the same rows, so both read a file alike.
//
// A new key is one row of kZELTKeys (ZELTKeys.cpp) and, when it needs one, its
// field in TZELTConfig.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "job/ZELTunit.h"

class TIniFile;

// The section the job reads.
extern const char* const kZELTSection;

enum class TZELTKeyKind {
  kString,       // any text
  kPath,         // a file or folder name
  kBool,         // ReadBool: a number, not 0 is on; words read as the default
  kInteger,      // ReadInteger: a number, anything else reads as the default
  kEnum,         // one of the texts in Values
  kFingerprint,  // a certificate's SHA-256 fingerprint in hexadecimal
  kHostKeys,     // SSH host key fingerprints ("SHA256:" + base64), ";" between them
};

struct TZELTKey {
  const char* Name;
  TZELTKeyKind Kind;
  const char* Default;  // as the file would write it
  const char* Meaning;  // what the key does, one line
  // Where the value goes: exactly one of them is set.
  std::string TZELTConfig::*Text = nullptr;
  bool TZELTConfig::*Flag = nullptr;
  std::int32_t TZELTConfig::*Number = nullptr;
  // kEnum: the accepted values, "|" between them (compared as Compare says).
  const char* Values = nullptr;
  // Text kinds: only this many characters of the value are kept (0: all).
  std::size_t Keep = 0;
  // kEnum: the value is compared after upper-casing letters a to z.
  bool IgnoreCase = false;
  // kInteger: a value below Floor reads as Floor.
  std::int32_t Floor = INT32_MIN;
  // kInteger: a value above Ceiling reads as Ceiling.
  std::int32_t Ceiling = INT32_MAX;
};

// Every key, in the order the job reads them.
const std::vector<TZELTKey>& ZELTKeys();
// The row of a key (names compare as the INI reader compares them), or null.
const TZELTKey* FindZELTKey(const std::string& name);

// Reads one key of section "ZELT" into its field, with the reader's rules.
void ReadZELTKey(const TIniFile& ini, const TZELTKey& key, TZELTConfig& config);
// Reads every key of the table.
void ReadZELTKeys(const TIniFile& ini, TZELTConfig& config);
// The value a key's field holds, as text ("1"/"0" for booleans).
std::string ZELTKeyValue(const TZELTKey& key, const TZELTConfig& config);
