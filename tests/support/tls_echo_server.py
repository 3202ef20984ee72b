#!/usr/bin/python3
"""Loopback TLS server for the TLS engine tests.

    tls_echo_server.py <cert folder> <folder> <name>...

Serves each certificate <name>.pem/<name>.key of the cert folder (as
tls_test_certs.sh makes them) on its own port of 127.0.0.1 and writes
"<name> <port>" lines to <folder>/ports when all listen.
A name "<name>-ask" serves <name> and asks the client for a certificate (one
issued by ca.pem; the client may send none); "<name>-tls12" offers TLS 1.2 at
most, "<name>-tls11" TLS 1.0 and 1.1 only.
After the handshake the client sends command lines:
  ECHO <n>   then n bytes: the server reads all of them, then sends them back
  INFO       answers "reused=<0|1> version=<protocol>"
  BYE        answers "bye", then closes with close_notify (and waits for the
             client's own close_notify or the end of the connection)
  CUT        answers "cut", then ends the TCP connection without close_notify
  CLOSED     waits for the client's close_notify, answers it with its own
  SHUTDOWN   answers "bye", then the two-way shutdown: its close_notify, then the
             client's awaited; once that came, "answered" goes out in the clear
"""
import os
import socket
import ssl
import sys
import threading

from tls_peer_common import listen_loopback, read_line, server_context, write_whole


def read_exact(conn, n):
    parts, got = [], 0
    while got < n:
        part = conn.recv(min(65536, n - got))
        if not part:
            raise EOFError("connection ended inside ECHO data")
        parts.append(part)
        got += len(part)
    return b"".join(parts)


def serve(conn):
    try:
        while True:
            line = read_line(conn)
            if line is None:
                return
            line = line.decode().strip()
            word, _, arg = line.partition(" ")
            if word == "ECHO":
                conn.sendall(read_exact(conn, int(arg)))
            elif word == "INFO":
                conn.sendall(("reused=%d version=%s\n" % (int(conn.session_reused),
                                                         conn.version())).encode())
            elif word == "BYE":
                conn.sendall(b"bye\n")
                try:
                    conn.unwrap()
                except (OSError, ssl.SSLError):
                    pass
                return
            elif word == "SHUTDOWN":
                conn.sendall(b"bye\n")
                # unwrap() returns the plain socket only once the client's
                # close_notify came; an end without it raises.
                conn.unwrap().sendall(b"answered\n")
                return
            elif word == "CUT":
                conn.sendall(b"cut\n")
                # Down at the socket level: no TLS alert is sent.
                raw = socket.socket(fileno=os.dup(conn.fileno()))
                raw.shutdown(socket.SHUT_RDWR)
                raw.close()
                return
            elif word == "CLOSED":
                # recv gives b"" only for a real close_notify (no ragged EOFs).
                if conn.recv(1) == b"":
                    conn.unwrap()
                return
            else:
                return
    except (OSError, ssl.SSLError, EOFError, ValueError):
        return
    finally:
        conn.close()


def listen(folder, name):
    cert, _, variant = name.partition("-")
    ctx = server_context(os.path.join(folder, cert + ".pem"), os.path.join(folder, cert + ".key"),
                         os.path.join(folder, "ca.pem") if variant == "ask" else None)
    if variant == "tls12":
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    elif variant == "tls11":
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.maximum_version = ssl.TLSVersion.TLSv1_1
    sock = listen_loopback(16)

    def accept_loop():
        while True:
            raw, _ = sock.accept()

            def handshake_and_serve(raw=raw):
                try:
                    conn = ctx.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
                except (OSError, ssl.SSLError):
                    raw.close()
                    return
                serve(conn)

            threading.Thread(target=handshake_and_serve, daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return sock.getsockname()[1]


def main():
    certs, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    ports = ["%s %d\n" % (name, listen(certs, name)) for name in names]
    write_whole(os.path.join(folder, "ports"), "".join(ports))
    threading.Event().wait()


if __name__ == "__main__":
    main()
