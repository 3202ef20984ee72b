// The record of a cut download (Resume) as read back from its file, by the rules
// of ZELTResume.cpp: every line as that code writes it, or nothing.
#pragma once
#include <cstdint>
#include <string>

struct TZELTResumeRecord {
  std::string name;  // the remote name (a safe download name)
  std::int64_t size = -1;
  // The server's last-modified time (UTC seconds), when the record has one.
  bool timed = false;
  std::int64_t time = 0;
  std::string partial;  // the temporary file in the local folder
};

// false when the file is missing, too large or not exactly a record.
bool ReadResumeRecord(const std::string& path, TZELTResumeRecord& out);
