#!/usr/bin/python3
"""The host program as cron and a person at a terminal run it, against pyftpdlib on
loopback:

- retries: with Retries=3 a server that comes up a few seconds after the job began
  is reached (result 0, the file received); without Retries the job against the
  same closed port ends as it always did (five attempts, result 3, the same log).
- cron (native): without a terminal the host writes the log lines, the cause under
  the error line and the summary to standard error, nothing to standard output;
  the log file keeps its lines.
- tmux (native): the terminal view of a throttled download shows the file's bytes,
  rate and time left while it moves, and the summary at the end; a refused login
  shows the server's reply under the error line, a closed port "connection refused",
  a certificate that is not the pinned one the server's fingerprint.
- unknown-host (native, inside tests/support/nxdomain_resolver.py): "no such host"
  on standard error and in the terminal view.

Usage: e2e_causes.py --host HOST --library LIB [--wine cmake/wine-run.sh] [--only CASE ...]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from ftp_servers import SUPPORT, free_port  # noqa: E402
from window_e2e_common import FAILURES, PASSWORD, USER, JobDir, Server, check, checks_result, random_bytes  # noqa: E402


def quiet_port():
    """A free port below the system's range for outgoing connections, so that no
    client socket of another test takes it while the job waits for its server."""
    import random
    import socket
    for _ in range(200):
        port = random.randint(20000, 29999)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    return free_port()


def refused_login_log():
    return (["", "Inizializazione...", "Avvio connessione internet ...", "Ricerca Server in corso ..."] +
            ["Tentativo di connessione N%d ..." % n for n in range(1, 6)] +
            ["Errore: Connessione al server non riuscita!", "Errore: Verificare la connessione ad internet.", ""])


def command(args, j, ini):
    return ([args.wine] if args.wine else []) + [j.exe, ini]


def retries(args):
    windows = bool(args.wine)
    # Without Retries: the closed port fails the job at once, exactly as before.
    j = JobDir(args.host, args.library, windows)
    try:
        port = free_port()
        ini = j.write_ini(port, Operation="DL", Passive=1)
        p = subprocess.run(command(args, j, ini), cwd=j.root, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        check(p.returncode == 3, "no Retries: result 3 (got %s)" % p.returncode)
        check(j.log_messages() == refused_login_log(), "no Retries: the log of today %s" % j.log_messages())
    finally:
        j.remove()

    # Retries=3: the server comes up 1.5 s after the first attempt.
    j = JobDir(args.host, args.library, windows)
    srv = None
    try:
        open(os.path.join(j.box, "late.txt"), "wb").write(b"worth the wait\r\n")
        port = quiet_port()
        ini = j.write_ini(port, Operation="DL", Passive=1, Retries=3)
        host = subprocess.Popen(command(args, j, ini), cwd=j.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        end = time.time() + 120
        while time.time() < end and "Tentativo di connessione N1 ..." not in (j.log_messages() or []):
            time.sleep(0.05)
        time.sleep(1.5)
        srv = Server(j.remote, port=port)
        out, _ = host.communicate(timeout=300)
        msgs = j.log_messages() or []
        check(host.returncode == 0, "Retries=3, server up late: result 0 (got %s)" % host.returncode)
        check(os.path.exists(os.path.join(j.local, "late.txt")), "Retries=3: the file was received")
        check("Nuovo tentativo 1 di 3 - connessione al server" in msgs, "Retries=3: the retry is logged")
        first = msgs.index("Nuovo tentativo 1 di 3 - connessione al server") if msgs else 0
        check(msgs[first - 5:first] == ["Tentativo di connessione N%d ..." % n for n in range(1, 6)],
              "Retries=3: five attempts before the retry")
        check("Errore: Connessione al server non riuscita!" not in msgs, "Retries=3: no login error")
        if FAILURES:
            print(out.decode("latin-1"))
            print(msgs)
    finally:
        if srv:
            srv.close()
        j.remove()


def cron(args):
    j = JobDir(args.host, args.library, False)
    srv = Server(j.remote)
    try:
        ini = j.write_ini(srv.port, Operation="DL", Passive=1, Pwd="wrong")
        p = subprocess.run([j.exe, ini], cwd=j.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, start_new_session=True, timeout=300)
        err = p.stderr.decode("latin-1")
        check(p.returncode == 3, "cron: result 3 (got %s)" % p.returncode)
        check(p.stdout == b"", "cron: nothing on standard output (%r)" % p.stdout[:200])
        check(err.splitlines()[:4] == ["", "Inizializazione...", "Avvio connessione internet ...",
                                       "Ricerca Server in corso ..."], "cron: the log lines on standard error")
        check("\x1b" not in err and "\r" not in err, "cron: plain lines, no terminal control")
        check("Errore: Connessione al server non riuscita!\n   530 " in err,
              "cron: the server's 530 under the error line")
        last = err.splitlines()[-1] if err.splitlines() else ""
        check(last.startswith("sent 0 files (0 B), received 0 files (0 B), skipped 0, deleted 0; ") and
              last.endswith("; result 3: no login after five attempts"), "cron: the summary last (%r)" % last)
        check(j.log_messages() == refused_login_log(), "cron: the log file's lines of today")
        if FAILURES:
            print(err)
    finally:
        srv.close()
        j.remove()


class Tmux:
    """A tmux server of its own (socket name), one window 100 x 30."""

    def __init__(self):
        self.sock = "qf-%s" % uuid.uuid4().hex[:12]

    def run(self, *a):
        return subprocess.run(["tmux", "-L", self.sock] + list(a), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=30).stdout.decode("utf-8", "replace")

    def start(self, cwd):
        self.run("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "30", "-c", cwd)

    def screen(self):
        return self.run("capture-pane", "-p", "-J")

    def stop(self):
        self.run("kill-server")

    def job(self, exe, ini, clear=False):
        """Types the host's command line (after clearing the screen) and gives the
        screen once the shell has echoed the job's exit code."""
        if clear:
            self.run("send-keys", "clear", "Enter")
            time.sleep(0.5)
        self.run("send-keys", "%s %s; echo DONE-$?" % (exe, ini), "Enter")
        return wait_screen(self, lambda s: re.search(r"DONE-[0-9]", s), 120)


