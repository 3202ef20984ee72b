#!/usr/bin/python3
"""A scripted SFTP server of our own on 127.0.0.1 for the faults a real server
cannot be made to show: paramiko (Debian's python3-paramiko) serves SSH and SFTP
over a real folder, and each fault bends one step of it; the faults before any SSH
packet (the version line, the lines before it) are written on the raw socket.

    peer = SftpPeer(base, "short_reads")   # started; peer.port
    peer.data                  # the folder it serves (absolute paths, as sshd's)
    peer.user, peer.password   # the only login it takes
    peer.fingerprint           # "SHA256:..." of its host key, for HostKey=
    peer.answers               # keyboard-interactive answers it got (lists of str)
    peer.stop()

One fault a peer (FAULTS holds them all):

- trickle_version   the version line at one byte every 2 s, without end (its
                    bytes alone would take hours to pass the line's bound)
- endless_lines     text lines before the version line, without end
- trickle_kex       the version line at once, then every byte of the key
                    exchange at one byte per second
- weak_only         only diffie-hellman-group1-sha1, 3des-cbc, hmac-md5 and an
                    ssh-dss host key
- otp_prompt        keyboard-interactive only, asking "One-time code from your
                    token: " (never a password)
- two_prompts       keyboard-interactive only, two prompts in one request
- password_prompt   keyboard-interactive only, one "Password: " prompt (the one
                    request the password answers)
- endless_listing   every READDIR answered with the same 1000 names, never the end
- empty_name        the listing holds an empty name, "." again, a name with "/"
                    and one with a NUL among the real files
- short_reads       every READ answered with fewer bytes than asked (varying)
- reordered_reads   READ answers sent in swapped pairs
- long_read         a READ answered with more bytes than asked
- noop_rename       RENAME answered OK, and nothing renamed
- write_refused     WRITE refused (failure status) once 100000 bytes are written
- block_zeroed      on the transfer's SFTP channel (the first of a connection)
                    bytes 40000 to 44095 of every file read or written are zeros:
                    same size, other bytes; "check-file" on another channel
                    hashes what the folder holds
- block_zeroed_once block_zeroed on the first connection only
- kept_fewer        on the transfer's channel writes past byte 60000 are taken and
                    dropped, and the file's size is said to be all that was
                    written (the folder holds fewer bytes)
- stat_refused_after_read  a file's STAT refused once it was opened for reading
                    on the transfer's channel (the facts after a download)

peer.sftp_channels counts the SFTP channels opened, peer.extended the names of
the extended requests received ("check-file", ...).

A new fault is one more name in FAULTS and the hook that makes it (a method of
Peer's SFTP server, its file handle or its SSH side); "" serves plainly.
"""
import base64
import hashlib
import logging
import os
import socket
import threading
import time

import paramiko
from paramiko import sftp as sftp_codes
from paramiko.message import Message
from paramiko.sftp_attr import SFTPAttributes
from paramiko.sftp_handle import SFTPHandle
from paramiko.sftp_server import SFTPServer
from paramiko.sftp_si import SFTPServerInterface

# A fault ends connections in ways paramiko reports as errors of its own; the
# test's judgement is the job's, not paramiko's tracebacks on stderr.
logging.getLogger("paramiko").setLevel(logging.CRITICAL)

FAULTS = ["", "trickle_version", "endless_lines", "trickle_kex", "weak_only", "otp_prompt",
          "two_prompts", "password_prompt", "endless_listing", "empty_name", "short_reads",
          "reordered_reads", "long_read", "noop_rename", "write_refused", "block_zeroed",
          "block_zeroed_once", "kept_fewer", "stat_refused_after_read"]

VERSION = b"SSH-2.0-QfPeer_1.0\r\n"
# Faults that end a connection before SSH proper: how long the peer keeps writing.
RAW_FOR = 600
WRITE_REFUSED_AT = 100000
ZEROED = (40000, 44096)
KEPT = 60000


def _zeroed(offset, data):
    """`data` at `offset` with the bytes of ZEROED in it made zeros."""
    lo, hi = max(ZEROED[0], offset), min(ZEROED[1], offset + len(data))
    if lo >= hi:
        return data
    return data[:lo - offset] + b"\0" * (hi - lo) + data[hi - offset:]


