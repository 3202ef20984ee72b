// Checking a job file: the file and its section, keys the job does not know (with
// the nearest one it knows), keys given twice, and the reading of every key.
#include "job/ZELTCheck.h"

#include <algorithm>
#include <vector>

#include "job/ZELTCheckInternal.h"
#include "job/ZELTunit.h"
#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/local_names.h"
#include "platform/temp_files.h"

namespace zeltcheck {

std::string Q(const std::string& text) { return "\"" + text + "\""; }

// Looks the name up in the key table first, because the map is keyed by the table entry's address
// and not by the spelling. Null means either that the table has no such name or that the section
// does not hold the key.
const RawKey* Context::Raw(const char* name) const {
  const TZELTKey* k = FindZELTKey(name);
  auto it = k ? raw.find(k) : raw.end();
  return it == raw.end() ? nullptr : &it->second;
}

void Context::Add(TZELTFinding::Level level, const char* key, const std::string& problem,
                  const std::string& fix) {
  TZELTFinding f;
  f.level = level;
  f.key = key;
  if (const RawKey* r = Raw(key)) f.line = r->line;
  f.problem = problem;
  f.fix = fix;
  out->findings.push_back(f);
}

void Context::Error(const char* key, const std::string& problem, const std::string& fix) {
  Add(TZELTFinding::kError, key, problem, fix);
}

void Context::Warning(const char* key, const std::string& problem, const std::string& fix) {
  Add(TZELTFinding::kWarning, key, problem, fix);
}

std::string Context::Operation() const { return plat::AsciiUpper(config.Operation); }
bool Context::Downloads() const { return OperationDownloads(ParseOperation(config.Operation)); }
bool Context::Uploads() const { return OperationUploads(ParseOperation(config.Operation)); }
bool Context::Sftp() const {
  bool sftp = false;
  return ParseProtocol(config.Protocol, sftp) && sftp;
}
std::string Context::DefaultPort() const {
  if (Sftp()) return "22";
  return config.Secure == "2" ? "990" : "21";
}

// Creates a real file instead of reading access rights, so the answer is what the system does for
// this user. The check therefore touches the disk for a moment; CreateHiddenTempFile hands back
// the name in probe, which is what gets deleted.
bool FolderWritable(const std::string& folder) {
  std::string probe;
  if (!plat::CreateHiddenTempFile(folder, probe)) return false;
  plat::DeleteFile(probe);
  return true;
}

}  // namespace zeltcheck

