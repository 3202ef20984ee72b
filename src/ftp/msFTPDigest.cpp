// TmsFTPClient: the server's digest of a file, to hold a transferred file against.
//
// "HASH" (draft-bryan-ftpext-hash) is listed in the features with its algorithms,
// the one in force marked "*" ("HASH SHA-1;SHA-256*;MD5"); "OPTS HASH <name>"
// chooses another, and "HASH <file>" answers "213 <algorithm> <range> <hex>
// <file>". Older servers list commands of their own instead, each answering with
// the hex digits in a 2xx reply: "XSHA256", "XSHA512", "XSHA1", "XMD5", "XCRC"
// (CRC-32). Nothing here is sent unless a caller asks for a digest, and nothing
// is asked that the login's "FEAT" did not list.
#include <cstddef>
#include <string>
#include <vector>

#include "ftp/msFTP.h"
#include "net/msDigestCheck.h"
#include "net/msutils_words.h"
#include "platform/ascii_case.h"
#include "platform/file_digest.h"

namespace {

using plat::DigestKind;

struct Algorithm {
  DigestKind kind;
  const char* hash_name;  // its name after "HASH"
  const char* command;    // its command of its own
};

// Strongest first, as they are chosen.
const Algorithm kAlgorithms[] = {
    {DigestKind::kSha256, "SHA-256", "XSHA256"}, {DigestKind::kSha512, "SHA-512", "XSHA512"},
    {DigestKind::kSha1, "SHA-1", "XSHA1"},       {DigestKind::kMd5, "MD5", "XMD5"},
    {DigestKind::kCrc32, "CRC32", "XCRC"},
};

// The algorithms of the "HASH" feature's parameters; `in_force` the one marked "*".
std::vector<std::string> HashAlgorithms(const std::string& params, std::string& in_force) {
  std::vector<std::string> out;
  for (std::string name : SplitList(params, ';')) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    const bool marked = !name.empty() && name.back() == '*';
    if (marked) name.pop_back();
    if (name.empty()) continue;
    name = plat::AsciiUpper(name);
    if (marked) in_force = name;
    out.push_back(name);
  }
  return out;
}

// The words of a reply line after its code.
std::vector<std::string> WordsAfterCode(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = line.size() > 4 ? 4 : line.size();
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = line.find(' ', at);
    const std::size_t stop = end == std::string::npos ? line.size() : end;
    if (stop > at) words.push_back(line.substr(at, stop - at));
    at = stop;
  }
  return words;
}

// The digest in a reply: the first word after the code that is one in `kind`'s
// form ("0x" before a CRC allowed); for "HASH" the algorithm word must be the one
// asked for. Empty when the reply holds none.
std::string DigestInReply(const std::string& line, DigestKind kind, const char* hash_name) {
  std::vector<std::string> words = WordsAfterCode(line);
  std::size_t first = 0;
  if (hash_name != nullptr) {
    if (words.empty() || !plat::SameTextAscii(words[0], hash_name)) return std::string();
    first = 1;
  }
  for (std::size_t i = first; i < words.size(); ++i) {
    std::string w = words[i];
    if (kind == DigestKind::kCrc32 && w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
      w.erase(0, 2);
    if (IsDigestHex(kind, w)) return w;
  }
  return std::string();
}

const Algorithm& AlgorithmOf(int kind) {
  for (const Algorithm& a : kAlgorithms)
    if (static_cast<int>(a.kind) == kind) return a;
  return kAlgorithms[0];
}

}  // namespace

const TmsFTPClient::TDigestWay& TmsFTPClient::DigestWay() {
  if (DigestWay_.Chosen) return DigestWay_;
  DigestWay_.Chosen = true;
  if (HasFeature("HASH")) {
    std::string in_force;
    const std::vector<std::string> listed = HashAlgorithms(FeatureParams("HASH"), in_force);
    for (const Algorithm& a : kAlgorithms) {
      for (const std::string& name : listed) {
        if (name != a.hash_name) continue;
        DigestWay_.Command = "HASH";
        DigestWay_.Kind = static_cast<int>(a.kind);
        DigestWay_.InForce = in_force == name;
        return DigestWay_;
      }
    }
  }
  for (const Algorithm& a : kAlgorithms) {
    if (!HasFeature(a.command)) continue;
    DigestWay_.Command = a.command;
    DigestWay_.Kind = static_cast<int>(a.kind);
    return DigestWay_;
  }
  return DigestWay_;
}

std::string TmsFTPClient::OfferedDigest() {
  const TDigestWay& way = DigestWay();
  if (way.Command.empty()) return std::string();
  return std::string(AlgorithmOf(way.Kind).hash_name) + " by " + way.Command;
}

bool TmsFTPClient::VerifyFile(const std::string& RemoteName, TStream& Local, std::string& Why) {
  CheckCommandArgument(RemoteName);
  if (TransferType != ttBinary) {
    Why = "ASCII mode: the bytes here need not be the server's";
    return false;
  }
  const TDigestWay& way = DigestWay();
  if (way.Command.empty()) {
    Why = !way.WhyNone.empty() ? way.WhyNone
                               : "the server offers no digest (its features list no HASH, XSHA256, "
                                 "XSHA512, XSHA1, XMD5 or XCRC)";
    return false;
  }
  const Algorithm& a = AlgorithmOf(way.Kind);
  const bool hash = way.Command == "HASH";
  if (hash && !way.InForce) {
    SendLine(std::string("OPTS HASH ") + a.hash_name);
    if (ReadReply() / 100 != 2) {
      if (!SessionUsable()) RaiseReplyError();
      // Stuck with another algorithm: the commands of their own, where listed.
      DigestWay_.WhyNone =
          "the server refused " + std::string(a.hash_name) + " for HASH: " + LastReply;
      Why = DigestWay_.WhyNone;
      DigestWay_.Command.clear();
      for (const Algorithm& other : kAlgorithms) {
        if (!HasFeature(other.command)) continue;
        DigestWay_.Command = other.command;
        DigestWay_.Kind = static_cast<int>(other.kind);
        break;
      }
      if (DigestWay_.Command.empty()) return false;
      return VerifyFile(RemoteName, Local, Why);
    }
    DigestWay_.InForce = true;
  }
  SendCommand(way.Command + " ", RemoteName);
  const int code = ReadReply();
  // A server that closed the connection instead ("421") lost the line.
  if (code == 421 || (code / 100 != 2 && !SessionUsable())) RaiseReplyError();
  if (code / 100 != 2) {
    // Refused for this file (too large for the server's policy, busy): nothing
    // to hold the bytes against, as from a server that offers none.
    Why = "the server gave no digest of \"" + RemoteName + "\": " + LastReply;
    return false;
  }
  const std::string digest = DigestInReply(LastReply, a.kind, hash ? a.hash_name : nullptr);
  if (digest.empty()) {
    // A reply that claims success but holds no digest of the kind asked for
    // cannot vouch for the bytes.
    throw EmsDigestMismatchError("The server's reply to " + way.Command + " holds no " +
                                 a.hash_name + " digest: " + LastReply);
  }
  HoldDigest(RemoteName, a.kind, digest, Local);
  return true;
}