def fingerprint_of(key):
    digest = hashlib.sha256(key.asbytes()).digest()
    return "SHA256:" + base64.b64encode(digest).decode().rstrip("=")


def _errno_status(e):
    return SFTPServer.convert_errno(e.errno)


class _Handle(SFTPHandle):
    def __init__(self, peer, path, flags, transfer=True):
        super().__init__(flags)
        self.peer, self.path = peer, path
        self.written = 0
        # A handle of the transfer's channel (the faults of the bytes bend it alone).
        self.transfer = transfer

    def _bytes_fault(self):
        """The fault of the bytes on this handle: "block_zeroed", "kept_fewer" or ""."""
        f = self.peer.fault
        if not self.transfer:
            return ""
        if f == "block_zeroed_once":
            return "block_zeroed" if self.peer.connections == 1 else ""
        return f if f in ("block_zeroed", "kept_fewer") else ""

    def stat(self):
        try:
            a = SFTPAttributes.from_stat(os.fstat(self.fd))
        except OSError as e:
            return _errno_status(e)
        if self.transfer and self.path in self.peer.claimed:
            a.st_size = self.peer.claimed[self.path]
        return a

    def read(self, offset, length):
        fault = self.peer.fault
        if fault == "short_reads":
            # Fewer bytes than asked, by a count that changes from answer to answer.
            self.peer.reads += 1
            length = max(1, min(length, 1000 + (self.peer.reads * 7919) % 20000))
        data = super().read(offset, length)
        if fault == "long_read" and isinstance(data, bytes) and data:
            data += b"\0" * 16
        if self._bytes_fault() == "block_zeroed" and isinstance(data, bytes):
            data = _zeroed(offset, data)
        return data

    def write(self, offset, data):
        if self.peer.fault == "write_refused" and self.written + len(data) > WRITE_REFUSED_AT:
            return sftp_codes.SFTP_FAILURE
        self.written += len(data)
        bent = self._bytes_fault()
        if bent == "block_zeroed":
            data = _zeroed(offset, data)
        elif bent == "kept_fewer":
            claimed = max(self.peer.claimed.get(self.path, 0), offset + len(data))
            self.peer.claimed[self.path] = claimed
            data = data[:max(0, KEPT - offset)]
            if not data:
                return sftp_codes.SFTP_OK
        return super().write(offset, data)

    def chattr(self, attr):
        try:
            SFTPServer.set_file_attr(self.path, attr)
        except OSError as e:
            return _errno_status(e)
        return sftp_codes.SFTP_OK


class _Folder(SFTPServerInterface):
    """The real file system, as sshd's internal-sftp serves it."""

    def __init__(self, server, peer, *args, **kwargs):
        super().__init__(server, *args, **kwargs)
        self.peer = peer
        self.transfer = True  # set by _Sftp for each channel

    def _claimed(self, path, a):
        """The size a kept_fewer peer says on the transfer's channel."""
        if self.transfer and isinstance(a, SFTPAttributes) and path in self.peer.claimed:
            a.st_size = self.peer.claimed[path]
        return a

    def list_folder(self, path):
        try:
            out = []
            for name in sorted(os.listdir(path)):
                a = SFTPAttributes.from_stat(os.lstat(os.path.join(path, name)))
                a.filename = name
                out.append(a)
        except OSError as e:
            return _errno_status(e)
        if self.peer.fault == "empty_name" and out:
            # Unusable names among the real ones, the empty one in the middle.
            template = out[0]
            bad = []
            for name in ["", ".", "sub/evil.bin", "nul\0.bin"]:
                a = SFTPAttributes.from_stat(os.stat(os.path.join(path, template.filename)))
                a.filename = name
                bad.append(a)
            mid = len(out) // 2
            out = out[:mid] + bad + out[mid:]
        return out

    def stat(self, path):
        if self.peer.fault == "stat_refused_after_read" and path in self.peer.read_paths:
            return sftp_codes.SFTP_PERMISSION_DENIED
        try:
            return self._claimed(path, SFTPAttributes.from_stat(os.stat(path)))
        except OSError as e:
            return _errno_status(e)

    def lstat(self, path):
        try:
            return self._claimed(path, SFTPAttributes.from_stat(os.lstat(path)))
        except OSError as e:
            return _errno_status(e)

    def open(self, path, flags, attr):
        try:
            binary = getattr(os, "O_BINARY", 0)
            fd = os.open(path, flags | binary, 0o644)
        except OSError as e:
            return _errno_status(e)
        if flags & os.O_CREAT and attr is not None:
            attr._flags &= ~attr.FLAG_PERMISSIONS
            SFTPServer.set_file_attr(path, attr)
        if flags & os.O_WRONLY:
            mode = "ab" if flags & os.O_APPEND else "wb"
        elif flags & os.O_RDWR:
            mode = "a+b" if flags & os.O_APPEND else "r+b"
        else:
            mode = "rb"
            if self.transfer:
                self.peer.read_paths.add(path)
        try:
            f = os.fdopen(fd, mode)
        except OSError as e:
            return _errno_status(e)
        h = _Handle(self.peer, path, flags, self.transfer)
        h.fd = fd
        h.filename = path
        h.readfile = f
        h.writefile = f
        return h

    def remove(self, path):
        try:
            os.remove(path)
        except OSError as e:
            return _errno_status(e)
        return sftp_codes.SFTP_OK

    def rename(self, oldpath, newpath):
        if self.peer.fault == "noop_rename":
            return sftp_codes.SFTP_OK
        if os.path.exists(newpath):
            return sftp_codes.SFTP_FAILURE
        try:
            os.rename(oldpath, newpath)
        except OSError as e:
            return _errno_status(e)
        if oldpath in self.peer.claimed:
            self.peer.claimed[newpath] = self.peer.claimed.pop(oldpath)
        return sftp_codes.SFTP_OK

    def chattr(self, path, attr):
        try:
            SFTPServer.set_file_attr(path, attr)
        except OSError as e:
            return _errno_status(e)
        return sftp_codes.SFTP_OK


