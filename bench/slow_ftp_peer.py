#!/usr/bin/env python3
"""A minimal FTP peer for the waiting benchmark: it logs anyone in, lists one file,
sends it, and then waits DELAY seconds before the final reply of RETR.
Usage: slow_ftp_peer.py PORT DELAY   (listens on 127.0.0.1 only)"""
import socket
import sys
import threading
import time

PORT, DELAY = int(sys.argv[1]), float(sys.argv[2])
PAYLOAD = b"x" * 4096


def serve(conn):
    f = conn.makefile("rb")
    send = lambda line: conn.sendall(line.encode() + b"\r\n")
    send("220 slow peer ready")
    data_listener = None
    while True:
        line = f.readline()
        if not line:
            return
        cmd = line.decode("latin-1").strip()
        verb = cmd.split(" ", 1)[0].upper()
        if verb == "USER":
            send("331 password please")
        elif verb == "PASS":
            send("230 logged in")
        elif verb in ("CWD", "TYPE"):
            send("200 ok")
        elif verb == "SIZE":
            send("213 %d" % len(PAYLOAD))
        elif verb == "PASV":
            data_listener = socket.socket()
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            p = data_listener.getsockname()[1]
            send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (p // 256, p % 256))
        elif verb in ("LIST", "RETR"):
            send("150 here it comes")
            d, _ = data_listener.accept()
            if verb == "LIST":
                d.sendall(b"-rw-r--r--    1 0        0            4096 Jan 15 10:30 slow.bin\r\n")
            else:
                d.sendall(PAYLOAD)
            d.close()
            data_listener.close()
            if verb == "RETR":
                time.sleep(DELAY)
            send("226 done")
        elif verb == "QUIT":
            send("221 bye")
            return
        else:
            send("502 not here")


srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", PORT))
srv.listen(5)
while True:
    c, _ = srv.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
