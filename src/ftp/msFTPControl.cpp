// TmsFTPClient: the operations that use the control connection alone.
#include <cstdint>

#include "ftp/msFTP.h"
#include "net/msTlsErrors.h"
#include "net/msutils.h"
#include "net/msutils_words.h"
#include "platform/decimal.h"
#include "platform/exceptions.h"

namespace {

// The login steps accept exact codes, not classes.
void ExpectCode(int code, std::initializer_list<int> accepted, const std::string& reply) {
  for (int a : accepted)
    if (code == a) return;
  throw EmsServerError(reply, FtpReplyRetry(reply));
}

// A size word: decimal digits (after optional blanks and a "+"), nothing after
// them, within 63 bits; -1 for anything else, negative numbers included.
std::int64_t SizeWord(const std::string& word) {
  std::int64_t value = -1;
  return plat::ParseDecimal(word, {true, plat::DecimalSigns::kPlus, 0, INT64_MAX}, value) ? value
                                                                                          : -1;
}

}  // namespace

void TmsFTPClient::Login() {
  // Refuse bad arguments before the connection is even opened.
  CheckCommandArgument(UserName);
  CheckCommandArgument(Password);
  if (!Proxy().empty()) CheckCommandArgument(Host());
  if (Secure < 0 || Secure > 2) throw EArgumentError("Secure must be 0, 1 or 2");
  if (!Certificate.empty() && plat::NormalizeFingerprint(Certificate).empty())
    throw EArgumentError("Certificate is not a SHA-256 fingerprint");
  DataTls_ = false;
  DataSessions_.Forget();
  Features_.clear();  // what another server (or login) offered says nothing here
  EpsvRefused_ = false;  // a new connection may reach another server
  // Without a TLS engine there is nothing to connect for: fail before the greeting.
  std::string why;
  if (Secure != 0 && !plat::TlsAvailable(&why)) throw EmsTlsError(tfUnavailable, why);

  ForgetKnownSize();  // a size from another connection says nothing here
  TypeInForce_ = 0;   // a new connection starts in the server's default mode
  // One attempt, from the connect to the feature list, ends within TimeOut however
  // slowly the server's replies come: each within TimeOut of its own would let a
  // server that trickles every one of them hold the attempt for a multiple of it.
  const TmsSocketPhase attempt(*this, TmsDeadline::After(TimeOut()));
  ForgetKeptPassive();  // a port of another connection
  Connect();
  if (Secure == 2) StartTls(TlsOptions(), nullptr);
  ExpectCode(ReadReply(), {220}, LastReply);
  if (Secure == 1) {
    SendLine("AUTH TLS");
    if (ReadReply() != 234) throw EmsTlsError(tfRefused, LastReply);
    StartTls(TlsOptions(), nullptr);
  }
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
  if (Secure != 0) {
    // Without protected data connections the files would still go in the clear.
    SendLine("PBSZ 0");
    if (ReadReply() / 100 != 2) throw EmsTlsError(tfRefused, LastReply);
    SendLine("PROT P");
    if (ReadReply() / 100 != 2) throw EmsTlsError(tfRefused, LastReply);
    DataTls_ = true;
  }
  ReadFeatures();
}

plat::TlsClientOptions TmsFTPClient::TlsOptions() const {
  plat::TlsClientOptions options;
  // With a proxy, Host keeps the server's ":port"; the certificate names the host.
  options.host = Host();
  if (!Proxy().empty()) options.host = options.host.substr(0, options.host.find(':'));
  options.pinned_sha256 = plat::NormalizeFingerprint(Certificate);
  return options;
}

void TmsFTPClient::Logout() {
  SendLine("QUIT");
  ExpectClass(2);  // a refusal leaves the connection open
  Disconnect();
}

void TmsFTPClient::ChangeDir(const std::string& Dir) {
  ForgetKnownSize();  // the same name may be another file in the new folder
  SendCommand("CWD ", Dir);
  ExpectClass(2);
}

void TmsFTPClient::DeleteFile(const std::string& Name) {
  if (Name == KnownSizeName_) ForgetKnownSize();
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

std::int64_t TmsFTPClient::AskSize(const std::string& Name) {
  if (AnnounceWithNextSize_) {
    AnnounceWithNextSize_ = false;
    return AskSizeAnnouncing(Name);
  }
  SendCommand("SIZE ", Name);
  return SizeOfReply(ReadReply());
}

std::int64_t TmsFTPClient::SizeOfReply(int Code) {
  if (Code / 100 != 2) return -1;
  return SizeWord(ExtractWord(LastReply, 1, true));
}

std::int64_t TmsFTPClient::GetFileSize(const std::string& Name) {
  ForgetKnownSize();
  const std::int64_t size = AskSize(Name);
  if (size >= 0) {
    KnownSizeName_ = Name;
    KnownSize_ = size;
  }
  return size;
}
