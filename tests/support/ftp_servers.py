#!/usr/bin/python3
"""Real FTP servers from Debian's packages (vsftpd, pyftpdlib) on 127.0.0.1, for the
Python test drivers, the benchmarks and the tools. The C++ tests have their own
starter (ftp_servers.cpp), which runs this file for pyftpdlib.

As a module (Debian's /usr/bin/python3, which has pyftpdlib):

    ServerProcess(kind, base)   vsftpd or pyftpdlib as a process, its folders under
                                base/<kind>; .port, .user, .password, .remote (the
                                folder to change into), .remote_dir (that folder on
                                disk); .stop()
    ServerThread(root, write_limit=0, port=0)
                                pyftpdlib in a thread of this process, serving root
                                (user PYFTPD_USER, password PYFTPD_PASSWORD) on port
                                (0: one the system picks); a write_limit in bytes/s
                                throttles what it sends; .port; .close()
    free_port(), wait_port(port, proc, seconds), vsftpd_config(port, anon_root, extra)

From the command line (the server stays in the foreground until it is ended):

    ftp_servers.py pyftpdlib [--host ADDRESS] ROOT PORT_FILE [USER [PASSWORD [CERT KEY]]]
        serves ROOT with full rights to the one user (default quorin/secret) on a
        port the system picks, on 127.0.0.1 (or ADDRESS, e.g. ::1); passive ports
        too, and the passive reply names 127.0.0.1. With CERT and KEY: FTP over TLS
        (AUTH TLS), required for the login and every data connection.
    ftp_servers.py vsftpd ANON_ROOT PORT_FILE [--port N] [KEY=VALUE ...]
        vsftpd for anonymous users (no password), its root ANON_ROOT with the
        writable folder "pub" below it, on port N (default: a free one); KEY=VALUE
        lines replace or add to the configuration.

Both write the port number to PORT_FILE once the server accepts connections.
"""
import os
import signal
import socket
import subprocess
import sys
import threading
import time

SUPPORT = os.path.dirname(os.path.abspath(__file__))
VSFTPD = "/usr/sbin/vsftpd"
PYFTPD_USER, PYFTPD_PASSWORD = "quorin", "secret"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc=None, seconds=15):
    """True once 127.0.0.1:port accepts a connection; False when `proc` ends first or
    the time is up."""
    end = time.time() + seconds
    while time.time() < end:
        if proc is not None and proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.1)
    return False


# vsftpd run by the launching user, anonymous only, uploads allowed in "pub" below
# the root (a session starts in the root), passive replies naming 127.0.0.1.
_VSFTPD_SETTINGS = [
    ("listen", "YES"), ("listen_ipv6", "NO"), ("listen_address", "127.0.0.1"),
    ("listen_port", None), ("background", "NO"), ("run_as_launching_user", "YES"),
    ("seccomp_sandbox", "NO"), ("anonymous_enable", "YES"), ("local_enable", "NO"),
    ("no_anon_password", "YES"), ("anon_root", None), ("write_enable", "YES"),
    ("anon_upload_enable", "YES"), ("anon_mkdir_write_enable", "YES"),
    ("anon_other_write_enable", "YES"), ("anon_world_readable_only", "NO"),
    ("anon_umask", "022"), ("allow_writeable_chroot", "YES"), ("pasv_enable", "YES"),
    ("pasv_address", "127.0.0.1"), ("pasv_min_port", "30000"), ("pasv_max_port", "60000"),
    ("port_enable", "YES"), ("connect_from_port_20", "NO"), ("xferlog_enable", "NO"),
    ("dirmessage_enable", "NO"), ("use_localtime", "YES"),
]


def vsftpd_config(port, anon_root, extra=None):
    """The configuration text; `extra` (name -> value) replaces or adds settings."""
    values = dict(_VSFTPD_SETTINGS)
    values["listen_port"] = str(port)
    values["anon_root"] = anon_root
    names = [n for n, _ in _VSFTPD_SETTINGS]
    for name, value in (extra or {}).items():
        if name not in values:
            names.append(name)
        values[name] = str(value)
    return "".join("%s=%s\n" % (n, values[n]) for n in names)


def pyftpdlib_handler(root, user=PYFTPD_USER, password=PYFTPD_PASSWORD, write_limit=0,
                      cert=None, key=None):
    """A pyftpdlib handler class serving `root` to the one user. With a certificate
    and key file it speaks FTP over TLS (explicit, AUTH TLS) and requires TLS for the
    login and every data connection."""
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler

    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elradfmwMT")

    base = FTPHandler
    if cert and key:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class Handler(base):
        pass

    if cert and key:
        Handler.certfile = cert
        Handler.keyfile = key
        Handler.tls_control_required = True
        Handler.tls_data_required = True

    Handler.authorizer = auth
    Handler.masquerade_address = "127.0.0.1"
    Handler.permit_foreign_addresses = False
    Handler.passive_ports = None
    if write_limit:
        class Dtp(ThrottledDTPHandler):
            pass

        Dtp.write_limit = write_limit
        Handler.dtp_handler = Dtp
    return Handler


