// Host key fingerprints and the list of trusted ones (key HostKey): pure text
// rules, shared by the SFTP client and --check, which links them without libssh2.
#include <cctype>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "sftp/msSftpHostKeys.h"

std::string SshBase64(const std::uint8_t* Data, std::size_t Size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < Size; ++i) {
    bits = (bits << 8) | Data[i];
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 0x3F];
  return out;  // OpenSSH prints fingerprints without the '=' padding
}

std::string SshFingerprint(const void* Key, std::size_t Size) {
  const plat::Sha256Digest d = plat::Sha256(Key, Size);
  return "SHA256:" + SshBase64(d.data(), d.size());
}

std::vector<std::string> HostKeyEntries(const std::string& List) {
  const char* blanks = " \t\r\n";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= List.size()) {
    std::size_t end = List.find(';', start);
    if (end == std::string::npos) end = List.size();
    std::string s = List.substr(start, end - start);
    s.erase(0, s.find_first_not_of(blanks));
    const std::size_t last = s.find_last_not_of(blanks);
    s.erase(last == std::string::npos ? 0 : last + 1);
    if (!s.empty()) out.push_back(s);
    start = end + 1;
  }
  return out;
}

bool IsSshFingerprint(const std::string& Entry) {
  const std::string head = "SHA256:";
  if (Entry.size() != head.size() + 43 || Entry.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < Entry.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(Entry[i]);
    if (!std::isalnum(ch) && ch != '+' && ch != '/') return false;
  }
  return true;
}

bool FingerprintListed(const std::string& List, const std::string& Fingerprint) {
  for (std::string entry : HostKeyEntries(List)) {
    // A fingerprint copied with base64 padding is the same fingerprint.
    while (!entry.empty() && entry.back() == '=') entry.pop_back();
    if (!entry.empty() && entry == Fingerprint) return true;
  }
  return false;
}
