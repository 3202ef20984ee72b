// TmsSftpClient: the SSH session on the component's socket, its waits and the login.
#include "sftp/msSftpClient.h"

#include "platform/libssh2_headers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "net/Mswsock.h"
#include "net/msutils.h"
#include "platform/message_pump.h"
#include "sftp/msSftpAlgorithms.h"
#include "sftp/msSftpPrompts.h"
#include "sftp/msSftpSession.h"

namespace {

// Longest sleep of a wait pass; the pump wakes earlier for a socket notification
// or a timer tick, so this only bounds how long the flags go unread.
constexpr int kIdleWaitMs = wait_bounds::kIdlePassMs;

LIBSSH2_SEND_FUNC(SendCallback) {
  return static_cast<ssize_t>(static_cast<TmsSftpClient*>(*abstract)->SendForSession(buffer, length));
}

LIBSSH2_RECV_FUNC(RecvCallback) {
  return static_cast<ssize_t>(static_cast<TmsSftpClient*>(*abstract)->RecvForSession(buffer, length));
}

// keyboard-interactive: the password answers a password prompt only (servers
// ask "Password:" this way when password authentication proper is off). Any other
// request (a one-time code, two questions, an echoed one) gets empty answers and
// the login is refused with its prompts quoted: the password never goes out.
LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC(AnswerPrompts) {
  (void)name;
  (void)name_len;
  (void)instruction;
  (void)instruction_len;
  auto* client = static_cast<TmsSftpClient*>(*abstract);
  // A round without prompts asks nothing (OpenSSH's PAM ends with one after the
  // password): nothing to answer, nothing to refuse.
  if (num_prompts <= 0) return;
  std::vector<TmsSshPrompt> asked;
  for (int i = 0; i < num_prompts; ++i) {
    const char* text = reinterpret_cast<const char*>(prompts[i].text);
    asked.push_back({text != nullptr ? std::string(text, prompts[i].length) : std::string(),
                     prompts[i].echo != 0});
  }
  if (!IsPasswordRequest(asked)) {
    client->RefusePrompts(PromptsText(asked));
    for (int i = 0; i < num_prompts; ++i) {
      responses[i].text = nullptr;
      responses[i].length = 0;
    }
    return;
  }
  for (int i = 0; i < num_prompts; ++i) {
    const std::string& pwd = client->Password;
    responses[i].text = static_cast<char*>(std::malloc(pwd.size() + 1));
    if (responses[i].text == nullptr) {
      responses[i].length = 0;
      continue;
    }
    std::memcpy(responses[i].text, pwd.data(), pwd.size());
    responses[i].text[pwd.size()] = '\0';
    responses[i].length = static_cast<unsigned int>(pwd.size());
  }
}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

}  // namespace

TmsSftpClient::TmsSftpClient(TComponent* Owner) : TmsClientSocket(Owner) {
  Port = 22;
  DefaultPort = 22;
}

TmsSftpClient::~TmsSftpClient() {
  FreeSession();
  if (SocketHandle != ws::INVALID_SOCKET) Disconnect();
}

bool TmsSftpClient::StepOutOfTime() {
  const TmsDeadline& d = Step_.IsSet() ? Step_ : PhaseDeadline;
  if (!d.Passed()) return false;
  OutOfTime_ = true;
  return true;
}

long long TmsSftpClient::SendForSession(const void* Buffer, std::size_t Length) {
  if (!SocketUsable() || StepOutOfTime()) return -ECONNABORTED;
  const long long n = IoResult(
      msWinsock->send(SocketHandle, static_cast<const char*>(Buffer), static_cast<int>(Length), 0));
  if (n > 0) ++Sends_;
  return n;
}

long long TmsSftpClient::RecvForSession(void* Buffer, std::size_t Length) {
  if (!SocketUsable() || StepOutOfTime()) return -ECONNABORTED;
  if (SocketEmpty_) return -EAGAIN;
  const long long n = IoResult(
      msWinsock->recv(SocketHandle, static_cast<char*>(Buffer), static_cast<int>(Length), 0));
  if (n == -EAGAIN || (n > 0 && static_cast<std::size_t>(n) < Length)) SocketEmpty_ = true;
  if (n > 0 && WatchGreeting_) {
    // Until the first packet: the lines before the version line are bounded.
    const std::string fault =
        Greeting_.Feed(static_cast<const char*>(Buffer), static_cast<std::size_t>(n));
    if (!fault.empty()) {
      ProtocolFault_ = fault;
      return -ECONNABORTED;
    }
  }
  return n;
}

void TmsSftpClient::RefusePrompts(const std::string& Prompts) { RefusedPrompts_ = Prompts; }