namespace {

using zeltcheck::Context;
using zeltcheck::Q;

// Edits (insert, delete, change, swap of two neighbours) between two names,
// letter case aside.
std::size_t Distance(const std::string& a0, const std::string& b0) {
  // Classic edit-distance table: d[i][j] is the number of edits that turn the first i letters of a
  // into the first j letters of b, so the last cell is the answer.
  const std::string a = plat::AsciiUpper(a0), b = plat::AsciiUpper(b0);
  // One row and one column more than there are letters, for the empty beginnings; an empty name
  // therefore needs no case of its own.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Reaching an empty beginning from i letters takes i deletions, and the next loop counts the j
  // insertions of the other direction.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways to get here are a deletion, an insertion, and a change that costs nothing
      // when the letters agree. "SEVER" against "SERVER" needs one insertion and gives 1.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two crossed neighbours count as one edit. For "PDW" and "PWD" at i = j = 3, this takes
      // d[1][1] + 1 = 1 where the step above found 2. The tests for i > 1 and j > 1 keep the
      // indexes from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// Close enough to be taken for a typing mistake: at most two edits, and fewer
// than half the name.
bool NearlySame(const std::string& a, const std::string& b) {
  const std::size_t d = Distance(a, b);
  // Distance 0 is excluded, so names that differ only in letter case are not "nearly" the same.
  // The length rule protects short names: "Sever" and "Server" pass (1 * 2 < 6), while "Mlsd" and
  // "Mask" fail (2 * 2 is not below 4).
  return d > 0 && d <= 2 && d * 2 < std::max(a.size(), b.size());
}

// The known key nearest to an unknown name, or null.
const TZELTKey* NearestKey(const std::string& name) {
  const TZELTKey* best = nullptr;
  std::size_t best_d = 0;
  for (const TZELTKey& k : ZELTKeys()) {
    if (!NearlySame(name, k.Name)) continue;
    const std::size_t d = Distance(name, k.Name);
    // The strict comparison keeps the earlier key of the table when two are equally near.
    if (!best || d < best_d) best = &k, best_d = d;
  }
  return best;
}

// Keys people write that the job does not have, and what holds instead.
const char* Instead(const std::string& name) {
  const std::string n = plat::AsciiUpper(name);
  if (n == "TIME-OUT" || n == "TIME_OUT") return "no such key: the time-out's key is TimeOut";
  if (n == "PORT") return "no such key: the port goes into Server, as host:port";
  if (n == "HOST") return "no such key: the server's name goes into Server";
  if (n == "PASSWORD") return "no such key: the password goes into Pwd";
  return nullptr;
}

bool StartsAsUtf16(const std::string& path) {
  bool ok = false;
  return zeltcheck::Utf16Text(plat::ReadWholeFile(path, ok, 4));
}

// Takes the line from the caller, where Context::Add looks it up by key. It serves findings about
// things that are not known keys (a section, an unknown name, the file itself) and works before a
// Context exists.
void AddFinding(TZELTCheck& out, TZELTFinding::Level level, const std::string& key, int line,
                const std::string& problem, const std::string& fix) {
  TZELTFinding f;
  f.level = level;
  f.key = key;
  f.line = line;
  f.problem = problem;
  f.fix = fix;
  out.findings.push_back(f);
}

// The section as the reader finds it, keys it does not know, keys twice, lines
// that are no keys. Fills c.raw with the first occurrence of every known key.
void CheckLines(const std::vector<TIniLine>& lines, Context& c) {
  TZELTCheck& out = *c.out;
  // The first pass only finds the section the job reads; it remembers the line by address, so that
  // the second pass can tell it from a later section with the same name.
  const TIniLine* first = nullptr;
  for (const TIniLine& l : lines)
    if (l.kind == TIniLine::kSection && plat::SameTextAscii(l.name, kZELTSection)) {
      first = &l;
      break;
    }
  out.section = first != nullptr;
  if (!first) {
    // A section that resembles the right name ([ZLET] is one swap away, [ZELT3] contains it) gets
    // its own finding with the line to rename. The flag holds back the general finding below,
    // which would say the same less precisely.
    bool near = false;
    for (const TIniLine& l : lines) {
      if (l.kind != TIniLine::kSection) continue;
      const std::string upper = plat::AsciiUpper(l.name);
      if (NearlySame(l.name, kZELTSection) || upper.find(kZELTSection) != std::string::npos) {
        near = true;
        AddFinding(out, TZELTFinding::kError, "[ZELT]", l.number,
                   "no [ZELT] section; [" + l.name + "] is not read as it (the job reads only "
                   "[ZELT], in any letter case), so every key takes its default",
                   "rename [" + l.name + "] to [ZELT]");
      }
    }
    if (!near) {
      const bool keys_before = std::any_of(lines.begin(), lines.end(), [](const TIniLine& l) {
        return l.kind == TIniLine::kKey;
      });
      AddFinding(out, TZELTFinding::kError, "[ZELT]", 0,
                 "no [ZELT] section: every key takes its default (no Server: result 3)",
                 keys_before ? "put the line [ZELT] above the keys" : "write the keys under a line [ZELT]");
    }
    // Leaves c.raw empty; the caller still goes on with its checks, and every reading then appears
    // as not present.
    return;
  }
  // True only between the first [ZELT] line and the next section line, which is the stretch the
  // job reads.
  bool inside = false;
  for (const TIniLine& l : lines) {
    if (l.kind == TIniLine::kSection) {
      // Compares addresses, not names: a second [ZELT] has the same name but is another element,
      // so it falls through to the finding about repeated sections.
      if (&l == first) {
        inside = true;
        continue;
      }
      inside = false;
      if (plat::SameTextAscii(l.name, kZELTSection))
        AddFinding(out, TZELTFinding::kError, "[ZELT]", l.number,
                   "a second [ZELT] section: the job reads only the first (line " +
                       std::to_string(first->number) + ") and ignores every key of this one",
                   "move its keys into the first [ZELT] section");
      continue;
    }
    // Lines above the section or under another one are passed over without a finding, since they
    // may belong to some other reader of the file.
    if (!inside) continue;
    if (l.kind == TIniLine::kOther) {
      AddFinding(out, TZELTFinding::kWarning, "line", l.number,
                 Q(l.text) + " is no key=value line; the job ignores it",
                 "write it as Key=value, or begin it with ; to make it a comment");
      continue;
    }
    const TZELTKey* k = FindZELTKey(l.name);
    if (!k) {
      // The three answers go from certain to vague: a name with a fixed explanation, then a likely
      // misspelling, then a plain unknown. The first two are errors because a setting the writer
      // evidently wanted is lost; the last is only a warning.
      if (const char* instead = Instead(l.name)) {
        AddFinding(out, TZELTFinding::kError, l.name, l.number, instead,
                   "remove the line " + l.name + "=" + l.value);
      } else if (const TZELTKey* near = NearestKey(l.name)) {
        AddFinding(out, TZELTFinding::kError, l.name, l.number,
                   "unknown key, ignored by the job (so " + std::string(near->Name) +
                       " keeps its default " + Q(near->Default) + ")",
                   "did you mean " + std::string(near->Name) + "? Write " + near->Name + "=" +
                       l.value);
      } else {
        AddFinding(out, TZELTFinding::kWarning, l.name, l.number,
                   "unknown key, ignored by the job", "remove it, or check its spelling");
      }
      continue;
    }
    auto seen = c.raw.find(k);
    if (seen != c.raw.end()) {
      AddFinding(out, TZELTFinding::kWarning, k->Name, l.number,
                 "given again; the job reads only the first, line " +
                     std::to_string(seen->second.line) + " (" + Q(seen->second.text) + ")",
                 "keep one line " + std::string(k->Name) + "=...");
      continue;
    }
    // Reached only by a key's first occurrence, as repeats have left the loop by now; line numbers
    // and texts shown later thus belong to the line the job reads.
    c.raw[k] = zeltcheck::RawKey{l.number, l.value};
    if (l.value_cut)
      AddFinding(out, TZELTFinding::kWarning, k->Name, l.number,
                 "longer than 1023 characters: the job reads only the first 1023",
                 "shorten the value");
  }
}

}  // namespace

int TZELTCheck::Count(TZELTFinding::Level level) const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                        [&](const TZELTFinding& f) { return f.level == level; }));
}