def wait_screen(t, pred, seconds):
    end = time.time() + seconds
    s = ""
    while time.time() < end:
        s = t.screen()
        if pred(s):
            return s
        time.sleep(0.2)
    return s


def tmux(args):
    if not shutil.which("tmux"):
        check(False, "tmux is installed (tools/setup.sh)")
        return
    j = JobDir(args.host, args.library, False)
    srv = Server(j.remote, write_limit=256 * 1024)
    t = Tmux()
    try:
        open(os.path.join(j.box, "slow.bin"), "wb").write(random_bytes(3 * 1024 * 1024, 7))
        ini = j.write_ini(srv.port, Operation="DL", Passive=1)
        t.start(j.root)
        t.run("send-keys", "%s %s; echo DONE-$?" % (j.exe, ini), "Enter")
        progress = re.compile(r"\] +[0-9]+%  [0-9.]+ (?:B|KB|MB) / 3\.0 MB  [0-9.]+ (?:KB|MB)/s  [0-9:]+(?: s)? left")
        during = wait_screen(t, lambda s: progress.search(s) is not None, 60)
        check(progress.search(during) is not None, "tmux: bytes done / total, rate and time left during the "
              "download:\n" + during)
        check("Ricezione - slow.bin  3072KB" in during, "tmux: the receive line above the progress line")
        after = wait_screen(t, lambda s: re.search(r"DONE-[0-9]", s), 120)
        check("DONE-0" in after, "tmux: the job ended with result 0")
        check(re.search(r"sent 0 files \(0 B\), received 1 file \(3\.0 MB\), skipped 0, deleted 0; "
                        r"[0-9.]+ s; result 0: nothing failed", after) is not None,
              "tmux: the summary at the end:\n" + after)
        # A refused login in the same terminal: the server's reply under the error line.
        after = t.job(j.exe, j.write_ini(srv.port, Operation="DL", Passive=1, Pwd="wrong"), clear=True)
        check(re.search(r"Errore: Connessione al server non riuscita!\n   530 ", after) is not None,
              "tmux: the 530 under the error line:\n" + after)
        check("DONE-3" in after, "tmux: result 3")
        # A closed port: "connection refused" under the error line.
        after = t.job(j.exe, j.write_ini(quiet_port(), Operation="DL", Passive=1), clear=True)
        check(re.search(r"Errore: Connessione al server non riuscita!\n   connection refused\n", after) is not None,
              "tmux: connection refused under the error line:\n" + after)
    finally:
        t.stop()
        srv.close()
        j.remove()


