#!/usr/bin/python3
"""A scripted FTP-over-TLS peer for the client's fault cases (Python's ssl module).

Usage: tls_ftp_peer.py <folder> <cert file> <key file> <mode>

Listens on 127.0.0.1 on a port the system picks and writes it to <folder>/port.
Every command line it receives is appended to <folder>/commands. It speaks
explicit TLS ("AUTH TLS" answered 234, then the handshake) and serves one file,
"cut.bin" (100000 bytes), in passive and active mode over TLS data connections.
Modes:
  refuse-prot  "PROT P" is answered 536
  cut-data     "SIZE" is refused (the size is unknown) and "RETR" sends the file,
               then closes the data connection without a TLS close_notify and
               still answers "226"
  unclosed     "SIZE" answers 100000 and "RETR" sends all of it, then closes the
               data connection without a TLS close_notify and answers "226"
  normal       everything as a well-behaved server
"""
import os
import socket
import ssl
import sys

from tls_peer_common import listen_loopback, read_line, server_context, write_whole

PAYLOAD = bytes((i * 7 + 3) % 251 for i in range(100000))


def main():
    folder, cert, key, mode = sys.argv[1:5]
    ctx = server_context(cert, key)
    log = open(os.path.join(folder, "commands"), "a")
    srv = listen_loopback(5)
    write_whole(os.path.join(folder, "port"), str(srv.getsockname()[1]))
    while True:
        conn, _ = srv.accept()
        try:
            serve(conn, ctx, log, mode)
        except (OSError, ssl.SSLError) as e:
            sys.stderr.write("peer: %r\n" % (e,))
            sys.stderr.flush()
        finally:
            conn.close()


def serve(conn, ctx, log, mode):
    s = conn
    s.sendall(b"220 TLS peer ready\r\n")
    pasv = None
    active = None
    while True:
        line = read_line(s)
        if line is None:
            return
        line = line.rstrip(b"\r\n").decode("latin-1")
        log.write(line + "\n")
        log.flush()
        verb = line.split(" ")[0].upper()
        arg = line[len(verb) + 1:]

        def reply(text):
            s.sendall(text.encode("latin-1") + b"\r\n")

        if verb == "AUTH":
            reply("234 Proceed with negotiation.")
            s = ctx.wrap_socket(conn, server_side=True)
        elif verb == "USER":
            reply("331 Password please.")
        elif verb == "PASS":
            reply("230 Logged in.")
        elif verb == "PBSZ":
            reply("200 PBSZ=0")
        elif verb == "PROT":
            reply("536 Protection level not supported." if mode == "refuse-prot" else "200 Protection set.")
        elif verb in ("TYPE", "CWD"):
            reply("200 OK." if verb == "TYPE" else "250 OK.")
        elif verb == "SIZE":
            if mode == "cut-data" or arg != "cut.bin":
                reply("550 No size.")
            else:
                reply("213 %d" % len(PAYLOAD))
        elif verb == "PASV":
            if pasv:
                pasv.close()
            pasv = listen_loopback(1)
            p = pasv.getsockname()[1]
            reply("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (p // 256, p % 256))
            active = None
        elif verb == "PORT":
            n = [int(x) for x in arg.split(",")]
            active = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
            reply("200 PORT OK.")
        elif verb in ("LIST", "RETR"):
            if verb == "RETR" and arg != "cut.bin":
                reply("550 No such file.")
                continue
            reply("150 Here it comes.")
            if active:
                d = socket.create_connection(active)
            else:
                d, _ = pasv.accept()
            ds = ctx.wrap_socket(d, server_side=True)
            if verb == "LIST":
                ds.sendall(("-rw-r--r--   1 ftp ftp %d Jan 01 12:00 cut.bin\r\n" % len(PAYLOAD)).encode())
                ds.unwrap().close()
            else:
                ds.sendall(PAYLOAD)
                if mode in ("cut-data", "unclosed"):
                    # No close_notify: the TCP connection just ends.
                    ds.shutdown(socket.SHUT_RDWR)
                    ds.close()
                else:
                    ds.unwrap().close()
            reply("226 Transfer complete.")
        elif verb == "DELE":
            reply("250 Deleted.")
        elif verb == "QUIT":
            reply("221 Bye.")
            return
        else:
            reply("502 Not implemented.")


if __name__ == "__main__":
    main()
