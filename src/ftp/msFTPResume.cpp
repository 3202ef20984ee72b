// TmsFTPClient: what a download that goes on where it was cut needs: the server's
// time of a file ("MDTM") and a retrieve from an offset ("REST").
#include <string>

#include "ftp/msFTP.h"
#include "net/msutils.h"
#include "net/msutils_words.h"

namespace {

// A time word as servers give it: "YYYYMMDDHHMMSS", perhaps with a fraction.
bool IsTimeWord(const std::string& w) {
  if (w.size() < 14 || w.size() > 24) return false;
  int dots = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] == '.' && i >= 14) {
      ++dots;
    } else if (w[i] < '0' || w[i] > '9') {
      return false;
    }
  }
  return dots <= 1;
}

}  // namespace

std::string TmsFTPClient::GetModTime(const std::string& Name) {
  SendCommand("MDTM ", Name);
  if (ReadReply() / 100 != 2) return std::string();
  const std::string word = ExtractWord(LastReply, 1, true);
  return IsTimeWord(word) ? word : std::string();
}

std::int64_t TmsFTPClient::GetBinaryFileSize(const std::string& Name) {
  SendLine("TYPE I");
  ExpectClass(2);
  return GetFileSize(Name);
}

void TmsFTPClient::SendRest(std::int64_t Offset) {
  SendLine("REST " + std::to_string(Offset));
  if (ReadReply() / 100 != 3) {
    RestRefused = true;
    throw EmsServerError(LastReply);
  }
}

void TmsFTPClient::RetrieveAt(const std::string& RemoteName, TStream* Stream,
                              std::int64_t Offset) {
  CheckCommandArgument(RemoteName);
  RestRefused = false;
  SendLine(TransferType == ttBinary ? "TYPE I" : "TYPE A");
  ExpectClass(2);
  TransferData("RETR " + RemoteName, Stream, Offset, false);
  FinishTransfer();
}
