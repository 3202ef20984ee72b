// POSIX Winsock: errno values as Winsock error codes.
#include "platform/posix/wsock32_internal.h"

#include <cerrno>

namespace plat::posix::wsock {

int FromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    // A non-blocking connect under way: Winsock answers "would block".
    case EINPROGRESS: return ws::WSAEWOULDBLOCK;
    case EALREADY: return ws::WSAEALREADY;
    case EINTR: return ws::WSAEINTR;
    case EBADF: return ws::WSAENOTSOCK;
    case EACCES: case EPERM: return ws::WSAEACCES;
    case EFAULT: return ws::WSAEFAULT;
    case EINVAL: return ws::WSAEINVAL;
    case EMFILE: case ENFILE: return ws::WSAEMFILE;
    case ENOTSOCK: return ws::WSAENOTSOCK;
    case EDESTADDRREQ: return ws::WSAEDESTADDRREQ;
    case EMSGSIZE: return ws::WSAEMSGSIZE;
    case EPROTOTYPE: return ws::WSAEPROTOTYPE;
    case ENOPROTOOPT: return ws::WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return ws::WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return ws::WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return ws::WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return ws::WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return ws::WSAEAFNOSUPPORT;
    case EADDRINUSE: return ws::WSAEADDRINUSE;
    case EADDRNOTAVAIL: return ws::WSAEADDRNOTAVAIL;
    case ENETDOWN: return ws::WSAENETDOWN;
    case ENETUNREACH: return ws::WSAENETUNREACH;
    case ENETRESET: return ws::WSAENETRESET;
    case ECONNABORTED: return ws::WSAECONNABORTED;
    case ECONNRESET: return ws::WSAECONNRESET;
    // Sending on a connection the peer has closed or reset. This layer never shuts
    // a socket down itself, so Winsock's answer here is the reset, not "shutdown".
    case EPIPE: return ws::WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return ws::WSAENOBUFS;
    case EISCONN: return ws::WSAEISCONN;
    case ENOTCONN: return ws::WSAENOTCONN;
    case ESHUTDOWN: return ws::WSAESHUTDOWN;
    case ETOOMANYREFS: return ws::WSAETOOMANYREFS;
    case ETIMEDOUT: return ws::WSAETIMEDOUT;
    case ECONNREFUSED: return ws::WSAECONNREFUSED;
    case ELOOP: return ws::WSAELOOP;
    case ENAMETOOLONG: return ws::WSAENAMETOOLONG;
    case EHOSTDOWN: return ws::WSAEHOSTDOWN;
    case EHOSTUNREACH: return ws::WSAEHOSTUNREACH;
    case ENOTEMPTY: return ws::WSAENOTEMPTY;
    case EUSERS: return ws::WSAEUSERS;
    case EDQUOT: return ws::WSAEDQUOT;
    case ESTALE: return ws::WSAESTALE;
    case EREMOTE: return ws::WSAEREMOTE;
    default: return ws::WSAEINVAL;
  }
}

}  // namespace plat::posix::wsock
