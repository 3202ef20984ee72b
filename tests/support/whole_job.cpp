#include "whole_job.h"

#include <chrono>
#include <regex>

#include "platform/files.h"
#include "platform/modules.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;

namespace qftest {

std::string FileLine(const std::string& name, std::size_t size) {
  return "-rw-r--r--   1 ftp      ftp      " + std::to_string(size) + " Jan 01 12:00 " + name +
         "\r\n";
}

std::string Content(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + (i >> 9) * 7 + static_cast<std::size_t>(seed) * 29) & 0xFF);
  return s;
}

std::string ErrorLineOf(int code) {
  switch (code) {
    case 0: return "<none>";
    case 3: return "Verificare la connessione ad internet.";
    case 4: return "Percorso specificato non valido!";
    case 5: return "Errore di trasmissione dati!";
    case 6: return "Errore di ricezione dati!";
  }
  return "<code " + std::to_string(code) + ">";
}

QuorinRunFTPProc WholeJob::run_ = nullptr;

void WholeJob::UseJobEntry(QuorinRunFTPProc entry) { run_ = entry; }

void WholeJob::SetUpTestSuite() {
  if (run_) return;
  run_ = jobtest::LoadRunFTPBesideProgram();
}

void WholeJob::SetUp() {
  ASSERT_NE(run_, nullptr) << "library not loaded beside the test program";
  const std::string exe = plat::HostExePath();
  log_path_ = plat::ChangeFileExt(exe, ".LOG");
  err_path_ = plat::ChangeFileExt(exe, ".ERR");
  plat::DeleteFile(log_path_);
  plat::DeleteFile(err_path_);
  local_ = root_.path() / "local";
  inbox_ = root_.path() / "INBOX";
  sibling_ = root_.path() / "sibling";
  fs::create_directory(local_);
  fs::create_directory(inbox_);
  fs::create_directory(sibling_);
  WriteFile(sibling_ / "keep.txt", "a neighbour's file");
  WriteFile(root_.path() / "beside.txt", "a file beside the local folder");
  start_dir_ = plat::GetCurrentDir();
}

void WholeJob::TearDown() {
  // Every path of the job puts the working directory back.
  EXPECT_EQ(plat::GetCurrentDir(), start_dir_);
  plat::SetCurrentDir(start_dir_);
}

std::string WholeJob::IniFor(const std::string& server, const std::string& user,
                             const std::string& pwd, bool passive, const std::string& remote,
                             const std::string& op, const std::string& extra) const {
  return "[ZELT]\r\nServer=" + server + "\r\nUser=" + user + "\r\nPwd=" + pwd +
         "\r\nPassive=" + (passive ? "1" : "0") + "\r\nRemote=" + remote +
         "\r\nLocal=" + local_.string() + "\r\nDirLog=" + (root_.path() / "").string() +
         "\r\nOperation=" + op + "\r\n" + extra;
}

std::string WholeJob::Ini(const std::string& op, bool passive, const std::string& extra) const {
  std::string keys = extra;
  for (const char* k : {"DeleteS", "DeleteC", "LocalInbox", "Overwrite"})
    if (extra.find(std::string(k) + "=") == std::string::npos) keys += std::string(k) + "=1\r\n";
  return IniFor("127.0.0.1:" + std::to_string(peer_.Port()), "joe", "pw", passive, "/in", op,
                "Mask=*\r\n" + keys);
}

std::string WholeJob::PlainIni(const std::string& op, const std::string& extra) const {
  return IniFor("127.0.0.1:" + std::to_string(peer_.Port()), "joe", "pw", true, "/in", op, extra);
}

int WholeJob::Run(const std::string& ini_body) {
  const std::string ini = PrepareRun(ini_body);
  const auto t0 = std::chrono::steady_clock::now();
  const int code = RunPath(ini);
  seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return code;
}

int WholeJob::RunPath(const std::string& path) {
  QuorinHostString s = QuorinHostStringNew(path.c_str());
  const int code = run_(s);
  QuorinHostStringFree(s);
  return code;
}

std::string WholeJob::PrepareRun(const std::string& ini_body) {
  WriteFile(root_.path() / "job.ini", ini_body);
  // What lies outside the job's folders before it runs.
  outside_before_.clear();
  for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
    const fs::path rel = fs::relative(e.path(), root_.path());
    const std::string top = rel.begin()->string();
    if (top == "local" || top == "INBOX" || top == "ZELT3OK.LOG" || top == "ZELT3END.LOG") continue;
    outside_before_[rel.generic_string()] = e.is_regular_file() ? ReadFile(e.path()) : "<dir>";
  }
  for (const auto& n : Names(local_)) local_orig_[n] = ReadFile(local_ / n);
  for (const auto& f : peer_.files) remote_orig_[f.first] = f.second;
  return (root_.path() / "job.ini").string();
}

void WholeJob::SeedLocal(int count, std::size_t size) {
  for (int i = 1; i <= count; ++i)
    WriteFile(local_ / ("up" + std::to_string(i) + ".bin"), Content(size, i));
}

void WholeJob::SeedRemote(int count, std::size_t size) {
  for (int i = 1; i <= count; ++i) {
    const std::string name = "dn" + std::to_string(i) + ".bin";
    peer_.files[name] = Content(size, 100 + i);
    peer_.listing += FileLine(name, size);
  }
}

std::vector<std::string> WholeJob::Names(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  return out;
}