class _Sftp(SFTPServer):
    """paramiko's SFTP server with the packet-level faults."""

    def __init__(self, channel, name, server, sftp_si, peer, *args, **kwargs):
        super().__init__(channel, name, server, sftp_si, peer, *args, **kwargs)
        self.peer = peer
        # The first SFTP channel of a connection carries the transfers; a client
        # may open more (for "check-file"), which serve the folder as it is.
        transport = channel.get_transport()
        n = getattr(transport, "qf_sftp_channels", 0) + 1
        transport.qf_sftp_channels = n
        self.server.transfer = n == 1
        peer.sftp_channels += 1
        self.held = None  # a READ answer held back (reordered_reads)
        self.endless = None

    def _process(self, t, request_number, msg):
        if t == sftp_codes.CMD_EXTENDED:
            peek = Message(msg.asbytes())
            peek.get_int()
            self.peer.extended.append(peek.get_text())
        if t == sftp_codes.CMD_READDIR and self.peer.fault == "endless_listing":
            self._send_packet(sftp_codes.CMD_NAME, self._endless_names(request_number))
            return
        super()._process(t, request_number, msg)
        if t != sftp_codes.CMD_READ:
            self._flush_held()

    def _endless_names(self, request_number):
        if self.endless is None:
            body = Message()
            body.add_int(1000)
            a = SFTPAttributes()
            a.st_size, a.st_mode = 1, 0o100644
            for i in range(1000):
                name = "endless-%06d.bin" % i
                body.add_string(name)
                body.add_string("-rw-r--r-- 1 u u 1 Jan 1 2024 " + name)
                a._pack(body)
            self.endless = body.asbytes()
        msg = Message()
        msg.add_int(request_number)
        return msg.asbytes() + self.endless

    def _response(self, request_number, t, *arg):
        if self.peer.fault == "reordered_reads" and t == sftp_codes.CMD_DATA:
            if self.held is None:
                self.held = (request_number, t, arg)
                return
            super()._response(request_number, t, *arg)
            self._flush_held()
            return
        self._flush_held()
        super()._response(request_number, t, *arg)

    def _flush_held(self):
        if self.held is not None:
            held, self.held = self.held, None
            super()._response(held[0], held[1], *held[2])


