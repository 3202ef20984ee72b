#!/usr/bin/python3
"""OpenSSH's sshd from Debian on 127.0.0.1 for the Python test drivers: a throw-away
folder with ed25519 and ECDSA host keys, client keys (ed25519 without and with a
passphrase, ECDSA) and a private sshd_config, all made with ssh-keygen at start.
sshd runs in the foreground on a free port, serves SFTP only (internal-sftp) and
logs at debug level to sshd.log in the folder, so that a test can tell from the log
which connections came and which authentications they asked.

    s = SshdServer(base)          # keys, config, sshd started; s.port
    s.data                        # the folder every user may write, for transfers
    s.key_user, s.client_key, s.client_key_pp, s.passphrase
    s.password_user, s.password   # root only: the test user "qfsftp"; else None
    s.fingerprints                # {"ed25519": "SHA256:...", "ecdsa": "SHA256:..."}
    s.known_hosts_line(port, hashed=False, key="ed25519")
    s.log()                       # the log so far; s.log_size() to look from a point
    s.cut_sessions()              # kills the processes of the open connections
    s.stall_sessions(True/False)  # stops (SIGSTOP) / continues them
    s.stop()                      # ends sshd and every session, removes the folder

Password login needs a user with a known password: as root the fixture makes the
test-only user "qfsftp" once (the same user, lock and password file as the C++
fixture tests/sftp/sshd_server.cpp, so both may run side by side). Its password is
random and kept in a file only root can read, its shell is nologin and sshd gives
it the internal SFTP server only. Elsewhere password_user is None and the password
cases skip.

Relay(port, rate=None) forwards connections to 127.0.0.1:port, at most about
`rate` bytes per second each way when given (so that a transfer lasts long enough
to be cut or stalled while it moves), and counts the bytes of each connection
(SSH is encrypted end to end: the count is how a test tells a resumed transfer
from one that started over).
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from loopback_relay import LoopbackRelay, descendants

SSHD = "/usr/sbin/sshd"
PASSWORD_USER = "qfsftp"
PASSWORD_FILE = "/run/qfsftp-test-password"
PASSWORD_LOCK = "/run/qfsftp-test.lock"
PASSPHRASE = "pass phrase"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def _password_user():
    """(user, password) of the test-only password user, made once per machine; None
    when not root or when it cannot be made."""
    if os.geteuid() != 0:
        return None
    script = ("set -e\nexec 9>%s\nflock 9\n"
              "if ! id %s >/dev/null 2>&1; then\n"
              "  useradd -M -d /nonexistent -s /usr/sbin/nologin %s\n"
              "fi\n"
              "if [ ! -s %s ]; then\n"
              "  umask 077\n"
              "  openssl rand -hex 16 > %s\n"
              "  echo \"%s:$(cat %s)\" | chpasswd\n"
              "fi\n"
              "cat %s\n") % (PASSWORD_LOCK, PASSWORD_USER, PASSWORD_USER, PASSWORD_FILE,
                             PASSWORD_FILE, PASSWORD_USER, PASSWORD_FILE, PASSWORD_FILE)
    p = subprocess.run(["sh", "-c", script], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    pwd = p.stdout.decode().strip()
    return (PASSWORD_USER, pwd) if p.returncode == 0 and pwd else None


class SshdServer:
    def __init__(self, base, extra_config=""):
        self.dir = tempfile.mkdtemp(prefix="sshd-", dir=base)
        # The password user must reach the data folder through it.
        os.chmod(self.dir, 0o755)
        self.data = os.path.join(self.dir, "data")
        os.makedirs(self.data)
        os.chmod(self.data, 0o777)
        self.proc = None
        self.passphrase = PASSPHRASE
        self._keys()
        pw = _password_user()
        self.password_user, self.password = pw if pw else (None, None)
        self.key_user = subprocess.run(["id", "-un"], stdout=subprocess.PIPE).stdout.decode().strip()
        if os.geteuid() == 0:
            os.makedirs("/run/sshd", exist_ok=True)  # privilege separation folder
        self._start(extra_config)

    def _key(self, name, kind, passphrase=""):
        args = ["ssh-keygen", "-q", "-t", kind, "-N", passphrase, "-C", name,
                "-f", os.path.join(self.dir, name)]
        if kind == "ecdsa":
            args[4:4] = ["-b", "256"]
        subprocess.run(args, check=True, stdin=subprocess.DEVNULL)
        return os.path.join(self.dir, name)

    def _keys(self):
        self.host_keys = {"ed25519": self._key("host_ed25519", "ed25519"),
                          "ecdsa": self._key("host_ecdsa", "ecdsa")}
        self.client_key = self._key("client_ed25519", "ed25519")
        self.client_key_pp = self._key("client_ed25519_pp", "ed25519", PASSPHRASE)
        self.client_key_ecdsa = self._key("client_ecdsa", "ecdsa")
        # A key sshd does not know, for the refused key login.
        self.stranger_key = self._key("stranger_ed25519", "ed25519")
        with open(os.path.join(self.dir, "authorized_keys"), "w") as out:
            for k in (self.client_key, self.client_key_pp, self.client_key_ecdsa):
                out.write(open(k + ".pub").read())
        self.fingerprints = {k: self._fingerprint(p) for k, p in self.host_keys.items()}
        self.stranger_fingerprint = self._fingerprint(self.stranger_key)

    @staticmethod
    def _fingerprint(key):
        """"SHA256:..." of a key as `ssh-keygen -lf` prints it."""
        line = subprocess.run(["ssh-keygen", "-lf", key + ".pub"], check=True,
                              stdout=subprocess.PIPE).stdout.decode()
        return line.split()[1]

    def _config(self, extra):
        # A test server on loopback: StrictModes is off as the keys live below /tmp.
        return ("Port %d\nListenAddress 127.0.0.1\n"
                "HostKey %s\nHostKey %s\n"
                "PidFile none\nAuthorizedKeysFile %s\nStrictModes no\n"
                "PermitRootLogin yes\nPasswordAuthentication yes\n"
                "KbdInteractiveAuthentication no\nUsePAM no\n"
                "MaxStartups 50\n"
                "Subsystem sftp internal-sftp\n"
                "ForceCommand internal-sftp\n"
                "LogLevel DEBUG1\n%s") % (self.port, self.host_keys["ed25519"],
                                          self.host_keys["ecdsa"],
                                          os.path.join(self.dir, "authorized_keys"), extra)

    def _start(self, extra):
        conf = os.path.join(self.dir, "sshd_config")
        self.log_path = os.path.join(self.dir, "sshd.log")
        # A free port may be taken by another program before sshd binds it: then
        # sshd ends at once and another port is tried.
        for attempt in range(5):
            self.port = free_port()
            with open(conf, "w") as f:
                f.write(self._config(extra))
            log = open(self.log_path, "ab")
            self.proc = subprocess.Popen([SSHD, "-D", "-e", "-f", conf], stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=log)
            log.close()
            end = time.time() + 15
            while time.time() < end and self.proc.poll() is None:
                if port_answers(self.port):
                    return
                time.sleep(0.05)
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait()
        raise AssertionError("sshd did not start: " + self.log()[-2000:])

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("latin-1")

    def log_size(self):
        return os.path.getsize(self.log_path)

    def log_since(self, at):
        return self.log()[at:]

    def public_key(self, kind):
        """(type, base64) of the host key of `kind`, or of the stranger's key."""
        path = self.stranger_key if kind == "stranger" else self.host_keys[kind]
        kind_name, b64 = open(path + ".pub").read().split()[:2]
        return kind_name, b64

    def known_hosts_line(self, port=None, hashed=False, kind="ed25519"):
        """A known_hosts line for 127.0.0.1 on `port` (this server's by default) with
        the host key of `kind` ("stranger": a key this server does not have); hashed
        as `ssh-keygen -H` writes it."""
        port = port or self.port
        name = "[127.0.0.1]:%d" % port
        line = "%s %s %s\n" % ((name,) + self.public_key(kind))
        if not hashed:
            return line
        path = os.path.join(tempfile.mkdtemp(dir=self.dir), "known_hosts")
        with open(path, "w") as f:
            f.write(line)
        subprocess.run(["ssh-keygen", "-q", "-H", "-f", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        hashed_line = open(path).read()
        assert hashed_line.startswith("|1|"), "ssh-keygen -H wrote %r" % hashed_line
        return hashed_line

    def sessions(self):
        """The processes of the open connections (everything below the listener)."""
        return descendants(self.proc.pid) if self.proc else []

    def _signal_sessions(self, sig):
        pids = self.sessions()
        for p in pids:
            try:
                os.kill(p, sig)
            except OSError:
                pass
        return pids

    def cut_sessions(self):
        """Kills every open session at once; returns how many processes it ended."""
        return len(self._signal_sessions(signal.SIGKILL))

    def stall_sessions(self, stop=True):
        """Stops (or lets go on) every open session; the listener keeps accepting, so
        a new login gets a fresh session."""
        return len(self._signal_sessions(signal.SIGSTOP if stop else signal.SIGCONT))

    def wait_no_sessions(self, seconds=30):
        end = time.time() + seconds
        while time.time() < end and self.sessions():
            time.sleep(0.05)

    def authentications(self, since=0):
        """The methods of the authentication requests sshd saw after `since` (a log
        offset), in order: "none", "password", "publickey"..."""
        return re.findall(r"userauth-request for user \S+ service \S+ method (\S+)",
                          self.log_since(since))

    def connections(self, since=0):
        return len(re.findall(r"Connection from 127\.0\.0\.1 port \d+", self.log_since(since)))

    def stop(self, keep=False):
        if self.proc:
            for p in self.sessions():
                for sig in (signal.SIGCONT, signal.SIGKILL):
                    try:
                        os.kill(p, sig)
                    except OSError:
                        pass
            self.proc.kill()
            self.proc.wait()
            self.proc = None
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)


class Relay(LoopbackRelay):
    """Forwards each connection to 127.0.0.1:`target`, at most about `rate` bytes
    per second in each direction when a rate is given. `flows` holds, per
    connection in the order they came, [bytes to the server, bytes to the client]."""

    CHUNK = 16384

    def __init__(self, target, rate=None):
        self.rate = rate
        self.flows = []
        LoopbackRelay.__init__(self, target)

    def relay(self, client, server):
        flow = [0, 0]
        self.flows.append(flow)
        for a, b, way in ((client, server, 0), (server, client, 1)):
            threading.Thread(target=self._pump, args=(a, b, flow, way), daemon=True).start()

    def _pump(self, src, dst, flow, way):
        try:
            while True:
                data = src.recv(self.CHUNK)
                if not data:
                    break
                dst.sendall(data)
                flow[way] += len(data)
                if self.rate:
                    # No credit for idle time: a pause (the login) never allows a burst.
                    time.sleep(len(data) / float(self.rate))
        except OSError:
            pass
        for s in (dst, src):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