bool TmsSftpClient::SocketUsable() const {
  return !SocketGone_ && SocketHandle != ws::INVALID_SOCKET && msWinsock != nullptr;
}

long long TmsSftpClient::IoResult(int Result) {
  if (Result >= 0) return Result;
  const int code = msWinsock->WSAGetLastError();
  if (code == ws::WSAEWOULDBLOCK) return -EAGAIN;
  ErrorCode = static_cast<std::uint16_t>(code);
  SocketError_ = code;
  return -ECONNRESET;
}

void TmsSftpClient::WaitForSession(const TmsDeadline& Deadline) {
  auto check = [&] {
    if (Canceled) throw EmsCanceledError();
    if (Deadline.Passed()) {
      OutOfTime_ = true;
      throw EmsTimedOutError();
    }
  };
  check();
  // The sleep ends at the deadline at the latest; bytes that trickle in do not
  // move it.
  const int ms = Deadline.LeftMs(kIdleWaitMs);
  if (ms > 0) plat::WaitForWork(ms);
  // The wait has just asked the system for the socket's news: a second poll in
  // the same tick would learn nothing.
  plat::ProcessMessagesAfterProgress();
  // After a wait the socket is asked again, whoever calls libssh2 next.
  SocketEmpty_ = false;
  check();
}

TmsDeadline TmsSftpClient::StepDeadline() const {
  // Inside a phase that ends as a whole (one login attempt, the polite end) its
  // deadline; otherwise each request and its reply get TimeOut of their own.
  return PhaseDeadline.IsSet() ? PhaseDeadline : TmsDeadline::After(TimeOut());
}

namespace {

// The host key types asked for one by one after the server's first key was not
// trusted. A server with several host keys shows only the first of them in the
// client's order, and libssh2's order puts ECDSA before ed25519, while OpenSSH's
// own client (whose fingerprints users copy) prefers ed25519: the trusted key may
// be another of the server's keys. Nothing secret goes out before a key is trusted,
// so asking again costs only a key exchange.
// (RSA keys sign with SHA-1 in libssh2 1.10, below the algorithm floor.)
const char* const kHostKeyTypes[] = {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                     "ecdsa-sha2-nistp521"};

// A server that has no host key of the type asked for.
struct NoSuchHostKeyType {};

}  // namespace

void TmsSftpClient::Connect() {
  Quit();
  try {
    ConnectOnce(nullptr);
    return;
  } catch (const EmsSftpHostKeyError& first) {
    // Without any trusted key there is nothing another key could match.
    if (HostKeys.empty() && KnownHosts.empty()) throw;
    std::string refused = ServerKeyType_ + " " + ServerFingerprint_;
    std::vector<std::string> seen{ServerKeyType_};
    const std::string first_fingerprint = ServerFingerprint_, first_type = ServerKeyType_;
    for (const char* type : kHostKeyTypes) {
      if (std::find(seen.begin(), seen.end(), type) != seen.end()) continue;
      seen.push_back(type);
      try {
        ConnectOnce(type);
        return;
      } catch (const NoSuchHostKeyType&) {
      } catch (const EmsSftpHostKeyError&) {
        refused += ", " + ServerKeyType_ + " " + ServerFingerprint_;
      }
    }
    // The fingerprint a person compares first stays the first key's.
    ServerFingerprint_ = first_fingerprint;
    ServerKeyType_ = first_type;
    if (refused == first_type + " " + first_fingerprint) throw;
    const std::string text = first.Message;
    throw EmsSftpHostKeyError(text.substr(0, text.rfind("): ") + 3) + refused);
  }
}

void TmsSftpClient::ConnectOnce(const char* HostKeyType) {
  // One attempt, from the connect to the SFTP start, ends within TimeOut however
  // slowly the server's bytes come.
  TmsSocketPhase phase(*this, TmsDeadline::After(TimeOut()));
  TmsClientSocket::Connect();
  // SSH sends many small packets (every SFTP read request is one) that must not
  // wait for the peer's delayed ACK behind Nagle's algorithm: that wait stalled
  // the pipelined transfers for tens of milliseconds at a time. Speed only, so a
  // refusal does not matter.
  const int on = 1;
  msWinsock->setsockopt(SocketHandle, ws::IPPROTO_TCP, ws::TCP_NODELAY,
                        reinterpret_cast<const char*>(&on), static_cast<std::int32_t>(sizeof on));
  SocketGone_ = false;
  SocketError_ = 0;
  OutOfTime_ = false;
  ProtocolFault_.clear();
  RefusedPrompts_.clear();
  Greeting_.Reset();
  WatchGreeting_ = true;
  ServerFingerprint_.clear();
  ServerKeyType_.clear();
  CurrentDir_.clear();
  // The listing stays, as the FTP client's does across logins: a job that logs in
  // again for a retry goes on through the names it chose from it.
  try {
    StartSession(HostKeyType);
    WatchGreeting_ = false;
    CheckHostKey();
    LogIn();
    Sftp_ = DriveOpen<LIBSSH2_SFTP>("SFTP start", "", [&] { return libssh2_sftp_init(Session_); });
  } catch (...) {
    WatchGreeting_ = false;
    FreeSession();
    Disconnect();
    throw;
  }
}

