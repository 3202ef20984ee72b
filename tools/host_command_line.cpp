/*
 * Turns the program's arguments into one HostCommandLine in a single pass from left to right. An
 * argument that begins with "-" goes to TakeOption first and is then tried as a bundle of short
 * letters; what is left becomes the configuration file. Parsing goes on after a wrong use, and the
 * first error message is the one that stays.
 */
#include "host_command_line.h"

namespace {

// Sets the mode once; a second, different one is a wrong use.
void SetMode(HostCommandLine& cl, Mode mode, const std::string& option) {
  if (cl.mode != Mode::kRun && cl.mode != mode && cl.error.empty())
    cl.error = "--check and --dry-run exclude each other (" + option + ")";
  cl.mode = mode;
}

// One option; false when it is none of ours.
bool TakeOption(HostCommandLine& cl, const std::string& option) {
  if (option == "--check") {
    SetMode(cl, Mode::kCheck, option);
  } else if (option == "--dry-run" || option == "-n") {
    SetMode(cl, Mode::kDryRun, option);
  } else if (option == "--help" || option == "-h") {
    cl.help = true;
  } else if (option == "--version" || option == "-V") {
    cl.version = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args) {
  HostCommandLine cl;
  bool options_end = false;
  bool have_config = false;
  for (const std::string& a : args) {
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" has size 1 and so counts as a file name, as does whatever follows "--".
    if (!options_end && a.size() > 1 && a[0] == '-') {
      if (TakeOption(cl, a)) continue;
      // Short options together, as "-nV": each letter must be one of ours.
      bool all_short = a[1] != '-';
      for (std::size_t i = 1; all_short && i < a.size(); ++i)
        all_short = a[i] == 'h' || a[i] == 'V' || a[i] == 'n';
      if (all_short) {
        for (std::size_t i = 1; i < a.size(); ++i) TakeOption(cl, std::string("-") + a[i]);
        continue;
      }
      if (cl.error.empty()) cl.error = "unknown option " + a;
      continue;
    }
    if (have_config) {
      if (cl.error.empty()) cl.error = "one configuration file at most, not also " + a;
      continue;
    }
    cl.config = a;
    // Kept apart from cl.config because an empty argument also counts as the one file allowed, and
    // the string alone could not show that.
    have_config = true;
  }
  return cl;
}

HostCommandLine ParseHostCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return ParseHostCommandLine(args);
}
