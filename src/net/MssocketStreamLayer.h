// The byte stream under a TmsSocket's loops: what their recv and send go through.
// Plain TCP by default; StartTls puts a TLS session in its place (MssocketTls.cpp).
// The loops (MssocketStream.cpp), their time-outs, cancelation and message pumping
// are the same over both: a layer only moves bytes and says where the data ends.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/tls.h"

class TmsSocket;

class TmsStreamLayer {
 public:
  virtual ~TmsStreamLayer() = default;
  // One receive: bytes (as many as fit), 0 at the end of the data, -1 with the
  // system's error code set when nothing can be had now (would-block). Raises for
  // an end that is no end of the data (a TLS cut) or bytes that are broken.
  virtual std::int32_t Recv(char* Buffer, std::int32_t Count) = 0;
  // All Count bytes into the connection, through the socket's send loop.
  virtual void Send(const char* Data, std::int32_t Count) = 0;
  // Whether a Recv would hand out bytes without asking the system.
  virtual bool Pending() const { return false; }
  // The end of what we send (TLS: our close_notify, waiting as Send does). From
  // then on the peer's end of the connection is the end of its data, whatever it
  // looks like: nothing of ours can be lost in what it no longer sends.
  virtual void EndSending() {}
  // Disconnect's end: one try without waiting (nothing after a failure may wait).
  virtual void TryEnd() {}
  // Whether the end of the peer's data came authenticated (TLS: its close_notify),
  // so that how the connection itself ends afterwards tells nothing about the data.
  virtual bool EndConfirmed() const { return false; }
  // The TLS session under the stream, if any.
  virtual plat::TlsClient* Tls() const { return nullptr; }
};

// Plain TCP.
std::unique_ptr<TmsStreamLayer> MakePlainLayer(TmsSocket& Socket);
// A TLS session whose handshake is done; `Leftover`: records that came behind it.
std::unique_ptr<TmsStreamLayer> MakeTlsLayer(TmsSocket& Socket,
                                             std::unique_ptr<plat::TlsClient> Client,
                                             std::string Leftover);