void WholeJob::CheckNothingLost() {
  auto at = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? ReadFile(p) : std::string("<absent>");
  };
  // Every file of either side is still whole somewhere.
  std::map<std::string, std::string> all = remote_orig_;
  for (const auto& f : local_orig_) all[f.first] = f.second;
  for (const auto& f : all) {
    const std::string& want = f.second;
    auto it = peer_.files.find(f.first);
    const bool on_server = it != peer_.files.end() && it->second == want;
    const bool local = at(local_ / f.first) == want;
    const bool inbox = at(inbox_ / f.first) == want;
    EXPECT_TRUE(on_server || local || inbox)
        << f.first << " (" << want.size() << " bytes) is whole nowhere any more";
  }
  // A local source is gone only when it is whole elsewhere (checked above), and a
  // remote file is deleted only when it is whole on this side.
  for (const auto& f : remote_orig_) {
    if (peer_.files.count(f.first)) continue;
    EXPECT_TRUE(at(local_ / f.first) == f.second || at(inbox_ / f.first) == f.second)
        << "the server deleted " << f.first << " that this side does not hold in full";
  }
  for (const auto& f : local_orig_) {
    if (at(local_ / f.first) == f.second) continue;
    auto it = peer_.files.find(f.first);
    EXPECT_TRUE((it != peer_.files.end() && it->second == f.second) ||
                at(inbox_ / f.first) == f.second)
        << "the local source " << f.first << " was deleted but the server lacks it";
  }
  // The local folder and the inbox hold only whole files under known names: no
  // partial download, no left-over temporary file.
  for (const fs::path& dir : {local_, inbox_}) {
    for (const auto& n : Names(dir)) {
      auto it = all.find(n);
      if (it == all.end()) {
        ADD_FAILURE() << "unexpected file " << (dir / n).string();
        continue;
      }
      EXPECT_EQ(ReadFile(dir / n).size(), it->second.size()) << (dir / n).string();
      EXPECT_TRUE(ReadFile(dir / n) == it->second) << (dir / n).string() << " is not whole";
    }
  }
}

void WholeJob::CheckAllMoved(bool uploads, bool downloads) {
  if (uploads) {
    for (const auto& f : local_orig_) {
      if (remote_orig_.count(f.first)) continue;
      EXPECT_FALSE(Exists(local_ / f.first)) << f.first << " not deleted after sending";
      EXPECT_TRUE(peer_.Received(f.first) == f.second) << f.first << " not sent whole";
    }
  }
  if (downloads) {
    for (const auto& f : remote_orig_) {
      EXPECT_EQ(peer_.files.count(f.first), 0u) << f.first << " not deleted on the server";
      EXPECT_TRUE(Exists(inbox_ / f.first) && ReadFile(inbox_ / f.first) == f.second)
          << f.first << " not in the inbox";
    }
  }
}

void WholeJob::CheckNothingOutside() {
  std::map<std::string, std::string> now;
  for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
    const fs::path rel = fs::relative(e.path(), root_.path());
    const std::string top = rel.begin()->string();
    if (top == "local" || top == "INBOX" || top == "ZELT3OK.LOG" || top == "ZELT3END.LOG") continue;
    now[rel.generic_string()] = e.is_regular_file() ? ReadFile(e.path()) : "<dir>";
  }
  EXPECT_EQ(now, outside_before_) << "something changed outside the job's folders";
  // Nothing inside the local folder but plain files either.
  for (const auto& n : Names(local_))
    EXPECT_TRUE(fs::is_regular_file(local_ / n)) << "not a plain file: " << n;
}

std::vector<std::string> WholeJob::Messages() { return LogMessages(false); }

std::vector<std::string> WholeJob::StampedMessages() { return LogMessages(true); }

std::vector<std::string> WholeJob::LogMessages(bool stamps_required) {
  std::vector<std::string> lines, out;
  EXPECT_TRUE(jobtest::SplitCrLf(ReadFile(log_path_), lines));
  static const std::regex stamped(R"(^\S+ \d{1,2}\D\d{2}\D\d{2}(?: ?[AaPp]\.?[Mm]\.?)? (.*)$)");
  for (const std::string& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, stamped)) {
      out.push_back(m[1]);
    } else {
      if (stamps_required) ADD_FAILURE() << "unstamped line '" << l << "'";
      out.push_back(l);
    }
  }
  return out;
}

std::string WholeJob::ErrorFileMessage() {
  std::vector<std::string> lines;
  if (!Exists(err_path_)) return "<none>";
  EXPECT_TRUE(jobtest::SplitCrLf(ReadFile(err_path_), lines));
  if (lines.size() != 1) return "<" + std::to_string(lines.size()) + " lines>";
  const std::size_t cut = lines[0].find(' ', lines[0].find(' ') + 1);
  const std::string tail = lines[0].substr(cut + 1);
  // An AM/PM marker after the time belongs to the stamp.
  for (const char* mark : {"AM ", "PM "})
    if (tail.rfind(mark, 0) == 0) return tail.substr(3);
  return tail;
}

std::vector<std::string> WholeJob::TraceLines(const std::string& path) {
  std::vector<std::string> lines, out;
  EXPECT_TRUE(jobtest::SplitCrLf(ReadFile(path), lines)) << path;
  static const std::regex line(R"(^\d{2}:\d{2}:\d{2}\.\d{3} ([<>=!#-] .*)$)");
  for (const std::string& l : lines) {
    std::smatch m;
    if (l.rfind("==== ", 0) == 0) {
      out.push_back(l);
    } else if (std::regex_match(l, m, line)) {
      out.push_back(m[1]);
    } else {
      ADD_FAILURE() << "trace line of no known form: '" << l << "'";
    }
  }
  return out;
}

bool WholeJob::Marker(const char* name) const { return Exists(root_.path() / name); }

std::vector<std::string> ArgumentsOf(ScriptedFtpPeer& peer, const std::string& verb) {
  std::vector<std::string> out;
  for (const auto& c : peer.Commands())
    if (c.rfind(verb + " ", 0) == 0) out.push_back(c.substr(verb.size() + 1));
  return out;
}

}  // namespace qftest
