"""Shared pieces of the end-to-end job tests that drive the host program
(quorinftp / quorinftp.exe) against a real FTP server on loopback.

A job runs in a throw-away folder of its own:
    <job>/bin/      the host program and the library, copied, so the activity log
                    (quorinftp.LOG) and error file (quorinftp.ERR) are this job's
    <job>/work/     DirLog ("..\\"): the marker files and INBOX\\ land here
    <job>/work/local/   the local working folder
    <job>/remote/   the FTP server's root; the job's remote folder is "box"

The server is Debian's pyftpdlib, in this process, on 127.0.0.1 and a port the
system picks; optionally with its data connections throttled, so a download takes
long enough to be interrupted.
"""
import hashlib
import logging
import os
import re
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
# The drivers start their server as Server(root, write_limit=0).
from ftp_servers import PYFTPD_PASSWORD as PASSWORD  # noqa: E402
from ftp_servers import PYFTPD_USER as USER  # noqa: E402
from ftp_servers import ServerThread as Server  # noqa: E402,F401

CAPTION = "QuorinFTP Library v.3.60"
# Only the server's warnings: with a handler of its own, pyftpdlib keeps from setting
# up its chatty default logging.
_log = logging.getLogger("pyftpdlib")
_log.addHandler(logging.StreamHandler())
_log.setLevel(logging.WARNING)
# Date, then time (with AM/PM where the regional settings add it), then the message.
STAMP = re.compile(r"^\S+ \d{1,2}[:.]\d{2}(?:[:.]\d{2})?(?: ?[AaPp]\.?[Mm]\.?)? (.*)$")


def random_bytes(n, seed):
    r = random.Random(seed)
    return bytes(r.getrandbits(8) for _ in range(n))


class JobDir:
    """The folders of one job, the host copied in, and the INI file."""

    def __init__(self, host_exe, library, windows):
        self.windows = windows
        self.root = tempfile.mkdtemp(prefix="qf-e2e-")
        self.bin = os.path.join(self.root, "bin")
        self.work = os.path.join(self.root, "work")
        self.local = os.path.join(self.work, "local")
        self.remote = os.path.join(self.root, "remote")
        self.box = os.path.join(self.remote, "box")
        for d in (self.bin, self.local, self.box):
            os.makedirs(d)
        self.exe = os.path.join(self.bin, os.path.basename(host_exe))
        shutil.copy2(host_exe, self.exe)
        shutil.copy2(library, self.bin)
        self.ini = os.path.join(self.root, "job.ini")

    def path_for_job(self, p, folder=False):
        """A path as the job reads it: Z:\\... under Wine, the plain path natively."""
        if self.windows:
            p = "Z:" + p.replace("/", "\\")
            return p + ("\\" if folder else "")
        return p + ("/" if folder else "")

    def write_ini(self, port, **keys):
        values = {"Local": self.path_for_job(self.local, folder=True), "Remote": "box",
                  "Server": "127.0.0.1:%d" % port, "User": USER, "Pwd": PASSWORD}
        values.update({k: str(v) for k, v in keys.items()})
        with open(self.ini, "w", newline="") as f:
            f.write("[ZELT]\r\n")
            for k, v in values.items():
                f.write("%s=%s\r\n" % (k, v))
        return self.path_for_job(self.ini)

    def log_path(self):
        return os.path.splitext(self.exe)[0] + ".LOG"

    def err_path(self):
        return os.path.splitext(self.exe)[0] + ".ERR"

    def log_messages(self):
        """The activity log's messages without their date and time stamps."""
        return read_messages(self.log_path())

    def trees(self):
        """Every file of the job's folders (the host's own excepted): path -> digest."""
        out = {}
        for base in (self.work, self.remote):
            for dirpath, _, files in os.walk(base):
                for name in files:
                    full = os.path.join(dirpath, name)
                    with open(full, "rb") as f:
                        out[os.path.relpath(full, self.root)] = hashlib.sha256(f.read()).hexdigest()[:16]
        return out

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def read_messages(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
    except FileNotFoundError:
        return None
    out = []
    for line in text.replace("\r\n", "\n").split("\n")[:-1] if text else []:
        m = STAMP.match(line)
        out.append(m.group(1) if m else "<unstamped> " + line)
    return out


def run(cmd, cwd, timeout=300, env=None):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=timeout, env=env)
    return p.returncode, p.stdout.decode("latin-1", "replace")


# The checks of a driver: each prints its outcome; the failed ones are kept.
FAILURES = []


def check(cond, what):
    """`what` may end with what was seen, on lines of its own: shown on failure only."""
    print(("ok   " + what.split("\n")[0]) if cond else ("FAIL " + what))
    if not cond:
        FAILURES.append(what)


def checks_result():
    """The driver's exit code once all its checks have run."""
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0