def _write_port_file(port_file, port):
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, port_file)


def serve_pyftpdlib(root, port_file, user=PYFTPD_USER, password=PYFTPD_PASSWORD,
                    cert=None, key=None, host="127.0.0.1"):
    """Serves `root` in this process until it is ended (over TLS with `cert` and
    `key`), on `host`."""
    from pyftpdlib.servers import FTPServer

    server = FTPServer((host, 0),
                       pyftpdlib_handler(root, user, password, cert=cert, key=key))
    _write_port_file(port_file, server.socket.getsockname()[1])
    server.serve_forever()


def serve_vsftpd(anon_root, port_file, port=None, extra=None):
    """Runs vsftpd until it ends or this process is asked to end (which ends it too).
    Returns its exit code."""
    os.makedirs(os.path.join(anon_root, "pub"), exist_ok=True)
    port = port or free_port()
    conf = os.path.join(os.path.dirname(os.path.abspath(port_file)), "vsftpd.conf")
    with open(conf, "w") as f:
        f.write(vsftpd_config(port, anon_root, extra))
    proc = subprocess.Popen([VSFTPD, conf])

    def end(signum, frame):
        proc.terminate()

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    if not wait_port(port, proc):
        proc.terminate()
        proc.wait()
        print("vsftpd did not start on port %d" % port, file=sys.stderr)
        return 1
    _write_port_file(port_file, port)
    return proc.wait()


class ServerProcess:
    """One real FTP server as a process; `remote_dir` is the folder on disk that
    `remote` names."""

    def __init__(self, kind, base):
        self.kind = kind
        self.base = os.path.join(base, kind)
        os.makedirs(self.base)
        self.proc = None
        if kind == "vsftpd":
            self._vsftpd()
        else:
            self._pyftpdlib()

    def _vsftpd(self):
        root = os.path.join(self.base, "root")
        self.remote_dir = os.path.join(root, "pub")
        os.makedirs(self.remote_dir)
        # Logged in, vsftpd stands in the root; "pub" beside it takes uploads.
        self.user, self.password, self.remote = "anonymous", "", "pub"
        # The free port is found by binding and closing it, so another program may
        # take it before vsftpd binds it: then vsftpd ends at once, and it is tried
        # again on another port.
        conf = os.path.join(self.base, "vsftpd.conf")
        log_path = os.path.join(self.base, "vsftpd.log")
        for attempt in range(3):
            self.port = free_port()
            with open(conf, "w") as f:
                f.write(vsftpd_config(self.port, root))
            log = open(log_path, "w")
            self.proc = subprocess.Popen([VSFTPD, conf], stdout=log, stderr=log)
            if wait_port(self.port, self.proc):
                return
            self.stop()
        raise RuntimeError("vsftpd did not start: " + open(log_path).read())

    def _pyftpdlib(self):
        self.remote_dir = os.path.join(self.base, "home")
        os.makedirs(self.remote_dir)
        self.user, self.password, self.remote = PYFTPD_USER, PYFTPD_PASSWORD, "/"
        port_file = os.path.join(self.base, "port")
        log = open(os.path.join(self.base, "pyftpdlib.log"), "w")
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.abspath(__file__), "pyftpdlib",
             self.remote_dir, port_file, self.user, self.password], stdout=log, stderr=log)
        end = time.time() + 15
        while not os.path.exists(port_file) and time.time() < end and self.proc.poll() is None:
            time.sleep(0.1)
        if not os.path.exists(port_file):
            raise RuntimeError("pyftpdlib did not start")
        self.port = int(open(port_file).read())

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class ServerThread:
    """pyftpdlib on 127.0.0.1 in a thread of this process, serving `root`;
    `write_limit` bytes/s throttles what the server sends (downloads)."""

    def __init__(self, root, write_limit=0, port=0):
        from pyftpdlib.servers import FTPServer

        self.server = FTPServer(("127.0.0.1", port),
                                pyftpdlib_handler(root, write_limit=write_limit))
        self.port = self.server.socket.getsockname()[1]
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"timeout": 0.2}, daemon=True)
        self.thread.start()

    def close(self):
        self.server.close_all()
        self.thread.join(5)


def main(argv):
    usage = __doc__[__doc__.index("From the command line"):]
    host = "127.0.0.1"
    if len(argv) >= 3 and argv[0] == "pyftpdlib" and argv[1] == "--host":
        host, argv = argv[2], argv[:1] + argv[3:]
    if len(argv) >= 3 and argv[0] == "pyftpdlib" and len(argv) <= 7 and len(argv) != 6:
        serve_pyftpdlib(*argv[1:], host=host)
        return 0
    if len(argv) >= 3 and argv[0] == "vsftpd":
        root, port_file, rest = argv[1], argv[2], argv[3:]
        port, extra = None, {}
        while rest:
            item = rest.pop(0)
            if item == "--port" and rest:
                port = int(rest.pop(0))
            elif "=" in item:
                name, value = item.split("=", 1)
                extra[name] = value
            else:
                print(usage, file=sys.stderr)
                return 2
        return serve_vsftpd(root, port_file, port, extra)
    print(usage, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