TZELTCheck CheckJobFile(const std::string& config_arg) {
  TZELTCheck out;
  out.file = plat::NativePath(ResolveConfigPath(config_arg));
  out.found = plat::FileExists(out.file);
  if (!out.found) {
    AddFinding(out, TZELTFinding::kError, "file", 0,
               "the job file does not exist: the job ends with result 1",
               "give the path of the INI file (a bare name is looked for beside this program)");
    return out;
  }
  if (StartsAsUtf16(out.file)) {
    AddFinding(out, TZELTFinding::kError, "file", 0,
               "saved as UTF-16 (Unicode): the job reads no key of it, so every key takes its "
               "default (no Server: result 3)",
               "save it as UTF-8 or ANSI (Notepad: Save as, Encoding UTF-8 or ANSI)");
    return out;
  }
  const TIniFile ini(out.file);
  Context c;
  c.out = &out;
  CheckLines(ini.Lines(), c);
  ReadZELTKeys(ini, c.config);
  if (!c.config.Local.empty()) {
    c.local_dir = plat::ResolvePathByText(plat::GetCurrentDir(), plat::NativePath(c.config.Local));
    c.local_ok = plat::DirectoryExists(c.local_dir);
  }
  zeltcheck::CheckValues(c);
  zeltcheck::CheckFolders(c);
  zeltcheck::CheckCrossings(c);
  zeltcheck::CheckPitfalls(c);
  for (const TZELTKey& k : ZELTKeys()) {
    TZELTReading r;
    r.key = &k;
    auto raw = c.raw.find(&k);
    if (raw != c.raw.end()) {
      r.present = true;
      r.line = raw->second.line;
      r.text = raw->second.text;
    }
    r.value = ZELTKeyValue(k, c.config);
    r.meaning = zeltcheck::Meaning(k, c);
    out.readings.push_back(r);
  }
  // Errors first, each group in the order of the file.
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const TZELTFinding& a, const TZELTFinding& b) {
                     if (a.level != b.level) return a.level == TZELTFinding::kError;
                     return a.line < b.line;
                   });
  return out;
}
