// The record of a cut download (Resume) as read back from its file, by the rules
// of ZELTResume.cpp: every line as that code writes it, or nothing.
#pragma once
#include <cstdint>
#include <string>

struct TZELTResumeRecord {
  std::string name;  // the remote name (a safe download name)
  std::int64_t size = -1;
  std::string time;     // the server's time word, or empty
  std::string partial;  // the temporary file in the local folder
};

// false when the file is missing, too large or not exactly a record.
bool ReadResumeRecord(const std::string& path, TZELTResumeRecord& out);
