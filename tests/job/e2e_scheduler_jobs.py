#!/usr/bin/python3
"""The host program as a scheduler runs it (cron, a .bat of the Windows task
scheduler with its output redirected), natively and, with --wine, the Windows build
under Wine, against pyftpdlib on loopback:

- redirected: standard output and error redirected to a file: a wrong password and
  a refused port leave the log lines, the cause under the error line and the
  summary in that file; the activity log and the error file keep today's lines.
- timeout: TimeOut=5 against a server that accepts and never greets: five attempts,
  each ended by the time-out, result 3 (the job ends well inside the test's limit).
- lock: Lock=1, two runs of one job started together: one runs to its end, the other
  ends at once with result 1 and the cause, writing nothing; a run killed while it
  held the lock does not block the next one.
- diskfull (root: a small tmpfs as Local): a download into a full disk gives result
  6 and the cause "no space left on device".

Usage: e2e_scheduler_jobs.py --host HOST --library LIB [--wine cmake/wine-run.sh] [--only CASE ...]
"""
import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e_common import FAILURES, JobDir, Server, check, checks_result, random_bytes  # noqa: E402
from ftp_servers import free_port  # noqa: E402


def command(args, j, ini):
    return ([args.wine] if args.wine else []) + [j.exe, ini]


def refused_login_log():
    return (["", "Inizializazione...", "Avvio connessione internet ...", "Ricerca Server in corso ..."] +
            ["Tentativo di connessione N%d ..." % n for n in range(1, 6)] +
            ["Errore: Connessione al server non riuscita!", "Errore: Verificare la connessione ad internet.", ""])


def run_redirected(args, j, ini):
    """Runs the job with both output streams redirected to one file, as a .bat with
    >job.txt 2>&1 does; gives the exit code and the file's lines."""
    out = os.path.join(j.root, "scheduler.txt")
    with open(out, "wb") as f:
        p = subprocess.run(command(args, j, ini), cwd=j.root, stdin=subprocess.DEVNULL, stdout=f,
                           stderr=subprocess.STDOUT, start_new_session=True, timeout=300)
    with open(out, "rb") as f:
        text = f.read().decode("latin-1")
    return p.returncode, text.replace("\r\n", "\n").split("\n")


def summary_of(lines):
    for line in reversed(lines):
        if line.startswith("sent "):
            return line
    return ""


def redirected(args):
    j = JobDir(args.host, args.library, bool(args.wine))
    srv = Server(j.remote)
    try:
        code, lines = run_redirected(args, j, j.write_ini(srv.port, Operation="DL", Passive=1, Pwd="wrong"))
        check(code == 3, "redirected, wrong password: result 3 (got %s)" % code)
        at = lines.index("Errore: Connessione al server non riuscita!") if \
            "Errore: Connessione al server non riuscita!" in lines else -1
        check(at >= 0 and lines[at + 1].startswith("   530 "),
              "redirected, wrong password: the server's 530 under the error line\n%s" % lines)
        check(lines[:4] == ["", "Inizializazione...", "Avvio connessione internet ...", "Ricerca Server in corso ..."],
              "redirected, wrong password: the log lines in the file\n%s" % lines[:6])
        check(summary_of(lines).endswith("; result 3: no login after five attempts"),
              "redirected, wrong password: the summary in the file\n%s" % lines[-4:])
        check(j.log_messages() == refused_login_log(), "redirected, wrong password: the log of today")
        err = open(j.err_path(), "rb").read().decode("latin-1")
        check(err.endswith(" Verificare la connessione ad internet.\r\n") and err.count("\r\n") == 1,
              "redirected, wrong password: the .ERR file keeps its one line (%r)" % err)

        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = s.getsockname()[1]
        code, lines = run_redirected(args, j, j.write_ini(closed, Operation="DL", Passive=1))
        check(code == 3, "redirected, refused port: result 3 (got %s)" % code)
        check("   connection refused" in lines and
              lines.index("   connection refused") == lines.index("Errore: Connessione al server non riuscita!") + 1,
              "redirected, refused port: 'connection refused' under the error line\n%s" % lines)
        check(summary_of(lines).endswith("; result 3: no login after five attempts"),
              "redirected, refused port: the summary in the file\n%s" % lines[-4:])
    finally:
        srv.close()
        j.remove()


