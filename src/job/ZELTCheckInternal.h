// The parts of the job-file check, shared by its source files.
#pragma once
#include <map>
#include <string>

#include "job/ZELTCheck.h"

namespace zeltcheck {

// One key as it stands in the file (its first occurrence, which the job reads).
struct RawKey {
  int line = 0;
  std::string text;
};

struct Context {
  TZELTConfig config;                        // the job's reading of the file
  std::map<const TZELTKey*, RawKey> raw;     // keys present in the section
  std::string local_dir;                     // Local resolved as the job does ("" if empty)
  bool local_ok = false;                     // the folder exists
  TZELTCheck* out = nullptr;

  const RawKey* Raw(const char* name) const;
  // Adds a finding about `key` (its line taken from the file).
  void Error(const char* key, const std::string& problem, const std::string& fix);
  void Warning(const char* key, const std::string& problem, const std::string& fix);
  void Add(TZELTFinding::Level level, const char* key, const std::string& problem,
           const std::string& fix);
  // The operation as the job compares it ("UL", "DL", "SY" or anything else).
  std::string Operation() const;
  bool Downloads() const;
  bool Uploads() const;
  // Protocol=SFTP (letter case aside).
  bool Sftp() const;
  // The port the job connects to when Server names none: 22 for SFTP, 990 for
  // implicit TLS, 21 otherwise.
  std::string DefaultPort() const;
};

// Whether a file can be created in `folder` (tried with a hidden file, removed).
bool FolderWritable(const std::string& folder);

// The value checks of every key (ZELTCheckValues.cpp) and the folders and masks
// (ZELTCheckFolders.cpp).
void CheckValues(Context& c);
void CheckFolders(Context& c);
// Protocol and the SFTP keys (ZELTCheckSftp.cpp), and what they make the job do
// (empty for the other keys).
void CheckProtocol(Context& c);
std::string SftpMeaning(const TZELTKey& key, const Context& c);
// The settings that work against each other, and key Report (ZELTCheckCrossings.cpp).
void CheckCrossings(Context& c);
std::string ReportMeaning(const Context& c);
// What a key's value makes the job do, for the reading (ZELTCheckValues.cpp).
std::string Meaning(const TZELTKey& key, const Context& c);

// Comments after values, a log among the system's programs, key files that are
// no usable login key (ZELTCheckPitfalls.cpp).
void CheckPitfalls(Context& c);
// The first bytes of a file are UTF-16 text (with or without a byte order mark).
bool Utf16Text(const std::string& head);

// Quoted for messages: "text".
std::string Q(const std::string& text);

}  // namespace zeltcheck
