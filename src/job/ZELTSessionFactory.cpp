// The job's session factory: the keys that choose the protocol read once, and the
// session of that protocol made and wired for the job. FTP's side is here; SFTP's
// in ZELTSessionFactorySftp.cpp.
#include "job/ZELTSessionFactory.h"

#include <cstdint>
#include <memory>
#include <string>

#include "ftp/msFTP.h"
#include "job/ZELTSessionFactoryParts.h"
#include "job/ZELTunit.h"
#include "net/Mssocket.h"
#include "net/msRemoteSession.h"
#include "net/msTlsErrors.h"
#include "platform/exceptions.h"
#include "platform/tls_policy.h"

namespace {

// The host as it stands before ":port": an IPv6 address in brackets.
std::string HostBeforePort(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

class TFtpJobSession : public TZELTJobSession {
 public:
  TFtpJobSession(int Secure, TComponent* Owner, const TZELTSessionHooks& Hooks)
      : client_(new TmsFTPClient(Owner)), secure_(Secure) {
    client_->Name = "msFTPClient1";
    StoredFtpSettings(*client_);
    Wire(Hooks);
  }
  TmsRemoteSession& Session() override { return *client_; }
  void Drop() override { client_->Disconnect(); }
  void SetUp(const TZELTConfig& Config, const std::string&) override {
    SetUpFtpClient(*client_, Config, secure_);
  }
  std::string SecureFailureLine(std::exception_ptr Error) const override {
    try {
      std::rethrow_exception(Error);
    } catch (const EmsTlsError& e) {
      switch (e.Failure) {
        case tfUnavailable: return "Connessione sicura (TLS) non disponibile su questo sistema";
        case tfRefused: return "Il server ha rifiutato la connessione sicura (TLS)";
        case tfCertificate: return "Certificato del server non valido o diverso da quello indicato";
        default: return "Negoziazione della connessione sicura (TLS) non riuscita";
      }
    } catch (...) {
      return std::string();
    }
  }

 private:
  TmsFTPClient* const client_;  // owned by the owner (component)
  const int secure_;

  void Wire(const TZELTSessionHooks& h) {
    TmsFTPClient* const c = client_;
    if (h.progress) {
      client_->OnDataTransferProgress = [progress = h.progress](void* Sender,
                                                                std::int32_t ByteCount) {
        // Past 2 GiB the event's count stops; the socket knows the position.
        progress(ProgressBytes(Sender, ByteCount));
      };
    }
    if (h.data_connection_ended) {
      client_->OnDataConnection = [c, ended = h.data_connection_ended](
                                      void*, const std::string& Address, std::uint16_t Port,
                                      std::int64_t ByteCount) {
        ended(Address, Port, c->PassiveMode, ByteCount);
      };
    }
    // The trace's hooks: without them the client does no extra work.
    if (h.line_sent) {
      client_->OnLineSent = [sent = h.line_sent](void*, const std::string& Line) {
        sent(TraceableCommandLine(Line));
      };
    }
    if (h.line_received) {
      client_->OnLineReceived = [received = h.line_received](void*, const std::string& Line) {
        received(Line);
      };
    }
    if (h.note) {
      // The socket fires OnConnected twice for one connection (its notification,
      // then the end of Connect): the address is noted once per connection.
      auto noted = std::make_shared<bool>(false);
      client_->OnConnecting = [c, noted, note = h.note](void*) {
        *noted = false;
        // The ports are kept as signed 16-bit numbers; the wire knows them unsigned.
        const bool proxy = !c->Proxy().empty();
        const std::uint16_t port = static_cast<std::uint16_t>(proxy ? c->ProxyPort : c->Port);
        note("connecting to " + (proxy ? "proxy " + c->Proxy() : HostBeforePort(c->Host())) + ":" +
             std::to_string(port));
      };
      client_->OnConnected = [c, noted, note = h.note](void*) {
        if (*noted) return;
        *noted = true;
        note("connected to " + c->RemoteInet.HostText() + ":" + std::to_string(c->RemotePort));
      };
    }
  }
};

}  // namespace

void StoredFtpSettings(TmsFTPClient& client) {
  client.SetTimeOut(30);
  client.Port = 21;
  client.PassiveMode = false;
  client.SetServerType(stAuto);
  client.TransferType = ttBinary;
  client.ProxyPort = 0;
  client.ProxyType = fpUserNoLogon;
}

void SetUpFtpClient(TmsFTPClient& client, const TZELTConfig& config, int secure) {
  // Implicit TLS has its own port when Server names none.
  client.DefaultPort = secure == 2 ? 990 : 21;
  // A bare IPv6 address would reach another host through its first colon.
  const std::string bare = BareIPv6Problem(config.Server);
  if (!bare.empty()) throw EArgumentError(bare);
  // Host holds at most 255 characters.
  client.SetHost(config.Server.substr(0, 255));
  client.UserName = config.User;
  client.Password = config.Pwd;
  // Key TimeOut bounds every wait: connect, replies, data connections, TLS.
  client.SetTimeOut(config.TimeOut);
  client.PassiveMode = config.Passive;
  client.Epsv = config.Epsv;
  client.Secure = secure;
  client.Certificate = config.Certificate;
  client.Mlsd = config.Mlsd;
  client.Utf8 = config.Utf8;
  // KeepTime sets the server's times of uploads only where "FEAT" lists "MFMT";
  // Verify asks for the digests that "FEAT" lists.
  client.AskFeatures = (config.KeepTime && JobUploads()) || config.Verify;
  // Parallel: no round trip that is not needed ("TYPE" only when it changes, a
  // "SIZE" sent with the next transfer's announcement).
  client.TypeWhenChanged = ParallelAsked(config);
  client.PipelinePassive = client.TypeWhenChanged;
}

TZELTSessionKeys ReadSessionKeys(const TZELTConfig& Config) {
  TZELTSessionKeys keys;
  if (!ParseProtocol(Config.Protocol, keys.sftp)) {
    keys.problem =
        "Valore non valido per Protocol: \"" + Config.Protocol + "\" (ammessi: vuoto, FTP, SFTP)";
    keys.trace_mode = "protocol " + Config.Protocol;
    return keys;
  }
  keys.known = true;
  if (keys.sftp) {
    // SFTP names are UTF-8 (OpenSSH's server and every client take them so).
    keys.report_name = "SFTP";
    keys.trace_mode = "SFTP";
    keys.utf8_names = true;
    // Secure and Certificate are FTP's: SFTP has its own trust (HostKey, KnownHosts).
    return keys;
  }
  // FTP's data connections are passive or active.
  keys.trace_mode = Config.Passive ? "passive" : "active";
  if (!ParseSecureMode(Config.Secure, keys.secure)) {
    keys.problem =
        "Valore non valido per Secure: \"" + Config.Secure + "\" (ammessi: vuoto, 0, 1, 2)";
    return keys;
  }
  keys.report_name = keys.secure == 0   ? "FTP"
                     : keys.secure == 1 ? "FTPS explicit"
                                        : "FTPS implicit";
  if (!Config.Certificate.empty() && plat::NormalizeFingerprint(Config.Certificate).empty())
    keys.problem = "Valore non valido per Certificate: impronta SHA-256 attesa";
  return keys;
}

std::unique_ptr<TZELTJobSession> MakeJobSession(const TZELTSessionKeys& Keys, TComponent* Owner,
                                                const TZELTSessionHooks& Hooks) {
  if (Keys.sftp) return MakeSftpJobSession(Owner, Hooks);
  return std::make_unique<TFtpJobSession>(Keys.secure, Owner, Hooks);
}
