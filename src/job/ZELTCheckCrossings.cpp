// --check of the settings that work against each other (ZELTCrossings.h) and of
// key Report: where the report would go, and whether it can be written there.
#include <string>

#include "job/ZELTCheckInternal.h"
#include "job/ZELTCrossings.h"
#include "job/ZELTunit.h"
#include "platform/ascii_case.h"
#include "platform/files.h"

namespace zeltcheck {

namespace {

void CheckReport(Context& c) {
  const std::string report = ResolveReportPath(c.config.Report);
  if (report.empty()) return;
  if (plat::DirectoryExists(report)) {
    c.Error("Report", report + " is a folder: no report is written",
            "write Report=a file name, e.g. job.json");
    return;
  }
  if (plat::SameTextAscii(report, c.out->file)) {
    c.Error("Report", "names the job file itself: no report is written (it would replace the file)",
            "write Report=another file name, e.g. job.json");
    return;
  }
  const std::string folder = plat::ExtractFilePath(report);
  const std::string consequence =
      "the job writes no report, so whoever reads it sees the last one written";
  if (!plat::DirectoryExists(folder)) {
    c.Error("Report", "the report's folder " + folder + " does not exist: " + consequence,
            "create the folder, or correct Report (a relative name lies beside this program)");
  } else if (!FolderWritable(folder)) {
    c.Error("Report", "the report's folder " + folder + " is not writable: " + consequence,
            "give this user write access to the folder, or correct Report");
  }
}

}  // namespace

void CheckCrossings(Context& c) {
  CheckReport(c);
  for (const TZELTCrossing& x : JobCrossings(c.config, c.local_ok ? c.local_dir : std::string()))
    if (!x.folderCheck) c.Warning(x.key, x.problem, x.fix);
}

std::string ReportMeaning(const Context& c) {
  if (c.config.Report.empty()) return "no report";
  return "JSON report of each job to " + ResolveReportPath(c.config.Report);
}

}  // namespace zeltcheck
