// libssh2's public headers, for the SFTP client: include this instead of
// <libssh2.h> and <libssh2_sftp.h>.
//
// On Windows <libssh2.h> reads <winsock2.h>, and through it <windows.h>, for one
// type (SOCKET). Their macros -- INVALID_SOCKET, WSAEWOULDBLOCK, FD_READ,
// LoadLibrary and hundreds more -- would rename the project's own Winsock names
// (ws::, platform/winsock_types.h) and platform functions in every file that
// talks to libssh2. The type is declared here as the system declares it, and the
// system's Winsock headers are marked as read, so the SFTP files never see them
// (the sockets' calls go through the run-time binding anyway).
#pragma once
#if defined(_WIN32)
#include <basetsd.h>
typedef UINT_PTR SOCKET;
#define _WINSOCK2API_
#define _WINSOCKAPI_
#endif
#include <libssh2.h>
#include <libssh2_sftp.h>
