// TmsFTPClient: the server's feature list ("FEAT") and what the login makes of it.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ftp/msFTP.h"
#include "net/msutils_words.h"
#include "platform/ascii_case.h"

namespace {

// A feature list has a line per feature; more than this is no honest server's, and
// what lies beyond is read and dropped rather than kept.
constexpr std::size_t kMaxFeatureLines = 256;

bool IsReplyCodeStart(const std::string& line) {
  return line.size() >= 4 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' &&
         line[1] <= '9' && line[2] >= '0' && line[2] <= '9' && (line[3] == '-' || line[3] == ' ');
}

}  // namespace

std::vector<std::pair<std::string, std::string>> TmsFTPClient::ParseFeatures(
    const std::vector<std::string>& Lines) {
  std::vector<std::pair<std::string, std::string>> out;
  // The first line opens the reply ("211-Features:") and the last one closes it
  // ("211 End"); a one-line reply lists nothing.
  for (std::size_t i = 1; i + 1 < Lines.size(); ++i) {
    std::string line = Lines[i];
    // A feature line starts with one blank; some servers put the reply code in
    // front of each line instead.
    if (IsReplyCodeStart(line)) line.erase(0, 4);
    std::size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    std::size_t e = line.size();
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
    if (b == e) continue;
    const std::size_t space = line.find(' ', b);
    const std::size_t name_end = space == std::string::npos || space > e ? e : space;
    std::string name = plat::AsciiUpper(line.substr(b, name_end - b));
    std::string params;
    if (name_end < e) {
      std::size_t p = name_end;
      while (p < e && line[p] == ' ') ++p;
      params = line.substr(p, e - p);
    }
    out.emplace_back(std::move(name), std::move(params));
  }
  return out;
}

void TmsFTPClient::ReadFeatures() {
  DigestWay_ = TDigestWay();  // chosen again from this login's features
  if (!Mlsd && !Utf8 && !AskFeatures) return;
  SendLine("FEAT");
  std::vector<std::string> lines;
  // Any reply but 211 (502 from a server that has no "FEAT") means no features.
  if (ReadReply(lines, kMaxFeatureLines) == 211) Features_ = ParseFeatures(lines);
  if (Utf8 && HasFeature("UTF8")) {
    SendLine("OPTS UTF8 ON");
    // Servers that list UTF8 but refuse the option (or have it on for good) speak
    // UTF-8 all the same: any reply will do.
    ReadReply();
  }
  const std::string facts = ListsWithMlsd() ? MlsdFactsToAskFor(FeatureParams("MLST")) : "";
  if (!facts.empty()) {
    // Without "type" no entry would be known as a file; the reply does not matter,
    // as each line says which facts it carries.
    SendLine("OPTS MLST " + facts);
    ReadReply();
  }
}

std::string TmsFTPClient::MlsdFactsToAskFor(const std::string& Params) {
  // "type*;size*;modify*;perm;": the facts the server offers, those it sends
  // without being asked marked with "*".
  std::string wanted;
  bool missing = false;
  for (std::string fact : SplitList(Params, ';')) {
    const bool sent = !fact.empty() && fact.back() == '*';
    if (sent) fact.pop_back();
    const std::string name = plat::AsciiUpper(fact);
    if (name != "TYPE" && name != "SIZE" && name != "MODIFY") continue;
    wanted += fact + ";";
    if (!sent) missing = true;
  }
  return missing ? wanted : std::string();
}

bool TmsFTPClient::HasFeature(const std::string& Name) const {
  const std::string want = plat::AsciiUpper(Name);
  for (const auto& f : Features_)
    if (f.first == want) return true;
  return false;
}

std::string TmsFTPClient::FeatureParams(const std::string& Name) const {
  const std::string want = plat::AsciiUpper(Name);
  for (const auto& f : Features_)
    if (f.first == want) return f.second;
  return std::string();
}
