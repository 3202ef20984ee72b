// The project's own Winsock 1.1 for POSIX systems: the functions that the binding
// (src/net/Mswsock) looks up by name, over BSD sockets. The module registry
// holds these exports under the name "wsock32.dll" from the start (modules.cpp).
#pragma once
#include "platform/modules.h"

namespace plat::posix {

// The module's export table (built once, lives for the whole process).
const plat::ModuleExports& Wsock32Exports();
// The same Winsock under "ws2_32.dll": the calls above, whose socket also makes
// IPv6 sockets and whose address calls take IPv6 records too, plus getaddrinfo and
// freeaddrinfo. Both modules share one state (sockets, start-up count, errors).
const plat::ModuleExports& Ws2_32Exports();

}  // namespace plat::posix
