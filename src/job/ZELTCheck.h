// Explaining a job file without running it (the host program's "--check"): how
// the job reads every key, and every problem found, each with its fix. Reads the
// file through the job's own key table and INI reader; connects nowhere.
#pragma once
#include <string>
#include <vector>

#include "job/ZELTKeys.h"

struct TZELTFinding {
  enum Level { kWarning, kError };
  Level level = kError;
  std::string key;      // the key (or "[ZELT]", "file") the finding is about
  int line = 0;         // its line in the file, 0 when it has none
  std::string problem;  // what is wrong, and what the job does with it
  std::string fix;      // what to write instead
};

struct TZELTReading {
  const TZELTKey* key = nullptr;
  bool present = false;  // the key stands in the section
  int line = 0;
  std::string text;      // the value text in the file (for Pwd: never shown)
  std::string value;     // the value the job takes (for Pwd: never shown)
  std::string meaning;   // what that value makes the job do
};

struct TZELTCheck {
  std::string file;      // the INI file the job would read
  bool found = false;    // it exists
  bool section = false;  // it has a [ZELT] section
  std::vector<TZELTReading> readings;
  std::vector<TZELTFinding> findings;
  int Count(TZELTFinding::Level level) const;
};

// Checks the job that `config_arg` (the host's argument) names, resolved as the
// job resolves it; the working directory and host executable are the process's.
TZELTCheck CheckJobFile(const std::string& config_arg);
