#!/usr/bin/env python3
"""A minimal FTP peer for the waiting benchmark: it logs anyone in, lists one file
(slow.bin, 4096 bytes), sends it, and then waits before the final reply of RETR.

Usage: slow_ftp_peer.py PORT DELAY [LOG]   (listens on 127.0.0.1 only)

With PORT 0 the system chooses a free port, which the peer prints on its first line.

The pause is DELAY seconds, or N seconds for a session whose user name is "waitN"
(so one peer serves a run with and a run without the pause). When LOG is given, the
peer appends "wait-begin RETR <time>", "wait-end RETR <time>" and
"final-reply-sent <time>" lines to it, so the caller can check that the pause really
happened inside the transfer command."""
import sys
import time

from ftp_peer_sockets import accept_data, passive_listener, serve_forever

PORT, DELAY = int(sys.argv[1]), float(sys.argv[2])
LOG = sys.argv[3] if len(sys.argv) > 3 else None
PAYLOAD = b"x" * 4096
LISTING = b"-rw-r--r--    1 0        0            4096 Jan 15 10:30 slow.bin\r\n"


def note(text):
    if LOG:
        with open(LOG, "a") as f:
            f.write("%s %.3f\n" % (text, time.time()))


def serve(conn):
    f = conn.makefile("rb")
    send = lambda line: conn.sendall(line.encode() + b"\r\n")
    send("220 slow peer ready")
    data_listener = None
    delay = DELAY
    while True:
        line = f.readline()
        if not line:
            return
        cmd = line.decode("latin-1").strip()
        verb, _, arg = cmd.partition(" ")
        verb = verb.upper()
        if verb == "USER":
            if arg.startswith("wait"):
                try:
                    delay = float(arg[4:])
                except ValueError:
                    pass
            send("331 password please")
        elif verb == "PASS":
            send("230 logged in")
        elif verb in ("CWD", "TYPE"):
            send("200 ok")
        elif verb == "SIZE":
            send("213 %d" % len(PAYLOAD))
        elif verb == "PASV":
            data_listener = passive_listener(data_listener, send)
        elif verb in ("LIST", "RETR") and data_listener:
            send("150 here it comes")
            d = accept_data(data_listener, send)
            data_listener = None
            if d is None:
                continue
            d.sendall(LISTING if verb == "LIST" else PAYLOAD)
            d.close()
            if verb == "RETR":
                note("wait-begin RETR")
                time.sleep(delay)
                note("wait-end RETR")
            send("226 done")
            if verb == "RETR":
                note("final-reply-sent")
        elif verb == "QUIT":
            send("221 bye")
            return
        else:
            send("502 not here")


serve_forever(PORT, 5, serve)