class SilentServer:
    """Accepts connections and never says a word."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.accepted = 0
        self.conns = []
        self.stop = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stop:
            try:
                c, _ = self.sock.accept()
                self.conns.append(c)
                self.accepted += 1
            except OSError:
                pass

    def close(self):
        self.stop = True
        self.thread.join(5)
        for c in self.conns:
            c.close()
        self.sock.close()


def timeout(args):
    j = JobDir(args.host, args.library, bool(args.wine))
    srv = SilentServer()
    try:
        start = time.time()
        code, lines = run_redirected(args, j, j.write_ini(srv.port, Operation="DL", Passive=1, TimeOut=5))
        print("     TimeOut=5, silent server: the job took %.1f s" % (time.time() - start))
        check(code == 3, "TimeOut=5, silent server: result 3 (got %s)" % code)
        check(srv.accepted == 5, "TimeOut=5: five connections, one per attempt (got %d)" % srv.accepted)
        check("   timed out: no answer within the time-out" in lines,
              "TimeOut=5: the cause is the time-out\n%s" % lines)
        check(j.log_messages() == refused_login_log(), "TimeOut=5: the log of today's five attempts")
    finally:
        srv.close()
        j.remove()


def wait_for_log(j, line, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if line in (j.log_messages() or []):
            return True
        time.sleep(0.05)
    return False


def lock(args):
    windows = bool(args.wine)
    j = JobDir(args.host, args.library, windows)
    srv = Server(j.remote, write_limit=100 * 1024)
    try:
        payload = random_bytes(400 * 1024, 3)
        open(os.path.join(j.box, "big.bin"), "wb").write(payload)
        ini = j.write_ini(srv.port, Operation="DL", Passive=1, Lock=1)
        outs = [os.path.join(j.root, "run%d.txt" % i) for i in (1, 2)]
        files = [open(o, "wb") for o in outs]
        runs = []
        for f in files:
            runs.append(subprocess.Popen(command(args, j, ini), cwd=j.root, stdin=subprocess.DEVNULL, stdout=f,
                                         stderr=subprocess.STDOUT, start_new_session=True))
            # Natively both start at once. Under Wine a second program of the prefix
            # may start only once the first has come up, so it starts when the first
            # run is under way (its log shows the login).
            if windows and len(runs) == 1:
                check(wait_for_log(j, "Tentativo di connessione N1 ...", 120), "Lock=1: the first run is under way")
        codes = [r.wait(300) for r in runs]
        for f in files:
            f.close()
        texts = [open(o, "rb").read().decode("latin-1").replace("\r\n", "\n") for o in outs]
        check(sorted(codes) == [0, 1], "Lock=1, two runs together: one 0, one 1 (got %s)" % codes)
        if sorted(codes) == [0, 1]:
            loser = codes.index(1)
            winner = 1 - loser
            said = texts[loser].strip().split("\n")
            m = re.match(r"^another run of this job is under way \(started "
                         r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ, process (\d+)\)$", said[-1] if said else "")
            check(m is not None and len(said) == 1,
                  "Lock=1: the second run says only the cause\n%s" % texts[loser])
            if not windows and m:
                check(int(m.group(1)) == runs[winner].pid, "Lock=1: the cause names the running process")
            check("Ricezione - big.bin  400KB" in texts[winner], "Lock=1: the first run received the file")
        got = open(os.path.join(j.local, "big.bin"), "rb").read() if os.path.exists(os.path.join(j.local, "big.bin")) else b""
        check(got == payload, "Lock=1: the file arrived whole")
        msgs = j.log_messages() or []
        check(msgs.count("Inizializazione...") == 1 and msgs[-1:] == [""] and "Errore" not in "".join(msgs),
              "Lock=1: the log holds one job's lines only\n%s" % msgs)
        check(not os.path.exists(j.err_path()), "Lock=1: no error file")
        check(os.path.exists(j.ini + ".lock"), "Lock=1: the lock file lies beside the job file")

        # A run killed while it holds the lock: the next one runs.
        silent = SilentServer()
        try:
            ini = j.write_ini(silent.port, Operation="DL", Passive=1, Lock=1)
            victim = subprocess.Popen(command(args, j, ini), cwd=j.root, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            held = wait_for_log(j, "Tentativo di connessione N1 ...", 120)
            check(held, "Lock=1: the run to kill got to its login")
            # The whole group: under Wine the Windows process lives in wine's own child.
            os.killpg(victim.pid, signal.SIGKILL)
            victim.wait(60)
            if windows:
                time.sleep(1)  # wineserver closes the handles of the dead process
        finally:
            silent.close()
        os.remove(os.path.join(j.local, "big.bin"))
        ini = j.write_ini(srv.port, Operation="DL", Passive=1, Lock=1)
        code, lines = run_redirected(args, j, ini)
        check(code == 0, "Lock=1: after a killed run the next one runs (result %s)\n%s" % (code, lines))
        check(os.path.exists(os.path.join(j.local, "big.bin")), "Lock=1: after a killed run the file arrives")
    finally:
        srv.close()
        j.remove()


def diskfull(args):
    if os.geteuid() != 0:
        check(False, "diskfull: needs root to mount a small tmpfs (CI runs as root)")
        return
    j = JobDir(args.host, args.library, bool(args.wine))
    srv = Server(j.remote)
    mounted = False
    try:
        open(os.path.join(j.box, "huge.bin"), "wb").write(random_bytes(600 * 1024, 5))
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", j.local], check=True, timeout=30)
        mounted = True
        code, lines = run_redirected(args, j, j.write_ini(srv.port, Operation="DL", Passive=1))
        check(code == 6, "full disk: result 6 (got %s)" % code)
        causes = [line for line in lines if line.startswith("   ")]
        check(any(line.endswith(": no space left on device") and "cannot write " in line for line in causes),
              "full disk: 'no space left on device' under the error line\n%s" % lines)
        check(not os.path.exists(os.path.join(j.local, "huge.bin")), "full disk: no cut file under the real name")
    finally:
        if mounted:
            subprocess.run(["umount", j.local], timeout=30)
        srv.close()
        j.remove()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--wine", default="")
    ap.add_argument("--only", nargs="*", default=None)
    args = ap.parse_args()
    cases = {"redirected": redirected, "timeout": timeout, "lock": lock, "diskfull": diskfull}
    for name in args.only or list(cases):
        start = time.time()
        cases[name](args)
        print("---- %s done in %.1f s" % (name, time.time() - start))
    return checks_result()


if __name__ == "__main__":
    sys.exit(main())
