// Whole jobs under faults, on the one whole-job harness (support/whole_job.h):
// the built library beside the test program runs against the scripted FTP peer on
// loopback, and every run is followed by the harness's no-loss checks.
#pragma once
#include "support/whole_job.h"

namespace faults {

namespace fs = std::filesystem;

using qftest::ArgumentsOf;
using qftest::Content;
using qftest::ErrorLineOf;
using qftest::FileLine;
// The fault tables' suite name, kept so that their CTest names stay as they were.
using FaultJob = qftest::WholeJob;

}  // namespace faults
