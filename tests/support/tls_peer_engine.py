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
           error text (4 + n) | resumed (1: "1" when the handshake resumed a
           session, and with "single-use" one whose ticket was not taken before)

  op "N"  new session; payload "<cert file>\\n<key file>\\n<options>"
          (options: blank-separated, "max=1.2" caps the protocol at TLS 1.2,
          "max=1.1" offers TLS 1.0 and 1.1 only, "single-use" counts a TLS 1.3
          ticket as resumed the first time only (as servers that keep tickets
          server-side do), "tickets=<n>" sends n TLS 1.3 tickets after this
          session's handshake (default 2) and is no part of the context; any other
          word just gives the session a context of its own, which resumes no
          other's sessions)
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


# The PSK identities (TLS 1.3 tickets) each context has resumed, for "single-use".
taken = {}


def context_for(cert, key, options):
    with contexts_lock:
        options = " ".join(o for o in options.split() if not o.startswith("tickets="))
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
            if "single-use" in options.split():
                taken[id(ctx)] = set()
            contexts[key_of] = ctx
        return ctx


def psk_identity(hello):
    """The first PSK identity (the ticket) of a ClientHello in its records; b"" when
    there is none or the records are not whole yet."""
    body = b""
    at = 0
    while at + 5 <= len(hello) and hello[at] == 22:
        n = struct.unpack(">H", hello[at + 3:at + 5])[0]
        body += hello[at + 5:at + 5 + n]
        at += 5 + n
    try:
        if body[0] != 1:
            return b""
        p = 4 + 2 + 32
        p += 1 + body[p]                                      # session id
        p += 2 + struct.unpack(">H", body[p:p + 2])[0]        # cipher suites
        p += 1 + body[p]                                      # compression
        end = p + 2 + struct.unpack(">H", body[p:p + 2])[0]
        p += 2
        while p + 4 <= end:
            kind, n = struct.unpack(">HH", body[p:p + 4])
            if kind == 41:                                    # pre_shared_key
                m = struct.unpack(">H", body[p + 6:p + 8])[0]
                return body[p + 8:p + 8 + m]
            p += 4 + n
    except (IndexError, struct.error):
        pass
    return b""


class Session:
    def __init__(self, ctx, tickets):
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        with contexts_lock:
            # The number of tickets is taken from the context when the session is made.
            ctx.num_tickets = 2 if tickets is None else tickets
            self.obj = ctx.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.taken = taken.get(id(ctx))
        self.hello = b""
        self.up = False
        self.resumed = False
        self.peer_closed = False

    def step(self, records, plain_out, close):
        plain = b""
        if records:
            self.incoming.write(records)
        try:
            if not self.up:
                self.hello += records
                try:
                    self.obj.do_handshake()
                    self.up = True
                    self.resumed = self.obj.session_reused
                    if self.resumed and self.taken is not None:
                        ticket = psk_identity(self.hello)
                        with contexts_lock:
                            if ticket:
                                self.resumed = ticket not in self.taken
                                self.taken.add(ticket)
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
                tickets = None
                for option in options.split():
                    if option.startswith("tickets="):
                        tickets = int(option[len("tickets="):])
                try:
                    sessions[sid] = Session(context_for(cert, key, options), tickets)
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
            session = sessions.get(sid)
            resumed = b"1" if session is not None and session.resumed else b"0"
            conn.sendall(state + blob(out) + blob(plain) + blob(error) + resumed)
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
