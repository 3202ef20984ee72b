#include "job/ZELTCause.h"

#include <cctype>
#include <cstdlib>
#include <new>

#include "net/Mswsock.h"
#include "net/msTlsErrors.h"
#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/winsock_types.h"

namespace {

// What a Winsock code means to someone who set up the job; the code's own text
// for the rest.
std::string WinsockCause(const std::string& message) {
  switch (WinsockCodeOf(message)) {
    case ws::WSAECONNREFUSED: return "connection refused";
    case ws::WSAHOST_NOT_FOUND:
    case ws::WSANO_DATA: return "no such host";
    case ws::WSATRY_AGAIN: return "the host name could not be looked up now (no answer from the name server)";
    case ws::WSAECONNRESET: return "connection reset";
    case ws::WSAECONNABORTED: return "connection aborted";
    case ws::WSAETIMEDOUT: return "connection timed out";
    case ws::WSAENETUNREACH:
    case ws::WSAENETDOWN: return "network unreachable";
    case ws::WSAEHOSTUNREACH:
    case ws::WSAEHOSTDOWN: return "host unreachable";
    default: return message;
  }
}

// The TLS layer's text for a person (for a certificate that is not the pinned one
// it names the server's fingerprint, ready to paste); a refusal adds the server's
// own reply.
std::string TlsCause(const EmsTlsError& e) {
  if (e.Cause.empty()) return e.Message;
  if (e.Failure == tfRefused) {
    const std::size_t colon = e.Message.find(": ");
    const std::string reply = colon == std::string::npos ? std::string() : e.Message.substr(colon + 2);
    if (!reply.empty() && e.Cause.find(reply) == std::string::npos) return e.Cause + ": " + reply;
  }
  return e.Cause;
}

}  // namespace

int WinsockCodeOf(const std::string& message) {
  if (message.size() < 3 || message[0] != '[') return 0;
  const std::size_t end = message.find(']');
  if (end == std::string::npos || end == 1) return 0;
  // Winsock codes have five digits; anything longer is no code of theirs.
  if (end > 6) return 0;
  for (std::size_t i = 1; i < end; ++i)
    if (!std::isdigit(static_cast<unsigned char>(message[i]))) return 0;
  return std::atoi(message.substr(1, end - 1).c_str());
}

std::string FailureCause(std::exception_ptr error) {
  if (!error) return std::string();
  try {
    std::rethrow_exception(error);
  } catch (const EWinsockError& e) {
    return WinsockCause(e.Message);
  } catch (const EmsTimedOutError&) {
    return "timed out: no answer within the time-out";
  } catch (const EmsCanceledError&) {
    return "canceled";
  } catch (const EmsTlsError& e) {
    return TlsCause(e);
  } catch (const EmsTlsReuseRefused& e) {
    return e.Cause;
  } catch (const EmsServerError& e) {
    // A reply that never came: the server closed the line first.
    if (e.Message.empty()) return "the server closed the connection";
    return e.Message;
  } catch (const Exception& e) {
    // The server's reply line, the dial-up error, the local file's error: each
    // says itself what went wrong.
    return e.Message;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}
