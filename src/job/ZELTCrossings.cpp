// The settings of a job that work against each other (ZELTCrossings.h).
#include "job/ZELTCrossings.h"

#include <exception>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/local_names.h"

namespace {

// The files of `dir` that the masks take; none when a mask is invalid (--check
// names that on its own).
std::vector<plat::FileEntry> Taken(const std::string& dir, const std::string& masks) {
  // Listing the folder may raise, for instance on an invalid mask. The callers then see an empty
  // list and report no crossing, so one bad mask does not end the whole search.
  try {
    return LocalCandidatesIn(dir, masks);
  } catch (const std::exception&) {
    return {};
  }
}

// Picks the word by the number: 1 gives "1 file", 0 and 3 give "0 files" and "3 files".
std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// SY sends first, then receives from the same remote folder with the same masks:
// what the upload left there comes straight back.
void SyncCrossings(const TZELTConfig& c, std::vector<TZELTCrossing>& out) {
  // Overwrite does not matter in this case: the sent file is gone from Local, so even Overwrite=0
  // finds no name there that would make the download skip it. DeleteS only changes how the finding
  // ends, so both settings together still give one finding.
  if (c.DeleteC) {
    out.push_back(
        {"DeleteC",
         "with Operation=SY each file sent is deleted in Local, so the download that "
         "follows receives it back in the same run" +
             std::string(c.DeleteS ? " and DeleteS=1 then removes it from the server: the "
                                     "partner never sees the files sent"
                                   : " (the server keeps its copy)"),
         "send and receive in two jobs (UL with DeleteC, DL with DeleteS) through "
         "different remote folders or masks, or remove DeleteC"});
  } else if (c.Overwrite && c.DeleteS) {
    // Here the sent file is still in Local, so it is received back only with Overwrite=1. With
    // Overwrite=0 it is skipped and, not being received, is not deleted on the server either, so
    // nothing is reported.
    out.push_back({"DeleteS",
                   "with Operation=SY and Overwrite=1 each file sent is received back in the same "
                   "run and DeleteS=1 then removes it from the server: the partner never sees the "
                   "files sent",
                   "write Overwrite=0 (files that exist in Local are then left on the server), or "
                   "send and receive through different remote folders or masks"});
  }
}

void InboxCrossing(const TZELTConfig& c, const std::string& local_dir, bool sync,
                   std::vector<TZELTCrossing>& out) {
  // The inbox is a sibling of Local: for C:\data\in it is C:\data\INBOX. The path is written the
  // Windows way and NativePath turns it into the platform's own form.
  const std::string inbox = plat::ResolvePathByText(local_dir, plat::NativePath("..\\INBOX\\"));
  if (!plat::DirectoryExists(inbox)) {
    TZELTCrossing x{
        "LocalInbox",
        "LocalInbox=1 but there is no inbox folder " + inbox +
            ": every received file stays in Local" +
            (sync ? std::string(" and a later SY sends it back to the server") : std::string()),
        "create the folder INBOX beside Local, or remove LocalInbox"};
    // Marks the finding as one that --check already makes among the folders, so that it can leave
    // this one out.
    x.folderCheck = true;
    out.push_back(x);
    return;
  }
  // The download's own masks are applied to the inbox, because only names that they take can clash
  // with a received file.
  const std::vector<plat::FileEntry> held = Taken(inbox, c.Mask);
  if (held.empty()) return;
  // The list is not empty here, which front() needs; its first entry serves as the example in the
  // text.
  out.push_back({"LocalInbox",
                 "the inbox " + inbox + " already holds " + Count(held.size(), "file", "files") +
                     " that the masks take (e.g. \"" + held.front().name +
                     "\"): a received file of such a name is not moved there, it stays in Local" +
                     (sync ? " and a later SY sends it back to the server" : ""),
                 "empty the inbox after each job, or receive into a Local whose inbox is "
                 "emptied by the program that reads it"});
}

// Overwrite=0 skips a remote file whose name is in Local; DeleteS deletes only what
// was received, so such a file stays on the server, and is skipped again every run.
void SkipCrossing(const TZELTConfig& c, const std::string& local_dir,
                  std::vector<TZELTCrossing>& out) {
  // Only the local side is looked at, so the files found are names that would be skipped if the
  // server has them too, not proof that it does.
  const std::vector<plat::FileEntry> here = Taken(local_dir, c.Mask);
  if (here.empty()) return;
  out.push_back({"DeleteS",
                 "with Overwrite=0 a remote file whose name is in Local (" +
                     Count(here.size(), "file", "files") + " there now, e.g. \"" +
                     here.front().name +
                     "\") is skipped, and stays on the server although DeleteS=1: only received "
                     "files are deleted there, so it is skipped again at every run",
                 "move received files out of Local (LocalInbox=1), or write Overwrite=1 so that "
                 "they are received (and then deleted on the server)"});
}

}  // namespace

// The findings that follow from the settings alone come first, and those that need the folder come
// after the test that it exists. Nothing is changed on disk; an empty list means that no crossing
// was found.
std::vector<TZELTCrossing> JobCrossings(const TZELTConfig& c, const std::string& local_dir) {
  std::vector<TZELTCrossing> out;
  const TZELTOperation op = ParseOperation(c.Operation);
  const bool sync = op == TZELTOperation::kSync;
  const bool downloads = OperationDownloads(op);
  if (sync) SyncCrossings(c, out);
  if (!c.DryRun.empty())
    out.push_back({"DryRun",
                   "DryRun=" + c.DryRun +
                       " is set in the file: every run of it only plans (it "
                       "connects, logs in and lists, then transfers, deletes and creates nothing)",
                   "remove the line DryRun=... (quorinftp --dry-run makes a plan without it)"});
  // Without the folder, what was found so far is still returned; a job with DryRun set and Local
  // missing gets its DryRun finding.
  if (local_dir.empty() || !plat::DirectoryExists(local_dir)) return out;
  if (downloads && c.LocalInbox) InboxCrossing(c, local_dir, sync, out);
  // All three conditions are needed: with Overwrite=1 the file is received and then deleted, and
  // without DeleteS nobody expects it to leave the server. A sync job is judged by SyncCrossings
  // instead.
  if (op == TZELTOperation::kDownload && c.DeleteS && !c.Overwrite) SkipCrossing(c, local_dir, out);
  return out;
}
