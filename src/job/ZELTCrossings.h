// Settings of a job that work against each other: each is allowed and does what
// its key says, but together they undo what the job did, or leave files where a
// person would not look for them. --check lists them as warnings and --dry-run
// before its plan, each with what happens and what to write instead.
#pragma once
#include <string>
#include <vector>

#include "job/ZELTunit.h"

struct TZELTCrossing {
  const char* key;      // the key the finding is about
  std::string problem;  // what the settings together make the job do
  std::string fix;
  // --check finds it among the folders already (as an error): not said twice.
  bool folderCheck = false;
};

// The crossings of `config`, whose Local folder resolves to `local_dir` ("" when
// it is empty or missing: then nothing is said of the files in it).
std::vector<TZELTCrossing> JobCrossings(const TZELTConfig& config, const std::string& local_dir);
