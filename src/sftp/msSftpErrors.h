// The SFTP client's errors. All of them are EmsServerError, as the FTP client's
// refusals are, so a caller that handles a server's refusal handles these too; the
// kinds below let it tell an untrusted host and a refused login from the rest.
#pragma once
#include <cstdint>
#include <string>

#include "net/msutils.h"

// The server's host key is not among the trusted ones; nothing was sent after the
// key exchange. The text names the server's fingerprint.
class EmsSftpHostKeyError : public EmsServerError {
 public:
  using EmsServerError::EmsServerError;
  const char* ClassName() const override { return "EmsSftpHostKeyError"; }
};

// The server refused the login (password, keyboard-interactive or key).
class EmsSftpLoginError : public EmsServerError {
 public:
  using EmsServerError::EmsServerError;
  const char* ClassName() const override { return "EmsSftpLoginError"; }
};

// An SFTP request answered with a status other than OK; Status is its code
// (2: no such file, 3: permission denied, 4: failure...).
class EmsSftpStatusError : public EmsServerError {
 public:
  EmsSftpStatusError(std::string message, std::uint32_t status)
      : EmsServerError(std::move(message)), Status(status) {}
  const char* ClassName() const override { return "EmsSftpStatusError"; }
  std::uint32_t Status;
};

// The name of an SFTP status code ("no such file"); "status N" for others.
std::string SftpStatusText(std::uint32_t Status);