void TmsSftpClient::StartSession(const char* HostKeyType) {
  InitLibrary();
  Session_ = libssh2_session_init_ex(nullptr, nullptr, nullptr, this);
  if (Session_ == nullptr) throw EmsServerError("SSH session could not be created");
  libssh2_session_callback_set(Session_, LIBSSH2_CALLBACK_SEND, reinterpret_cast<void*>(&SendCallback));
  libssh2_session_callback_set(Session_, LIBSSH2_CALLBACK_RECV, reinterpret_cast<void*>(&RecvCallback));
  libssh2_session_set_blocking(Session_, 0);
  if (!ApplyAlgorithmFloor(Session_, HostKeyType)) {
    if (HostKeyType != nullptr) throw NoSuchHostKeyType();  // not a type this libssh2 knows
    throw EmsServerError("SSH session could not be set up: no algorithm of the floor is known");
  }
  const int rc = Drive([&] {
    return libssh2_session_handshake(Session_, static_cast<libssh2_socket_t>(SocketHandle));
  });
  // The server has no key of the type asked for.
  if (rc == LIBSSH2_ERROR_KEX_FAILURE && HostKeyType != nullptr) throw NoSuchHostKeyType();
  if (rc == LIBSSH2_ERROR_KEX_FAILURE || rc == LIBSSH2_ERROR_METHOD_NOT_SUPPORTED) {
    // Nothing to agree on: when it is the server that offers nothing of the
    // floor (weaker algorithms only), the refusal says so and names its offer.
    const std::string below = BelowFloor(Greeting_.Offer(), Session_);
    if (!below.empty())
      throw EmsSftpAlgorithmError(
          "SSH handshake refused: the server offers no algorithm "
          "this client accepts (" +
          below + ")");
  }
  if (rc != 0) RaiseSsh("SSH handshake", rc);
}

void TmsSftpClient::LogIn() {
  const auto user_len = static_cast<unsigned int>(UserName.size());
  // The methods the server offers for this user (this request also tells whether
  // the server lets the user in without any).
  char* methods = nullptr;
  for (;;) {
    {
      const PassScope pass(*this);
      methods = libssh2_userauth_list(Session_, UserName.c_str(), user_len);
    }
    if (methods != nullptr || libssh2_userauth_authenticated(Session_)) break;
    if (libssh2_session_last_errno(Session_) != LIBSSH2_ERROR_EAGAIN)
      RaiseSsh("SSH authentication", libssh2_session_last_errno(Session_));
    WaitForSession(StepDeadline());
  }
  if (libssh2_userauth_authenticated(Session_)) return;
  const std::string offered = methods;
  auto offers = [&](const char* m) {
    std::size_t start = 0;
    while (start <= offered.size()) {
      std::size_t end = offered.find(',', start);
      if (end == std::string::npos) end = offered.size();
      if (offered.compare(start, end - start, m) == 0) return true;
      start = end + 1;
    }
    return false;
  };

  int rc = LIBSSH2_ERROR_AUTHENTICATION_FAILED;
  if (!KeyFile.empty()) {
    if (!offers("publickey"))
      throw EmsSftpLoginError("SSH login refused: the server does not offer publickey (offers " +
                              offered + ")");
    rc = Drive([&] {
      return libssh2_userauth_publickey_fromfile_ex(Session_, UserName.c_str(), user_len, nullptr,
                                                    KeyFile.c_str(),
                                                    Password.empty() ? nullptr : Password.c_str());
    });
  } else {
    bool tried = false;
    if (offers("password")) {
      tried = true;
      rc = Drive([&] {
        return libssh2_userauth_password_ex(Session_, UserName.c_str(), user_len, Password.c_str(),
                                            static_cast<unsigned int>(Password.size()), nullptr);
      });
    }
    if (rc != 0 && offers("keyboard-interactive")) {
      tried = true;
      rc = Drive([&] {
        return libssh2_userauth_keyboard_interactive_ex(Session_, UserName.c_str(), user_len,
                                                        &AnswerPrompts);
      });
    }
    if (!tried)
      throw EmsSftpLoginError("SSH login refused: the server offers no password login (offers " +
                              offered + ")");
  }
  // Refused also should the server let the user in without the answers.
  if (!RefusedPrompts_.empty())
    throw EmsSftpLoginError(
        "SSH login refused: the server's keyboard-interactive request is not a "
        "password prompt (" +
        RefusedPrompts_ + "); the password was not sent");
  if (rc == 0) return;
  if (rc == LIBSSH2_ERROR_AUTHENTICATION_FAILED || rc == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED ||
      rc == LIBSSH2_ERROR_FILE) {
    char* text = nullptr;
    libssh2_session_last_error(Session_, &text, nullptr, 0);
    throw EmsSftpLoginError(std::string("SSH login refused for user \"") + UserName + "\": " +
                            (text != nullptr ? text : "authentication failed"));
  }
  RaiseSsh("SSH authentication", rc);
}

