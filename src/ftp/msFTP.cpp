// TmsFTPClient: construction, destruction, the FTP reply-code rule and the small
// helpers that every operation shares.
#include "ftp/msFTP.h"

#include "net/msutils.h"
#include "net/msutils_words.h"
#include "platform/exceptions.h"
#include "platform/message_pump.h"

TmsFTPClient::TmsFTPClient(TComponent* Owner) : TmsClientSocket(Owner) {
  Port = 21;
  DefaultPort = 21;
  DirList = std::make_unique<TmsFTPDirList>();
}

TmsFTPClient::~TmsFTPClient() {
  StopCancelWatch();
}

int TmsFTPClient::GetReplyCode(const std::string& Line) {
  return StrToIntDefStrict(Line.substr(0, 3), -1);
}

void TmsFTPClient::SendCommand(const std::string& Command, const std::string& Argument) {
  CheckCommandArgument(Argument);
  SendLine(Command + Argument);
}

void TmsFTPClient::ExpectClass(int Class) {
  // Class: the code divided by 100, truncated toward zero (-1 gives 0).
  if (ReadReply() / 100 != Class) RaiseReplyError();
}

void TmsFTPClient::RaiseReplyError() {
  EmsServerError error(LastReply, FtpReplyRetry(LastReply));
  // A control connection that the server closed ends its reply early: the "reply"
  // is then no reply at all, and the line is lost.
  if (Closed || !Connected) error.Retry = rkLineLost;
  throw error;
}