def pinned_certificate(args):
    """A TLS server whose certificate is not the pinned one: the terminal view names
    the server's fingerprint, ready to paste, under the error line."""
    certs = tempfile.mkdtemp(prefix="qf-e2e-certs-")
    j = JobDir(args.host, args.library, False)
    t = Tmux()
    srv = None
    try:
        subprocess.run(["sh", os.path.join(SUPPORT, "tls_test_certs.sh"), certs], check=True, timeout=120)
        hex_fp = open(os.path.join(certs, "good.fp")).read().strip()
        good_fp = ":".join(hex_fp[i:i + 2] for i in range(0, len(hex_fp), 2)).upper()
        self_fp = open(os.path.join(certs, "self.fp")).read().strip()
        port_file = os.path.join(j.root, "port")
        srv = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "ftp_servers.py"), "pyftpdlib", j.remote,
                                port_file, USER, PASSWORD, os.path.join(certs, "good.pem"),
                                os.path.join(certs, "good.key")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.time() + 30
        while time.time() < end and not (os.path.exists(port_file) and open(port_file).read().strip()):
            time.sleep(0.1)
        port = int(open(port_file).read().strip())
        ini = j.write_ini(port, Operation="DL", Passive=1, Secure=1, Certificate=self_fp)
        t.start(j.root)
        after = t.job(j.exe, ini)
        check(re.search(r"Errore: Connessione al server non riuscita!\n   certificate does not match the pin; "
                        r"the server's is SHA256 " + good_fp + r"\n", after) is not None,
              "pinned certificate: the server's fingerprint under the error line:\n" + after)
        check("DONE-3" in after, "pinned certificate: result 3")
        check(j.log_messages() == refused_login_log()[:5] +
              ["Certificato del server non valido o diverso da quello indicato"] + refused_login_log()[5:],
              "pinned certificate: the log file's lines of today %s" % j.log_messages())
    finally:
        t.stop()
        if srv:
            srv.terminate()
            srv.wait(10)
        j.remove()
        shutil.rmtree(certs, ignore_errors=True)


def unknown_host(args):
    """Inside nxdomain_resolver.py (a resolver on loopback that knows no names): the
    cause on standard error without a terminal, and in the terminal view."""
    name = os.environ.get("QF_TEST_UNKNOWN_HOST")
    if not name:
        print("skipped: run inside nxdomain_resolver.py")
        return
    j = JobDir(args.host, args.library, False)
    t = Tmux()
    try:
        ini = j.write_ini(21, Operation="DL", Passive=1)
        with open(ini) as f:
            text = f.read().replace("Server=127.0.0.1:21", "Server=%s" % name)
        with open(ini, "w", newline="") as f:
            f.write(text)
        p = subprocess.run([j.exe, ini], cwd=j.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, start_new_session=True, timeout=300)
        err = p.stderr.decode("latin-1")
        check(p.returncode == 3, "unknown host: result 3 (got %s)" % p.returncode)
        check("Errore: Connessione al server non riuscita!\n   no such host: %s\n" % name in err,
              "unknown host: 'no such host' and the name under the error line on standard error:\n" + err)
        check(j.log_messages() == refused_login_log(), "unknown host: the log file's lines of today")
        t.start(j.root)
        after = t.job(j.exe, ini)
        check(re.search(r"Errore: Connessione al server non riuscita!\n   no such host: " + re.escape(name) + r"\n",
                        after) is not None,
              "unknown host: 'no such host' in the terminal view:\n" + after)
    finally:
        t.stop()
        j.remove()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--wine", default="")
    ap.add_argument("--only", nargs="*", default=None)
    args = ap.parse_args()
    cases = {"retries": retries, "cron": cron, "tmux": tmux, "tls": pinned_certificate,
             "unknown-host": unknown_host}
    wanted = args.only or (["retries"] if args.wine else ["retries", "cron", "tmux", "tls"])
    for name in wanted:
        start = time.time()
        cases[name](args)
        print("---- %s done in %.1f s" % (name, time.time() - start))
    return checks_result()


if __name__ == "__main__":
    sys.exit(main())