class _Ssh(paramiko.ServerInterface):
    def __init__(self, peer):
        self.peer = peer

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def _interactive(self):
        return self.peer.fault in ("otp_prompt", "two_prompts", "password_prompt")

    def get_allowed_auths(self, username):
        return "keyboard-interactive" if self._interactive() else "password"

    def check_auth_password(self, username, password):
        if self._interactive():
            return paramiko.AUTH_FAILED
        ok = username == self.peer.user and password == self.peer.password
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_auth_interactive(self, username, submethods):
        if not self._interactive():
            return paramiko.AUTH_FAILED
        q = paramiko.InteractiveQuery("", "")
        if self.peer.fault == "otp_prompt":
            q.add_prompt("One-time code from your token: ", False)
        elif self.peer.fault == "two_prompts":
            q.add_prompt("Password: ", False)
            q.add_prompt("Password again: ", False)
        else:
            q.add_prompt("Password: ", False)
        self.username = username
        return q

    def check_auth_interactive_response(self, responses):
        self.peer.answers.append(list(responses))
        ok = (self.peer.fault == "password_prompt" and self.username == self.peer.user
              and list(responses) == [self.peer.password])
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED


class _Trickle:
    """paramiko's socket for trickle_kex: what paramiko writes goes to the client
    at one byte per second after the version line."""

    def __init__(self, sock, peer):
        self.sock, self.peer = sock, peer
        self.version_sent = False

    def send(self, data):
        if not self.version_sent:
            self.version_sent = True
            return self.sock.send(data)
        if self.peer.stopping.wait(1.0):
            raise OSError("peer stopped")
        return self.sock.send(data[:1])

    def sendall(self, data):
        while data:
            data = data[self.send(data):]

    def __getattr__(self, name):
        return getattr(self.sock, name)


class SftpPeer:
    def __init__(self, base, fault=""):
        if fault not in FAULTS:
            raise ValueError("no such fault: %r" % fault)
        self.fault = fault
        self.base = base
        self.read_paths = set()  # stat_refused_after_read: the files opened for reading
        self.data = os.path.join(base, "peer-data")
        os.makedirs(self.data, exist_ok=True)
        self.user, self.password = "qfpeer", "peer secret 7"
        if fault == "weak_only":
            self.key = paramiko.DSSKey.generate(1024)
        else:
            self.key = paramiko.ECDSAKey.generate()
        self.fingerprint = fingerprint_of(self.key)
        self.answers = []
        self.reads = 0
        self.sftp_channels = 0
        self.extended = []
        self.claimed = {}  # kept_fewer: the size said per path
        self.connections = 0
        self.stopping = threading.Event()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.threads = []
        t = threading.Thread(target=self._accept, daemon=True)
        t.start()
        self.threads.append(t)

    def _accept(self):
        self.listener.settimeout(0.2)
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            # Many small answers in a row (a READDIR at a time): not held back
            # for the client's delayed ACK.
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            t.start()
            self.threads.append(t)

    def _raw(self, conn):
        """The faults before SSH: lines the peer writes until the client goes."""
        end = time.time() + RAW_FOR
        n = 0
        try:
            while time.time() < end and not self.stopping.is_set():
                if self.fault == "trickle_version":
                    line = VERSION[:-2]
                    for i in range(len(line)):
                        conn.sendall(line[i:i + 1])
                        if self.stopping.wait(2.0):
                            return
                    while time.time() < end:
                        conn.sendall(b"x")
                        if self.stopping.wait(2.0):
                            return
                    return
                n += 1
                conn.sendall(b"Welcome, line %d of the notice before the version\r\n" % n)
        except OSError:
            return
        finally:
            conn.close()

    def _serve(self, conn):
        if self.fault in ("trickle_version", "endless_lines"):
            self._raw(conn)
            return
        sock = _Trickle(conn, self) if self.fault == "trickle_kex" else conn
        t = paramiko.Transport(sock)
        t.local_version = VERSION.decode().strip()
        if self.fault == "weak_only":
            opts = t.get_security_options()
            opts.kex = ("diffie-hellman-group1-sha1",)
            opts.ciphers = ("3des-cbc",)
            opts.digests = ("hmac-md5",)
            opts.key_types = ("ssh-dss",)
        t.add_server_key(self.key)
        t.set_subsystem_handler("sftp", _Sftp, _Folder, self)
        try:
            t.start_server(server=_Ssh(self))
            while t.is_active() and not self.stopping.wait(0.2):
                pass
        except (paramiko.SSHException, EOFError, OSError):
            pass
        finally:
            t.close()
            conn.close()

    def stop(self):
        self.stopping.set()
        self.listener.close()
        for t in self.threads:
            t.join(timeout=5)
