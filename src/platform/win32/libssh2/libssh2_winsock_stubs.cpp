// The Winsock functions libssh2 names, defined inside the DLL so that the DLL
// never imports ws2_32.dll (Winsock is bound by name at run time, like every
// other socket call of the library).
//
// The SFTP client hands libssh2 a non-blocking session whose bytes move through
// its send/recv callbacks (the library's own Winsock binding), so libssh2's own
// recv, send and its select for blocking waits are never called. The cross
// build of libssh2 (tools/build-win32-deps.sh) renames every Winsock name it
// refers to, recv@16 to qf_libssh2_recv@16 and so on; they are defined here.
//
// One of them is called: at the handshake libssh2 asks whether the socket is
// blocking (getsockopt), and would switch it to non-blocking and back again at
// the end (ioctlsocket FIONBIO). The socket belongs to the component and is
// already non-blocking (asynchronous selection); libssh2 takes a failing
// getsockopt for "non-blocking already" and then leaves the socket's mode alone,
// which is the behaviour wanted. Every function here therefore fails with
// WSAEOPNOTSUPP: a future libssh2 that reached one of them would fail loudly
// instead of touching the component's socket.
#include <winsock2.h>

extern "C" {

int WSAAPI qf_libssh2_WSAGetLastError() { return WSAEOPNOTSUPP; }

int WSAAPI qf_libssh2_WSAFDIsSet(SOCKET, fd_set*) { return 0; }

int WSAAPI qf_libssh2_getsockopt(SOCKET, int, int, char*, int*) { return SOCKET_ERROR; }

int WSAAPI qf_libssh2_ioctlsocket(SOCKET, long, u_long*) { return SOCKET_ERROR; }

int WSAAPI qf_libssh2_recv(SOCKET, char*, int, int) { return SOCKET_ERROR; }

int WSAAPI qf_libssh2_send(SOCKET, const char*, int, int) { return SOCKET_ERROR; }

int WSAAPI qf_libssh2_select(int, fd_set*, fd_set*, fd_set*, const timeval*) {
  return SOCKET_ERROR;
}

}  // extern "C"
