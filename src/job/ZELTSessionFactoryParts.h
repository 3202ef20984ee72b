// The session factory's parts, one per protocol (ZELTSessionFactory*.cpp); only
// the factory's own files use them.
#pragma once
#include <memory>

#include "job/ZELTSessionFactory.h"

class TmsFTPClient;

// SFTP (ZELTSessionFactorySftp.cpp).
std::unique_ptr<TZELTJobSession> MakeSftpJobSession(TComponent* Owner,
                                                    const TZELTSessionHooks& Hooks);

// The FTP client's stored settings, as the form's component always had them.
void StoredFtpSettings(TmsFTPClient& client);
// The FTP client's settings for a login attempt, from the job's keys; `secure` is
// key Secure's mode (ParseSecureMode).
void SetUpFtpClient(TmsFTPClient& client, const TZELTConfig& config, int secure);
