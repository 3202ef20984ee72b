// The host program's command line, read as curl and ssh users expect: options
// anywhere on the line, short forms (-h, -V, -n), "--" before a job file whose
// name begins with "-", an unknown option refused by its name.
#pragma once
#include <string>
#include <vector>

enum class Mode { kRun, kCheck, kDryRun };

struct HostCommandLine {
  Mode mode = Mode::kRun;
  bool help = false;
  bool version = false;
  std::string config;  // the job file argument ("" when none)
  std::string error;   // a wrong use, as the message says it ("" when none)
};

HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args);
HostCommandLine ParseHostCommandLine(int argc, char** argv);