void TmsSftpClient::RaiseSsh(const char* What, int Code) {
  if (Canceled) throw EmsCanceledError();
  if (OutOfTime_) throw EmsTimedOutError();
  // A bound of the greeting broken: the connection was ended here.
  if (!ProtocolFault_.empty())
    throw EmsSftpSessionError(std::string(What) + " failed: " + ProtocolFault_);
  char* text = nullptr;
  if (Session_ != nullptr) libssh2_session_last_error(Session_, &text, nullptr, 0);
  std::string message = std::string(What) + " failed: " +
                        (text != nullptr && *text != '\0' ? text : "error") + " (" +
                        std::to_string(Code) + ")";
  // The connection itself failed (a reset, an unreachable peer): the socket's
  // error, as for every other connection of the system.
  if (SocketError_ != 0)
    throw EWinsockError(message + "; " +
                        TmsWinsock::ErrorText(static_cast<std::uint16_t>(SocketError_)));
  switch (Code) {
    // The two sides found nothing to agree on, or the server's key or signature
    // is unusable: the same next time.
    case LIBSSH2_ERROR_KEX_FAILURE:
    case LIBSSH2_ERROR_METHOD_NOT_SUPPORTED:
    case LIBSSH2_ERROR_HOSTKEY_INIT:
    case LIBSSH2_ERROR_HOSTKEY_SIGN:
    case LIBSSH2_ERROR_METHOD_NONE:
    case LIBSSH2_ERROR_ALLOC:
    case LIBSSH2_ERROR_INVAL:
      throw EmsServerError(message);
    default:
      // The server closed the connection or the session broke off in the middle;
      // either way it cannot carry another request.
      throw EmsSftpSessionError(message);
  }
}

void TmsSftpClient::Quit() {
  if (Session_ != nullptr && !Canceled && !OutOfTime_ && SocketHandle != ws::INVALID_SOCKET) {
    // A polite end: the server closes the SFTP channel and the session, within
    // TimeOut as a whole. A server that does not answer in time is simply dropped.
    try {
      TmsSocketPhase phase(*this, TmsDeadline::After(TimeOut()));
      if (Sftp_ != nullptr) {
        Drive([&] { return libssh2_sftp_shutdown(Sftp_); });
        Sftp_ = nullptr;
      }
      Drive([&] {
        return libssh2_session_disconnect_ex(Session_, SSH_DISCONNECT_BY_APPLICATION, "bye", "");
      });
    } catch (const Exception&) {
      // The session goes anyway.
    }
  }
  FreeSession();
  if (SocketHandle != ws::INVALID_SOCKET) Disconnect();
}

void TmsSftpClient::Abandon() {
  FreeSession();
  if (SocketHandle != ws::INVALID_SOCKET) Disconnect();
}

bool TmsSftpClient::SessionUsable() const { return Sftp_ != nullptr && SocketUsable(); }

void TmsSftpClient::FreeSession() {
  // From here the callbacks refuse every byte, so freeing sends and waits for
  // nothing.
  SocketGone_ = true;
  // Its channel goes with the session below.
  Digest_.reset();
  if (Sftp_ != nullptr) {
    // Frees the SFTP state; its channel close cannot be sent and is not waited for.
    for (int i = 0; i < 4 && libssh2_sftp_shutdown(Sftp_) == LIBSSH2_ERROR_EAGAIN; ++i) {
    }
    Sftp_ = nullptr;
  }
  if (Session_ != nullptr) {
    for (int i = 0; i < 4 && libssh2_session_free(Session_) == LIBSSH2_ERROR_EAGAIN; ++i) {
    }
    Session_ = nullptr;
  }
}
