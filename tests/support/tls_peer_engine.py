#!/usr/bin/python3
"""TLS server sessions as a byte transform, for the scripted FTP peer.

    tls_peer_engine.py <folder>

The scripted peer (C++, a thread of the test program, native or under Wine) keeps
its own sockets and decides byte by byte what goes on the wire; only the TLS
server side is done here, with Python's ssl module on memory buffers, so that
both targets get the same server. It listens on 127.0.0.1 and writes its port to
<folder>/port. Every connection to it is one peer's channel of requests:

  request  op (1 byte) | session id (4, big-endian) | length (4) | payload
  answer   state (1)  | records to send (4 + n) | plain text received (4 + n) |
           error text (4 + n)

  op "N"  new session; payload "<cert file>\\n<key file>\\n<options>"
          (options: blank-separated, "max=1.2" caps the protocol at TLS 1.2,
          "max=1.1" offers TLS 1.0 and 1.1 only; any other word just gives the
          session a context of its own, which resumes no other's sessions)
  op "S"  one step; payload: flags (1; bit 0: send close_notify after the plain
          text) | records from the client (4 + n) | plain text to send (rest)
  op "F"  forget the session
  op "Q"  end this process

States: "H" handshake under way, "O" open, "C" the client's close_notify came,
"E" failed (the error text says why). The process ends by itself when no peer
has been connected for two minutes.
"""
import os
import socket
import ssl
import struct
import sys
import threading
import time

from tls_peer_common import listen_loopback, write_whole

contexts = {}
contexts_lock = threading.Lock()
last_activity = [time.monotonic()]
channels = [0]


def context_for(cert, key, options):
    with contexts_lock:
        key_of = (cert, key, options)
        ctx = contexts.get(key_of)
        if ctx is None:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            # Weak test keys too: refusing them is the client's part.
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
            ctx.load_cert_chain(cert, key)
            for option in options.split():
                if option == "max=1.2":
                    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
                elif option == "max=1.1":
                    ctx.minimum_version = ssl.TLSVersion.TLSv1
                    ctx.maximum_version = ssl.TLSVersion.TLSv1_1
            contexts[key_of] = ctx
        return ctx


class Session:
    def __init__(self, ctx):
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.obj = ctx.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.up = False
        self.peer_closed = False

    def step(self, records, plain_out, close):
        plain = b""
        if records:
            self.incoming.write(records)
        try:
            if not self.up:
                try:
                    self.obj.do_handshake()
                    self.up = True
                except ssl.SSLWantReadError:
                    pass
            if self.up:
                while not self.peer_closed:
                    try:
                        part = self.obj.read(65536)
                    except ssl.SSLWantReadError:
                        break
                    except ssl.SSLZeroReturnError:
                        self.peer_closed = True
                        break
                    if not part:
                        self.peer_closed = True
                        break
                    plain += part
                if plain_out:
                    self.obj.write(plain_out)
                if close:
                    try:
                        self.obj.unwrap()
                    except (ssl.SSLWantReadError, ssl.SSLError):
                        pass
            state = b"C" if self.peer_closed else (b"O" if self.up else b"H")
            error = b""
        except (ssl.SSLError, OSError) as e:
            state, error = b"E", str(e).encode()
        return state, self.outgoing.read(), plain, error


def read_exact(conn, n):
    parts, got = [], 0
    while got < n:
        part = conn.recv(n - got)
        if not part:
            raise EOFError
        parts.append(part)
        got += len(part)
    return b"".join(parts)


def blob(data):
    return struct.pack(">I", len(data)) + data


def serve(conn):
    sessions = {}
    try:
        while True:
            op, sid, length = struct.unpack(">cII", read_exact(conn, 9))
            payload = read_exact(conn, length)
            last_activity[0] = time.monotonic()
            state, out, plain, error = b"O", b"", b"", b""
            if op == b"N":
                cert, key, options = (payload.decode().split("\n") + ["", ""])[:3]
                try:
                    sessions[sid] = Session(context_for(cert, key, options))
                except (ssl.SSLError, OSError) as e:
                    state, error = b"E", str(e).encode()
            elif op == b"S":
                session = sessions.get(sid)
                if session is None:
                    state, error = b"E", b"no such session"
                else:
                    flags = payload[0]
                    (n,) = struct.unpack(">I", payload[1:5])
                    state, out, plain, error = session.step(payload[5:5 + n], payload[5 + n:],
                                                            bool(flags & 1))
            elif op == b"F":
                sessions.pop(sid, None)
            elif op == b"Q":
                os._exit(0)
            conn.sendall(state + blob(out) + blob(plain) + blob(error))
    except (EOFError, OSError, struct.error):
        pass
    finally:
        conn.close()
        channels[0] -= 1
        last_activity[0] = time.monotonic()


def watch_idle():
    while True:
        time.sleep(5)
        if channels[0] <= 0 and time.monotonic() - last_activity[0] > 120:
            os._exit(0)


def main():
    folder = sys.argv[1]
    sock = listen_loopback(16)
    threading.Thread(target=watch_idle, daemon=True).start()
    write_whole(os.path.join(folder, "port"), "%d\n" % sock.getsockname()[1])
    while True:
        conn, _ = sock.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        channels[0] += 1
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
