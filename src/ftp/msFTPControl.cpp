// TmsFTPClient: the operations that use the control connection alone.
#include "ftp/msFTP.h"
#include "net/msutils.h"
#include "net/msutils_words.h"
#include "platform/exceptions.h"

namespace {

// The login steps accept exact codes, not classes.
void ExpectCode(int code, std::initializer_list<int> accepted, const std::string& reply) {
  for (int a : accepted)
    if (code == a) return;
  throw EmsServerError(reply);
}

}  // namespace

void TmsFTPClient::Login() {
  // Refuse bad arguments before the connection is even opened.
  CheckCommandArgument(UserName);
  CheckCommandArgument(Password);
  if (!Proxy().empty()) CheckCommandArgument(Host());

  Connect();
  ExpectCode(ReadReply(), {220}, LastReply);
  if (Proxy().empty()) {
    SendLine("USER " + UserName);
  } else if (ProxyType == fpUserNoLogon) {
    SendLine("USER " + UserName + "@" + Host());
  } else {
    std::string open = "OPEN " + Host();
    if (open.size() > 255) open.resize(255);
    SendLine(open);
    ExpectCode(ReadReply(), {220}, LastReply);
    SendLine("USER " + UserName);
  }
  ExpectCode(ReadReply(), {230, 331, 332}, LastReply);
  // Also after 230 to USER: some servers want the password anyway, the others
  // answer it with 230 or 202.
  SendLine("PASS " + Password);
  ExpectCode(ReadReply(), {230, 202}, LastReply);
}

void TmsFTPClient::Logout() {
  SendLine("QUIT");
  ExpectClass(2);  // a refusal leaves the connection open
  Disconnect();
}

void TmsFTPClient::ChangeDir(const std::string& Dir) {
  SendCommand("CWD ", Dir);
  ExpectClass(2);
}

void TmsFTPClient::DeleteFile(const std::string& Name) {
  SendCommand("DELE ", Name);
  ExpectClass(2);
}

void TmsFTPClient::RenameFile(const std::string& From, const std::string& To) {
  // Both names are checked before anything is sent: a refused second name must not
  // leave a "RNFR" pending on the server.
  CheckCommandArgument(From);
  CheckCommandArgument(To);
  SendCommand("RNFR ", From);
  ExpectClass(3);
  SendCommand("RNTO ", To);
  ExpectClass(2);
}

std::int32_t TmsFTPClient::GetFileSize(const std::string& Name) {
  SendCommand("SIZE ", Name);
  if (ReadReply() / 100 != 2) return -1;
  return ExtractWordInt(LastReply, 1);
}
