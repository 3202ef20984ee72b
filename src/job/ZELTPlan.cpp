// The dry run (key DryRun, the plan file): the job connects, logs in, changes
// folders and lists as always, and the transfer loops, with their own selection
// rules, write what they would do to the plan instead of doing it.
#include <string>

#include "job/ZELTKeys.h"
#include "job/ZELTunit.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/local_names.h"

void TMainForm::PeekDryRun(const std::string& ConfigFile) {
  Config.DryRun.clear();
  const std::string path = plat::NativePath(ResolveConfigPath(ConfigFile));
  if (!plat::FileExists(path)) return;
  ReadZELTKey(TIniFile(path), *FindZELTKey("DryRun"), Config);
  // Fixed now, while the working folder is still the host's: the job makes Local
  // current later, and the plan must never land there.
  PlanFile_ = Config.DryRun.empty()
                  ? std::string()
                  : plat::ResolvePathByText(plat::GetCurrentDir(), plat::NativePath(Config.DryRun));
}

void TMainForm::Plan(const std::string& what, const std::string& name, const std::string& detail) {
  if (!DryRun()) return;
  std::string line = what;
  line.resize(line.size() < 8 ? 8 : line.size(), ' ');
  line += " " + name;
  if (!detail.empty()) line += "  (" + detail + ")";
  plat::AppendText(PlanFile_, line + "\n");
}

TSkipReport TMainForm::PlanSkips() {
  if (!DryRun()) return nullptr;
  return [this](const std::string& name, const std::string& why) { Plan("skip", name, why); };
}

void TMainForm::PlanReceive(const std::string& name) {
  const std::int64_t size = ListedSize(name);
  Plan("receive", name, size < 0 ? std::string("size not listed") : std::to_string(size) + " bytes");
  if (Config.LocalInbox) {
    const std::string to = InboxPath(name);
    if (!plat::DirectoryExists(plat::ExtractFilePath(to)))
      Plan("keep", name, "stays in Local: no inbox folder " + plat::ExtractFilePath(to));
    else if (plat::FileExists(to))
      Plan("keep", name, "stays in Local: the inbox already holds " + to);
    else
      Plan("inbox", name, "moved to " + to);
  }
  if (Config.DeleteS) Plan("delete", name, "on the server, DeleteS=1");
}

void TMainForm::PlanSend(const plat::FileEntry& f) {
  Plan("send", f.name,
       std::to_string(f.size) + " bytes" + (Config.Atomic ? ", under a temporary name, then renamed" : ""));
  if (Config.DeleteC) Plan("delete", f.name, "in Local, DeleteC=1");
}

void TMainForm::PlanMarker(const char* what, const char* marker) {
  const std::string path = MarkerPath(marker);
  if (std::string(what) == "delete" && !plat::FileExists(path)) return;
  Plan(std::string(what), path, "marker");
}
