#!/usr/bin/env python3
"""An FTP peer for the listing benchmarks: it logs anyone in and answers "LIST" with
ENTRIES generated Unix lines of plain files, written in blocks as they are made, so
that the peer itself never holds the listing. Uploads ("STOR") are read and counted,
not kept; "SIZE" gives the count of a file stored in this run (the job's check after
each upload), 550 otherwise.

Usage: listing_ftp_peer.py PORT ENTRIES [NAME_LENGTH]   (listens on 127.0.0.1 only)

With PORT 0 the system chooses a free port, which the peer prints on its first line.
Each line is about 70 bytes with the default name length (16): 2 000 000 entries are
a listing of about 140 MB. Passive data connections only."""
import socket
import sys

from ftp_peer_sockets import accept_data, passive_listener, serve_forever

PORT, ENTRIES = int(sys.argv[1]), int(sys.argv[2])
NAME_LENGTH = int(sys.argv[3]) if len(sys.argv) > 3 else 16


def lines(n):
    stem = "f" * max(NAME_LENGTH - 11, 1)
    for start in range(0, n, 4096):
        block = []
        for i in range(start, min(n, start + 4096)):
            block.append("-rw-r--r--    1 1000     1000        70000 Dec 24 10:30 %s%06d.dat\r\n"
                         % (stem, i))
        yield "".join(block).encode()


STORED = {}


def receive(d):
    n = 0
    while True:
        b = d.recv(65536)
        if not b:
            return n
        n += len(b)


def serve(conn):
    # A reply right after another one ("226" after "150") must not wait for the
    # client's delayed acknowledgement (Nagle): 40 ms per transfer otherwise.
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    f = conn.makefile("rb")
    send = lambda line: conn.sendall(line.encode() + b"\r\n")
    send("220 listing peer ready")
    data_listener = None
    while True:
        line = f.readline()
        if not line:
            return
        cmd = line.decode("latin-1").strip()
        verb = cmd.partition(" ")[0].upper()
        if verb == "USER":
            send("331 password please")
        elif verb == "PASS":
            send("230 logged in")
        elif verb in ("CWD", "TYPE"):
            send("200 ok")
        elif verb == "PASV":
            data_listener = passive_listener(data_listener, send)
        elif verb == "LIST" and data_listener:
            send("150 here it comes")
            d = accept_data(data_listener, send)
            data_listener = None
            if d is None:
                continue
            try:
                for block in lines(ENTRIES):
                    d.sendall(block)
                d.close()
                send("226 done")
            except OSError:
                d.close()
                send("426 connection closed; transfer aborted")
        elif verb == "STOR" and data_listener:
            name = cmd.partition(" ")[2]
            send("150 go ahead")
            d = accept_data(data_listener, send)
            data_listener = None
            if d is None:
                continue
            try:
                STORED[name] = receive(d)
                d.close()
                send("226 stored")
            except OSError:
                d.close()
                send("426 connection closed; transfer aborted")
        elif verb == "SIZE":
            name = cmd.partition(" ")[2]
            if name in STORED:
                send("213 %d" % STORED[name])
            else:
                send("550 no such file")
        elif verb == "QUIT":
            send("221 bye")
            conn.close()
            return
        else:
            send("502 not here")


serve_forever(PORT, 4, serve)
