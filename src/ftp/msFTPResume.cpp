// TmsFTPClient: what a transfer that goes on where it was cut needs: the server's
// time of a file ("MDTM") and the offset a transfer starts from ("REST").
#include <string>

#include "ftp/msFTP.h"
#include "ftp/msFtpModTime.h"
#include "net/msutils.h"
#include "net/msutils_words.h"

std::string TmsFTPClient::GetModTime(const std::string& Name) {
  SendCommand("MDTM ", Name);
  if (ReadReply() / 100 != 2) return std::string();
  const std::string word = ExtractWord(LastReply, 1, true);
  return IsModTimeWord(word) ? word : std::string();
}

void TmsFTPClient::SendRest(std::int64_t Offset) {
  SendLine("REST " + std::to_string(Offset));
  if (ReadReply() / 100 != 3) {
    RestRefused = true;
    RaiseReplyError();
  }
}
