#!/usr/bin/python3
"""The native host program under a pseudo-terminal, as a user at a terminal runs it:
the terminal status view shows the caption, the job's log lines and the file's
progress line; Ctrl-C in the middle of a slow download is the close request, so
the download fails and the job ends with result 6, the receive error and then the
logout line (in the log: the view has closed). A job without a terminal draws nothing: its
lines, the cause and the summary go to standard error as plain lines.

Usage: window_terminal_e2e.py --build-dir NATIVE_BUILD
"""
import argparse
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e_common import CAPTION, FAILURES, JobDir, Server, check, checks_result, random_bytes  # noqa: E402


def read_until(fd, out, pattern, timeout):
    """Reads the terminal into `out` (a bytearray) until `pattern` matches or time is up."""
    end = time.time() + timeout
    while time.time() < end:
        if pattern is not None and re.search(pattern, bytes(out)):
            return True
        r, _, _ = select.select([fd], [], [], 0.1)
        if not r:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:  # EIO: the program has ended and closed its side
            return pattern is None
        if not data:
            return pattern is None
        out.extend(data)
    return False


def ctrl_c_during_download(build):
    j = JobDir(os.path.join(build, "quorinftp"), os.path.join(build, "libQuorinFTP.so"), False)
    srv = Server(j.remote, write_limit=64 * 1024)
    try:
        open(os.path.join(j.box, "big.bin"), "wb").write(random_bytes(4 * 1024 * 1024, 4))
        ini = j.write_ini(srv.port, Operation="DL", Passive=1)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(j.root)
            os.execv(j.exe, [j.exe, ini])
        out = bytearray()
        # The download has begun and its progress line has left 0 %.
        moving = read_until(fd, out, rb"(?s)Ricezione - big\.bin.*\r\x1b\[K\[#+-*\] +[1-9][0-9]?%  [0-9.]+ [KM]?B / 4\.0 MB", 60)
        check(moving, "the progress line moves during the download")
        os.write(fd, b"\x03")
        read_until(fd, out, None, 60)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -os.WTERMSIG(status)
        text = bytes(out).decode("latin-1")
        check(code == 6, "Ctrl-C during the download: result 6 (got %s)" % code)
        check(CAPTION in text, "the terminal shows the caption")
        for line in ("Inizializazione...", "Ricerca Server in corso ...", "Tentativo di connessione N1 ...",
                     "Ricezione - big.bin  4096KB"):
            check(line in text, "the terminal shows %r" % line)
        check(text.find(CAPTION) < text.find("Inizializazione..."), "caption first")
        check(re.search(r"\r\x1b\[K\[#+-*\] +[0-9]+%", text) is not None, "the progress line is redrawn in place")
        # Ctrl-C closed the view: what the job logs after it goes to the hidden pane.
        check("Errore di ricezione dati!" not in text, "nothing drawn after the close request")
        # But how the job ended: the summary, marked as cancelled.
        check(re.search(r"(?:\n|\x1b\[K)cancelled; sent 0 files \(0 B\), received 0 files \(0 B\), skipped 0, deleted 0; "
                        r"[0-9.]+ s; result 6: download failed\r?\n", text) is not None,
              "after Ctrl-C the summary, beginning with 'cancelled'")
        msgs = j.log_messages() or []
        check("Errore: Errore di ricezione dati!" in msgs and "Disconnessione in corso ..." in msgs and
              msgs.index("Errore: Errore di ricezione dati!") < msgs.index("Disconnessione in corso ..."),
              "log: the receive error, then the logout line: %s" % msgs[-4:])
        check(msgs[-1:] == [""], "log: the job ended as usual (closing empty line)")
        check(not os.path.exists(os.path.join(j.local, "big.bin")), "no cut-off file under the real name")
        if FAILURES:
            print(repr(text[-2000:]))
    finally:
        srv.close()
        j.remove()


def no_terminal_plain_lines(build):
    j = JobDir(os.path.join(build, "quorinftp"), os.path.join(build, "libQuorinFTP.so"), False)
    try:
        # Its own session: no controlling terminal, standard output a pipe.
        p = subprocess.run([j.exe, os.path.join(j.root, "missing.ini")], cwd=j.root, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True,
                           timeout=60)
        check(p.returncode == 1, "without a terminal: result 1 for a missing configuration")
        check(CAPTION.encode() not in p.stdout and b"%" not in p.stdout and b"\x1b" not in p.stdout,
              "without a terminal: nothing drawn (%r)" % p.stdout[:200])
        lines = p.stdout.decode("latin-1").split("\n")
        check(lines[:3] == ["", "Inizializazione...", "Errore: Impossibile trovare il file di configurazione!"] and
              lines[3].startswith("   no such file: ") and lines[3].endswith("missing.ini") and
              lines[4].endswith("; result 1: configuration file not found") and lines[5:] == [""],
              "without a terminal: the lines, the cause and the summary as plain lines %r" % lines)
        check((j.log_messages() or [])[-1:] == ["Errore: Impossibile trovare il file di configurazione!"],
              "without a terminal: the log still has the lines")
    finally:
        j.remove()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    args = ap.parse_args()
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    ctrl_c_during_download(args.build_dir)
    no_terminal_plain_lines(args.build_dir)
    return checks_result()


if __name__ == "__main__":
    sys.exit(main())
