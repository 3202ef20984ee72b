// The TLS sessions that the data connections of one login resume. Servers that
// require session reuse accept a data connection only when it resumes the control
// connection's session; with TLS 1.3 that means one of the tickets the server
// sent on the control connection (or on an earlier data connection, whose session
// descends from it), and servers that keep their tickets server-side take each
// ticket once only. So every ticket is kept until one data connection has offered
// it, the newest first; when none is left unused, the last one offered goes again
// (TLS 1.2 sessions and tickets that servers accept more than once).
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "net/Mssocket.h"

class TmsDataTlsSessions {
 public:
  // A new login: nothing of the last one is offered.
  void Forget();
  // Keeps the sessions that arrived on `Connection` (the control connection or a
  // data connection) since the last call.
  void Collect(TmsSocket& Connection);
  // The session for the next data connection: an unused one, else the last one
  // offered, else `Control`'s own (null when it has none).
  std::shared_ptr<plat::TlsSession> Next(TmsSocket& Control);

 private:
  // More than a job's data connections would ever use between two tickets; the
  // oldest go first (a server that sends tickets on every connection adds more
  // than it takes).
  static constexpr std::size_t kKept = 64;
  std::vector<std::shared_ptr<plat::TlsSession>> unused_;  // oldest first
  std::shared_ptr<plat::TlsSession> last_;
};
