/* The least a program can do per file of a job: the same FTP commands, data
 * connections and file calls as the host program's download ("DL") and upload
 * ("UL") of many small files, with plain blocking sockets and C file calls, nothing
 * else (no window, no message pump, no timers, no log pane). Built twice by
 * bench/per_file_cost.sh --floor, natively and with mingw-w64 for Wine, so that the
 * difference between the two is what Wine itself costs for those calls.
 *
 *   wine_floor DL|UL HOST PORT USER PASSWORD REMOTE_DIR LOCAL_DIR LOG COUNT
 *
 * Logs in, changes to REMOTE_DIR and moves COUNT files named
 * f00000.dat ... (DL: from the server into LOCAL_DIR, each through a temporary file
 * renamed into place; UL: from LOCAL_DIR to the server, each followed by "SIZE").
 * Per file, as the job: "SIZE" (DL), "TYPE I", "PORT" with a listener of its own,
 * "RETR"/"STOR", accept, the data, the final reply, a line appended to LOG (opened
 * and closed each time). Exits 0 when every file moved whole. */
#ifdef _WIN32
#include <winsock2.h>

#include <windows.h>
typedef int socklen_t;
#define CLOSESOCK closesocket
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int SOCKET;
#define CLOSESOCK close
#define INVALID_SOCKET (-1)
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SOCKET ctrl;
static char inbuf[8192];
static size_t inlen;

static void fail(const char* what) {
  fprintf(stderr, "wine_floor: %s\n", what);
  exit(1);
}

static void send_all(SOCKET s, const char* p, size_t n) {
  while (n > 0) {
    int r = send(s, p, (int)n, 0);
    if (r <= 0) fail("send");
    p += r;
    n -= (size_t)r;
  }
}

/* One reply (multi-line replies end at "ddd "); returns its code. */
static int reply(void) {
  for (;;) {
    char* lf;
    while ((lf = memchr(inbuf, '\n', inlen)) != NULL) {
      size_t len = (size_t)(lf - inbuf) + 1;
      int last = len >= 4 && inbuf[3] == ' ';
      int code = atoi(inbuf);
      memmove(inbuf, inbuf + len, inlen - len);
      inlen -= len;
      if (last) return code;
    }
    int r = recv(ctrl, inbuf + inlen, (int)(sizeof inbuf - inlen), 0);
    if (r <= 0) fail("control connection closed");
    inlen += (size_t)r;
  }
}

static int command(const char* text) {
  char line[512];
  snprintf(line, sizeof line, "%s\r\n", text);
  send_all(ctrl, line, strlen(line));
  return reply();
}

/* A listener on the control connection's own address, announced with PORT. */
static SOCKET port_listener(void) {
  struct sockaddr_in a;
  socklen_t n = sizeof a;
  char text[64];
  SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
  if (l == INVALID_SOCKET) fail("socket");
  getsockname(ctrl, (struct sockaddr*)&a, &n);
  a.sin_port = 0;
  if (bind(l, (struct sockaddr*)&a, sizeof a) != 0 || listen(l, 1) != 0) fail("listen");
  n = sizeof a;
  getsockname(l, (struct sockaddr*)&a, &n);
  unsigned char *ip = (unsigned char*)&a.sin_addr, *pt = (unsigned char*)&a.sin_port;
  snprintf(text, sizeof text, "PORT %u,%u,%u,%u,%u,%u", ip[0], ip[1], ip[2], ip[3], pt[0], pt[1]);
  if (command(text) != 200) fail("PORT");
  return l;
}

static void log_line(const char* log, const char* text) {
  FILE* f = fopen(log, "ab");
  if (!f) fail("log");
  fprintf(f, "%s\r\n", text);
  fclose(f);
}

int main(int argc, char** argv) {
  if (argc != 10)
    fail("usage: wine_floor DL|UL HOST PORT USER PASSWORD REMOTE_DIR LOCAL_DIR LOG COUNT");
  const int up = strcmp(argv[1], "UL") == 0;
  const char *remote = argv[6], *local = argv[7], *log = argv[8];
  const int count = atoi(argv[9]);
  static char data[65536];
#ifdef _WIN32
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) fail("WSAStartup");
#endif
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(argv[3]));
  a.sin_addr.s_addr = inet_addr(argv[2]);
  ctrl = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(ctrl, (struct sockaddr*)&a, sizeof a) != 0) fail("connect");
  if (reply() != 220) fail("greeting");
  char text[1024], path[1024], temp[1024];
  snprintf(text, sizeof text, "USER %s", argv[4]);
  if (command(text) != 230) {
    snprintf(text, sizeof text, "PASS %s", argv[5]);
    if (command(text) != 230) fail("login");
  }
  snprintf(text, sizeof text, "CWD %s", remote);
  if (command(text) != 250) fail("CWD");
  for (int i = 0; i < count; ++i) {
    char name[32];
    snprintf(name, sizeof name, "f%05d.dat", i);
    snprintf(path, sizeof path, "%s/%s", local, name);
    if (!up) {
      snprintf(text, sizeof text, "SIZE %s", name);
      if (command(text) != 213) fail("SIZE");
    }
    if (command("TYPE I") != 200) fail("TYPE");
    SOCKET l = port_listener();
    snprintf(text, sizeof text, "%s %s\r\n", up ? "STOR" : "RETR", name);
    send_all(ctrl, text, strlen(text));
    SOCKET d = accept(l, NULL, NULL);
    if (d == INVALID_SOCKET) fail("accept");
    CLOSESOCK(l);
    if (reply() != 150) fail("150");
    if (up) {
      FILE* f = fopen(path, "rb");
      if (!f) fail("open local file");
      size_t n;
      while ((n = fread(data, 1, sizeof data, f)) > 0) send_all(d, data, n);
      fclose(f);
      shutdown(d, 1);
      while (recv(d, data, sizeof data, 0) > 0) {
      }
    } else {
      snprintf(temp, sizeof temp, "%s/.%s.part", local, name);
      FILE* f = fopen(temp, "wb");
      if (!f) fail("create local file");
      int r;
      while ((r = recv(d, data, sizeof data, 0)) > 0) fwrite(data, 1, (size_t)r, f);
      if (r < 0) fail("recv");
      fclose(f);
      remove(path);
      if (rename(temp, path) != 0) fail("rename");
    }
    CLOSESOCK(d);
    if (reply() != 226) fail("226");
    if (up) {
      snprintf(text, sizeof text, "SIZE %s", name);
      if (command(text) != 213) fail("SIZE after STOR");
    }
    snprintf(text, sizeof text, "floor %s - %s", up ? "Trasmissione" : "Ricezione", name);
    log_line(log, text);
  }
  command("QUIT");
  CLOSESOCK(ctrl);
  return 0;
}
