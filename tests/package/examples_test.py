#!/usr/bin/python3
"""Every example job of examples/ as a user runs it, against pyftpdlib on loopback
(over TLS with a throw-away certificate for the TLS example), each with the
server-side set-up its comment block describes, and the key LogDir in whole jobs.
Before each job, `quorinftp --check` must pass on its file (exit 0: no error).

  examples_test.py --host build/native/quorinftp --library build/native/libQuorinFTP.so
  examples_test.py --host build/win32/quorinftp.exe --library build/win32/QuorinFTP.dll \
                   --wine cmake/wine-run.sh [--only NAME]

An example is taken as written; only what names the user's machine is replaced:
Server, User, Pwd and Certificate by the test server's, and the absolute paths of
Local, LogDir and Trace are moved under the case's own folder. Each case has its
own copy of the host and the library, so the log files beside it are its own.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SUPPORT = os.path.join(SOURCE, "tests", "support")
EXAMPLES = os.path.join(SOURCE, "examples")
sys.path.insert(0, SUPPORT)
from ftp_servers import PYFTPD_USER as USER, PYFTPD_PASSWORD as PASSWORD, ServerProcess  # noqa: E402


class Server(ServerProcess):
    """pyftpdlib as a process serving `root` (over TLS with cert and key); stopped
    as the other servers of the tests are."""

    def __init__(self, base, root, cert=None, key=None):
        os.makedirs(root, exist_ok=True)
        port_file = os.path.join(base, "port")
        self.log = os.path.join(base, "server.log")
        argv = ["/usr/bin/python3", os.path.join(SUPPORT, "ftp_servers.py"), "pyftpdlib",
                root, port_file, USER, PASSWORD] + ([cert, key] if cert else [])
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(argv, stdout=log, stderr=log)
        end = time.time() + 15
        while not os.path.exists(port_file) and time.time() < end and self.proc.poll() is None:
            time.sleep(0.1)
        if not os.path.exists(port_file):
            raise RuntimeError("pyftpdlib did not start: " + open(self.log).read())
        self.port = int(open(port_file).read())


class Case:
    """One job: its folder, its host copy, its server, its INI file."""

    def __init__(self, args, base, name):
        self.args, self.name = args, name
        self.dir = os.path.join(base, name)
        self.host_dir = os.path.join(self.dir, "host")
        self.mine = os.path.join(self.dir, "machine")   # stands for the user's "/"
        self.server_root = os.path.join(self.dir, "server")
        os.makedirs(self.host_dir)
        os.makedirs(self.mine)
        shutil.copy2(args.host, self.host_dir)
        shutil.copy2(args.library, self.host_dir)
        self.host = os.path.join(self.host_dir, os.path.basename(args.host))
        self.stem = os.path.splitext(os.path.basename(args.host))[0]
        self.server = None
        self.failures = []

    def path(self, p):
        """A path as the host sees it (Wine: drive Z: is the Linux root)."""
        return "Z:" + p.replace("/", "\\") if self.args.wine else p

    def on_machine(self, p):
        """Where the example's absolute path lies for this case."""
        return os.path.join(self.mine, p.lstrip("/"))

    def on_server(self, p):
        return os.path.join(self.server_root, p.lstrip("/"))

    def start_server(self, cert=None, key=None):
        self.server = Server(self.dir, self.server_root, cert, key)

    def ini_from_example(self, example, certificate=None, extra=None):
        """The example's text with this machine's server, account and folders."""
        text = open(os.path.join(EXAMPLES, example)).read()
        out = []
        for line in text.splitlines():
            m = re.match(r"^(\w+)=(.*)$", line)
            if m:
                key, value = m.group(1), m.group(2)
                if key == "Server":
                    value = "127.0.0.1:%d" % self.server.port
                elif key == "User":
                    value = USER
                elif key == "Pwd":
                    value = PASSWORD
                elif key == "Certificate" and certificate is not None:
                    value = certificate
                elif key in ("Local", "LogDir", "Trace") and value.startswith("/"):
                    value = self.path(self.on_machine(value))
                line = key + "=" + value
            out.append(line)
        for key, value in (extra or {}).items():
            out.append(key + "=" + value)
        ini = os.path.join(self.dir, example)
        with open(ini, "w", newline="\r\n") as f:
            f.write("\n".join(out) + "\n")
        return ini

    def host_run(self, *argv):
        cmd = ([self.args.wine] if self.args.wine else []) + [self.host] + list(argv)
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        self.output = p.stdout.decode("latin-1")
        return p.returncode

    def run(self, ini):
        """Runs the job; first `quorinftp --check` must find nothing that stops it."""
        code = self.host_run("--check", self.path(ini))
        self.expect("--check %s gave %s:\n%s" % (os.path.basename(ini), code, self.output), code == 0)
        return self.host_run(self.path(ini))

    def expect(self, what, ok):
        if not ok:
            self.failures.append(what)

    def expect_code(self, code, want):
        self.expect("result %s, not %s; output:\n%s%s" % (code, want, self.output, self.log_text()),
                    code == want)

    def log_text(self, folder=None):
        log = os.path.join(folder or self.host_dir, self.stem + ".LOG")
        return open(log, encoding="latin-1").read() if os.path.exists(log) else ""

    def stop(self):
        if self.server:
            self.server.stop()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def fill(folder, files=None):
    """Makes the folder, with the files (name -> bytes) in it."""
    os.makedirs(folder, exist_ok=True)
    for name, data in (files or {}).items():
        write(os.path.join(folder, name), data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def names(folder, hidden=False):
    if not os.path.isdir(folder):
        return []
    return sorted(n for n in os.listdir(folder)
                  if (hidden or not n.startswith(".")) and os.path.isfile(os.path.join(folder, n)))


def blob(size, seed):
    out, block = bytearray(), seed.encode()
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


# ------------------------------------------------------------------ the examples

def example_nightly_upload(c):
    c.start_server()
    outbox = c.on_machine("/srv/quorinftp/outbox")
    remote = c.on_server("/incoming/reports")
    logs = c.on_machine("/var/log/quorinftp")
    fill(logs)
    fill(outbox, {"sales.csv": blob(40000, "sales"), "stock.txt": b"stock\r\n",
                  "kept.log": b"not a report\r\n", "again.txt": b"new copy\r\n"})
    fill(remote, {"again.txt": b"sent last night\r\n"})
    code = c.run(c.ini_from_example("nightly-upload.ini"))
    c.expect_code(code, 0)
    c.expect("sent files on the server", names(remote) == ["again.txt", "sales.csv", "stock.txt"])
    c.expect("sales.csv arrived whole", read(os.path.join(remote, "sales.csv")) == blob(40000, "sales"))
    c.expect("the server's again.txt kept", read(os.path.join(remote, "again.txt")) == b"sent last night\r\n")
    c.expect("sent files deleted, skipped and unmatched ones kept: %s" % names(outbox),
             names(outbox) == ["again.txt", "kept.log"])
    c.expect("the log lies in LogDir", "Disconnessione in corso" in c.log_text(logs))
    c.expect("no log beside the host", not os.path.exists(os.path.join(c.host_dir, c.stem + ".LOG")))


def example_download_inbox(c):
    c.start_server()
    remote = c.on_server("/outgoing/orders")
    work = c.on_machine("/srv/quorinftp/work")
    inbox = c.on_machine("/srv/quorinftp/INBOX")
    fill(work)
    fill(inbox)
    fill(remote, {"o-1001.xml": b"<order id='1001'/>\r\n", "o-1002.xml": blob(70000, "order"),
                  "readme.txt": b"not an order\r\n"})
    code = c.run(c.ini_from_example("download-inbox.ini"))
    c.expect_code(code, 0)
    c.expect("orders in the inbox: %s" % names(inbox), names(inbox) == ["o-1001.xml", "o-1002.xml"])
    c.expect("o-1002.xml whole", read(os.path.join(inbox, "o-1002.xml")) == blob(70000, "order"))
    c.expect("nothing left in Local: %s" % names(work, True), names(work, True) == [])
    c.expect("orders deleted on the server: %s" % names(remote), names(remote) == ["readme.txt"])
    markers = names(c.on_machine("/srv/quorinftp"))
    c.expect("markers beside Local: %s" % markers, markers == ["ZELT3END.LOG", "ZELT3OK.LOG"])


def example_sync(c):
    c.start_server()
    remote = c.on_server("/shared")
    local = c.on_machine("/srv/quorinftp/shared")
    fill(local, {"mine.txt": b"from the client\r\n", "both.txt": b"client copy\r\n"})
    fill(remote, {"theirs.dat": blob(5000, "theirs"), "both.txt": b"server copy\r\n"})
    ini = c.ini_from_example("sync.ini")
    code = c.run(ini)
    c.expect_code(code, 0)
    c.expect("server side: %s" % names(remote), names(remote) == ["both.txt", "mine.txt", "theirs.dat"])
    c.expect("local side: %s" % names(local), names(local) == ["both.txt", "mine.txt", "theirs.dat"])
    c.expect("nothing replaced", read(os.path.join(local, "both.txt")) == b"client copy\r\n" and
             read(os.path.join(remote, "both.txt")) == b"server copy\r\n")
    c.expect("theirs.dat whole", read(os.path.join(local, "theirs.dat")) == blob(5000, "theirs"))
    # Run again: everything is on both sides, nothing moves, still 0.
    code = c.run(ini)
    c.expect_code(code, 0)


def example_tls_pinned(c):
    certs = os.path.join(c.dir, "certs")
    os.makedirs(certs)
    subprocess.run(["/bin/sh", os.path.join(SUPPORT, "tls_test_certs.sh"), certs], check=True)
    c.start_server(os.path.join(certs, "self.pem"), os.path.join(certs, "self.key"))
    local = c.on_machine("/srv/quorinftp/secure")
    fill(local)
    fill(c.server_root, {"statement.pdf": blob(30000, "statement")})
    # The example's own placeholder pin names no real certificate: refused (3).
    code = c.run(c.ini_from_example("tls-pinned.ini"))
    c.expect_code(code, 3)
    c.expect("the refusal names the certificate",
             "Certificato del server non valido o diverso da quello indicato" in c.log_text())
    c.expect("nothing fetched without the right pin", names(local) == [])
    # With the pin of the server's certificate, written as openssl prints it.
    fp = open(os.path.join(certs, "self.fp")).read().strip().upper()
    pin = ":".join(fp[i:i + 2] for i in range(0, len(fp), 2))
    code = c.run(c.ini_from_example("tls-pinned.ini", certificate=pin))
    c.expect_code(code, 0)
    c.expect("statement.pdf fetched over TLS", names(local) == ["statement.pdf"] and
             read(os.path.join(local, "statement.pdf")) == blob(30000, "statement"))


def example_flaky_line(c):
    c.start_server()
    remote = c.on_server("/exchange")
    local = c.on_machine("/srv/quorinftp/exchange")
    fill(local, {"readings.bin": blob(200000, "readings")})
    fill(remote, {"firmware.bin": blob(150000, "firmware")})
    code = c.run(c.ini_from_example("flaky-line.ini"))
    c.expect_code(code, 0)
    c.expect("server: %s" % names(remote, True), names(remote, True) == ["firmware.bin", "readings.bin"])
    c.expect("local: %s" % names(local, True), names(local, True) == ["firmware.bin", "readings.bin"])
    c.expect("both whole", read(os.path.join(remote, "readings.bin")) == blob(200000, "readings") and
             read(os.path.join(local, "firmware.bin")) == blob(150000, "firmware"))


def example_trace_failing_job(c):
    c.start_server()
    for folder in (c.on_server("/outgoing/orders"), c.on_machine("/srv/quorinftp/work"),
                   c.on_machine("/var/log/quorinftp")):
        fill(folder)
    code = c.run(c.ini_from_example("trace-failing-job.ini"))
    c.expect_code(code, 4)
    trace_file = c.on_machine("/var/log/quorinftp/job.trc")
    trace = open(trace_file, encoding="latin-1").read() if os.path.exists(trace_file) else ""
    c.expect("the trace names the refused folder:\n" + trace,
             re.search(r"^[0-9:.]+ ! PrepareDirs: .*55\d", trace, re.M) is not None)
    c.expect("the trace masks the password", "PASS ****" in trace and PASSWORD not in trace)
    c.expect("the log has the job's line", "Percorso specificato non valido!" in c.log_text())


# ------------------------------------------------------------------ LogDir

def logdir_relative_gets_both_files(c):
    """LogDir relative to the host's folder: the activity log and the error file
    of a failing job lie there, nothing beside the host."""
    c.start_server()
    fill(os.path.join(c.host_dir, "logs"))
    fill(c.on_machine("/srv/quorinftp/work"))
    ini = c.ini_from_example("trace-failing-job.ini", extra={"LogDir": "logs"})
    code = c.run(ini)
    c.expect_code(code, 4)
    logs = os.path.join(c.host_dir, "logs")
    c.expect("log files in LogDir: %s" % names(logs),
             names(logs) == [c.stem + ".ERR", c.stem + ".LOG"])
    c.expect("the error file holds the last error",
             "Percorso specificato non valido!" in open(os.path.join(logs, c.stem + ".ERR"),
                                                        encoding="latin-1").read())
    c.expect("nothing beside the host: %s" % names(c.host_dir),
             not any(n.endswith((".LOG", ".ERR")) for n in names(c.host_dir)))


def logdir_that_cannot_be_written_is_told_and_the_job_runs(c):
    """A LogDir that does not exist: --check calls it an error (the job would leave
    no .LOG and no .ERR); run all the same, the person is told, and the job still
    runs to its result (the upload arrives)."""
    c.start_server()
    outbox = c.on_machine("/srv/quorinftp/outbox")
    fill(c.on_server("/incoming/reports"))
    fill(outbox, {"sales.csv": b"1,2,3\r\n"})
    ini = c.ini_from_example("nightly-upload.ini")   # /var/log/quorinftp is missing
    checked = c.host_run("--check", c.path(ini))
    c.expect("--check calls the missing log folder an error (exit %s):\n%s" % (checked, c.output),
             checked == 1 and "error: LogDir" in c.output)
    code = c.host_run(c.path(ini))
    c.expect_code(code, 0)
    c.expect("the upload ran", names(c.on_server("/incoming/reports")) == ["sales.csv"])
    c.expect("the person is told: " + c.output, "cannot be written" in c.output)
    c.expect("no folder made", not os.path.exists(c.on_machine("/var/log/quorinftp")))


CASES = [example_nightly_upload, example_download_inbox, example_sync, example_tls_pinned,
         example_flaky_line, example_trace_failing_job, logdir_relative_gets_both_files,
         logdir_that_cannot_be_written_is_told_and_the_job_runs]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--wine", default="")
    ap.add_argument("--only", default="", help="run the cases whose name holds this text")
    args = ap.parse_args()
    # Every example file has a case (a new example without one fails here).
    covered = {f.__name__[len("example_"):].replace("_", "-") + ".ini"
               for f in CASES if f.__name__.startswith("example_")}
    shipped = {n for n in os.listdir(EXAMPLES) if n.endswith(".ini")}
    failed = []
    if not args.only and shipped != covered:
        failed.append("examples without a case: %s; cases without an example: %s"
                      % (sorted(shipped - covered), sorted(covered - shipped)))
    base = tempfile.mkdtemp(prefix="quorinftp-examples-")
    try:
        for case in CASES:
            if args.only and args.only not in case.__name__:
                continue
            c = Case(args, base, case.__name__)
            try:
                case(c)
            except Exception as e:  # a broken set-up is that case's failure
                c.failures.append("%s: %s" % (type(e).__name__, e))
            finally:
                c.stop()
            print("%s %s" % ("ok  " if not c.failures else "FAIL", case.__name__))
            for f in c.failures:
                print("     " + f.replace("\n", "\n     "))
            if c.failures:
                failed.append(case.__name__)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for f in failed:
        print("FAILED: " + f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
