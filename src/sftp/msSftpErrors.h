// The SFTP client's errors. All of them are EmsServerError, as the FTP client's
// refusals are, so a caller that handles a server's refusal handles these too; the
// kinds below let it tell an untrusted host and a refused login from the rest.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "net/msutils.h"

// The server's host key is not among the trusted ones; nothing was sent after the
// key exchange. The text names the server's fingerprint.
class EmsSftpHostKeyError : public EmsServerError {
 public:
  using EmsServerError::EmsServerError;
  const char* ClassName() const override { return "EmsSftpHostKeyError"; }
};

// The SSH session broke off: the connection was cut or closed, or the session
// failed in a way that leaves it unusable. The line is lost: a new connection and
// login first, as after a reset of an FTP control connection.
class EmsSftpSessionError : public EmsServerError {
 public:
  explicit EmsSftpSessionError(std::string message) : EmsServerError(std::move(message)) {
    Retry = rkLineLost;
  }
  const char* ClassName() const override { return "EmsSftpSessionError"; }
};

// A transfer whose bytes do not come to the size the server gives for the file
// (asked again after the transfer): bytes were lost although every request was
// answered. Worth another try, as a short FTP transfer is.
class EmsSftpSizeError : public EmsServerError {
 public:
  explicit EmsSftpSizeError(std::string message) : EmsServerError(std::move(message)) {
    Retry = rkTransient;
  }
  const char* ClassName() const override { return "EmsSftpSizeError"; }
};

// The server refused the login (password, keyboard-interactive or key).
class EmsSftpLoginError : public EmsServerError {
 public:
  using EmsServerError::EmsServerError;
  const char* ClassName() const override { return "EmsSftpLoginError"; }
};

// The server offers only algorithms below the floor (msSftpAlgorithms.h): the
// same next time, whatever the password.
class EmsSftpAlgorithmError : public EmsServerError {
 public:
  using EmsServerError::EmsServerError;
  const char* ClassName() const override { return "EmsSftpAlgorithmError"; }
};

// The file being fetched changed on the server meanwhile (its size or time is not
// what it was when the transfer began): the bytes are no one state of the file.
// Worth another try, which fetches the new file whole.
class EmsSftpChangedError : public EmsServerError {
 public:
  explicit EmsSftpChangedError(std::string message) : EmsServerError(std::move(message)) {
    Retry = rkTransient;
  }
  const char* ClassName() const override { return "EmsSftpChangedError"; }
};

// A rename the server reported done whose new name does not hold the file (no
// such name, or not the size that was sent).
class EmsSftpRenameError : public EmsServerError {
 public:
  using EmsServerError::EmsServerError;
  const char* ClassName() const override { return "EmsSftpRenameError"; }
};

// "no connection" (6) and "connection lost" (7): the server's side of the
// session is gone, not the request refused.
inline bool SftpStatusMeansLineLost(std::uint32_t Status) { return Status == 6 || Status == 7; }

// An SFTP request answered with a status other than OK; Status is its code
// (2: no such file, 3: permission denied, 4: failure...). A refusal for good,
// except the statuses that say the server lost its own connection (6, 7).
class EmsSftpStatusError : public EmsServerError {
 public:
  EmsSftpStatusError(std::string message, std::uint32_t status)
      : EmsServerError(std::move(message)), Status(status) {
    if (SftpStatusMeansLineLost(status)) Retry = rkLineLost;
  }
  const char* ClassName() const override { return "EmsSftpStatusError"; }
  std::uint32_t Status;
};

// The name of an SFTP status code ("no such file"); "status N" for others.
std::string SftpStatusText(std::uint32_t Status);
