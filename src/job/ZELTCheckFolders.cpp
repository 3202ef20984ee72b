// Checking the folders a job file names (Local, the inbox, the markers' folder,
// the log and trace folders) and its masks against the local files.
#include <exception>
#include <string>
#include <vector>

#include "job/ZELTCheckInternal.h"
#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/local_names.h"
#include "platform/masks.h"

namespace zeltcheck {

namespace {

// A path relative to the local working folder, resolved as the job resolves it.
std::string FromLocal(const Context& c, const std::string& relative) {
  // Useful only while c.local_ok holds; the callers test that first, because an empty or missing
  // Local gives no base to count from.
  return plat::ResolvePathByText(c.local_dir, plat::NativePath(relative));
}

// A folder the job writes into: missing or not writable is `level`.
void NeedWritable(Context& c, TZELTFinding::Level level, const char* key, const std::string& what,
                  const std::string& folder, const std::string& consequence) {
  // Existence is asked first, so a folder gets one finding at most and the write probe runs only
  // where there is a folder to write into.
  if (!plat::DirectoryExists(folder)) {
    c.Add(level, key, what + " " + folder + " does not exist: " + consequence,
          "create the folder, or correct " + std::string(key));
  } else if (!FolderWritable(folder)) {
    c.Add(level, key, what + " " + folder + " is not writable: " + consequence,
          "give this user write access to the folder, or correct " + std::string(key));
  }
}

void CheckLocal(Context& c) {
  if (c.config.Local.empty()) {
    c.Error("Local", "empty: the job cannot enter a local folder (result 4)",
            "write Local=the folder that holds the files");
    return;
  }
  // Stops here because the write probe would only report the same missing folder again.
  if (!c.local_ok) {
    c.Error("Local", "the folder " + c.local_dir + " does not exist: result 4",
            "create the folder, or correct Local (a relative one counts from the current folder)");
    return;
  }
  // Received files land here; sent files are deleted here.
  const bool writes = c.Downloads() || (c.Uploads() && c.config.DeleteC);
  // The level follows from what the job does here: an upload with DeleteC removes files and makes
  // a read-only folder an error, while a plain upload only reads and gets a warning.
  NeedWritable(c, writes ? TZELTFinding::kError : TZELTFinding::kWarning, "Local",
               "the folder", c.local_dir,
               writes ? "received files cannot be written (result 6) or sent ones deleted"
                      : "only an upload without DeleteC works here");
}

// DirLog is put directly in front of the marker's name, so it is a prefix and not strictly a
// folder: "LOGS" gives the file LOGSZELT3END.LOG, "LOGS\" gives ZELT3END.LOG in the folder LOGS.
// Empty puts the markers into Local itself.
void CheckMarkers(Context& c) {
  const std::string& d = c.config.DirLog;
  if (!d.empty() && !plat::IsPathSeparator(d.back()) && d.back() != '\\' && d.back() != '/')
    c.Warning("DirLog",
              Q(d) + " does not end with a folder separator, so the markers are named " +
                  Q(d + "ZELT3END.LOG") + " and " + Q(d + "ZELT3OK.LOG"),
              "write DirLog=" + d + "\\ for markers in that folder");
  // The separator test above needs only the text; from here on a resolved path is needed, and
  // CheckLocal has already reported a bad Local.
  if (!c.local_ok) return;
  // The folder is cut from the marker's full path instead of from DirLog, so the folder tested is
  // the one the file lands in, also when DirLog lacks its separator.
  const std::string marker = FromLocal(c, d + "ZELT3END.LOG");
  NeedWritable(c, TZELTFinding::kError, "DirLog", "the markers' folder", plat::ExtractFilePath(marker),
               "the job writes no marker ZELT3END.LOG / ZELT3OK.LOG and says nothing");
}

void CheckInbox(Context& c) {
  if (!c.config.LocalInbox) return;
  if (!c.Downloads()) {
    c.Warning("LocalInbox", "on, but the operation receives nothing", "remove LocalInbox");
    return;
  }
  if (!c.local_ok) return;
  NeedWritable(c, TZELTFinding::kError, "LocalInbox", "the inbox", FromLocal(c, "..\\INBOX\\"),
               "received files stay in Local (the run names each one)");
}

void CheckLogFolders(Context& c) {
  const std::string exe = plat::HostExePath();
  // Beside the host, or where LogDir puts the two files.
  // No .LOG and no .ERR: nothing would tell afterwards what the job did.
  NeedWritable(c, TZELTFinding::kError, c.config.LogDir.empty() ? "log" : "LogDir", "the log folder",
               ResolveLogFolder(c.config.LogDir, exe),
               "the activity log and the error file are not written");
  const std::string trace = ResolveTracePath(c.config.Trace, exe);
  if (trace.empty()) return;
  if (plat::DirectoryExists(trace)) {
    c.Warning("Trace", trace + " is a folder: no trace is written", "write Trace=a file name");
    return;
  }
  NeedWritable(c, TZELTFinding::kWarning, "Trace", "the trace's folder", plat::ExtractFilePath(trace),
               "no trace is written");
}

void CheckMasks(Context& c) {
  const std::string& masks = c.config.Mask;
  // A missing key takes its default, so an empty value here means that the key was written with
  // nothing after it.
  if (masks.empty()) {
    c.Error("Mask", "present but empty: selects no file at all", "write Mask=*.* or remove the key");
    return;
  }
  for (const std::string& m : TMainForm::SplitMasks(masks)) {
    try {
      // The match result is dropped; the call is there to make a malformed mask throw now, with
      // the message the finding quotes.
      TCompiledMask(m).Matches(std::string());
    } catch (const std::exception& e) {
      c.Error("Mask", std::string(e.what()) + ": the transfer fails (result 5 or 6) once a name reaches it",
              "close every [ with its ] (sets such as [a-c])");
      // One broken mask ends the check, since the search for candidates below would use the same
      // list.
      return;
    }
  }
  // For a pure download the masks apply to names on the server, which this check does not contact;
  // only the sending side can be tried out.
  if (!c.Uploads() || !c.local_ok) return;
  // The full list serves only to word the finding: no files at all may be normal before a run and
  // is a warning, while files that no mask selects are an error.
  const std::vector<plat::FileEntry> all = plat::ListPlainFiles(c.local_dir);
  if (!LocalCandidatesIn(c.local_dir, masks).empty()) return;
  if (all.empty()) {
    c.Warning("Mask", "the folder " + c.local_dir + " holds no file now: nothing to send",
              "none needed if files arrive there before the job runs");
  } else {
    // The list is not empty in this branch, so front() is valid. A folder holding only README
    // shows the case the fix names: *.* wants a dot.
    std::string example = all.front().name;
    c.Error("Mask",
            Q(masks) + " selects none of the " + std::to_string(all.size()) + " files in " +
                c.local_dir + " (e.g. " + Q(example) + "), so nothing is sent",
            masks == "*.*" ? std::string("*.* needs a dot in the name: write Mask=* for every file")
                           : "write a mask that matches the files, e.g. Mask=*");
  }
}

}  // namespace

// CheckLocal goes first to report a bad Local once; the others see local_ok and leave out what
// depends on it.
void CheckFolders(Context& c) {
  CheckLocal(c);
  CheckMarkers(c);
  CheckInbox(c);
  CheckLogFolders(c);
  CheckMasks(c);
}

}  // namespace zeltcheck
