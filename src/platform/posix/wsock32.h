// The project's own Winsock 1.1 for POSIX systems: the functions that the binding
// (src/net/Mswsock) looks up by name, over BSD sockets. The module registry
// holds these exports under the name "wsock32.dll" from the start (modules.cpp).
#pragma once
#include "platform/modules.h"

namespace plat::posix {

// The module's export table (built once, lives for the whole process).
const plat::ModuleExports& Wsock32Exports();

}  // namespace plat::posix
