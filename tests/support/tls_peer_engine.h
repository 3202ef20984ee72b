// The server side of TLS for the scripted FTP peer: sessions of tls_peer_engine.py
// (Python's ssl module, started once per test program as a Linux process, under
// Wine too) driven as a byte transform. The peer keeps its sockets and hands over
// what the client sent; it gets back the records to send and the plain text that
// arrived, so that it can still trickle, cut or replace any byte on the wire.
#pragma once
#include <cstdint>
#include <string>

namespace qftest {

class TlsPeerEngine {
 public:
  enum class State { kHandshake, kOpen, kPeerClosed, kError };
  struct Result {
    State state = State::kError;
    std::string to_peer;  // records for the client
    std::string plain;    // plain text the client sent
    std::string error;
    bool resumed = false;  // the handshake resumed an earlier session
  };

  TlsPeerEngine();  // one channel to the shared helper process
  ~TlsPeerEngine();
  TlsPeerEngine(const TlsPeerEngine&) = delete;
  TlsPeerEngine& operator=(const TlsPeerEngine&) = delete;

  bool ok() const { return sock_ >= 0; }
  const std::string& error() const { return error_; }

  // A server session with the certificate and key (Linux paths); `options` as
  // the helper reads them ("max=1.2"). 0 when it cannot be made.
  std::uint32_t New(const std::string& cert_file, const std::string& key_file,
                    const std::string& options);
  // Feeds the client's records, sends `plain_out`, then close_notify when `close`.
  Result Step(std::uint32_t id, const std::string& from_client, const std::string& plain_out,
              bool close);
  void Free(std::uint32_t id);

 private:
  bool Call(char op, std::uint32_t id, const std::string& payload, Result& out);

  long long sock_ = -1;
  std::uint32_t next_id_ = 1;
  std::string error_;
};

}  // namespace qftest
