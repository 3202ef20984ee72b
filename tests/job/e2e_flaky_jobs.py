#!/usr/bin/python3
"""Whole jobs of the host program with the keys for unreliable lines, against real
FTP servers on loopback (vsftpd, pyftpdlib), in passive and active mode:

- Atomic=1: UL and SY byte for byte, and nothing left under a temporary name;
- Resume=1: a 50 MB download cut at about 60 % (the server is throttled and then
  ended while it sends) is finished by the next job with "REST", whole; a remote
  file that changed in between is fetched from the start; a server that refuses
  "REST" gives a full download.

The job talks to the server through a small relay of the control connection in
this program, which records the command lines (and can refuse "REST" itself);
data connections go straight to the server.

  e2e_flaky_jobs.py --host build/native/quorinftp --library build/native/libQuorinFTP.so \
                    --servers vsftpd --modes passive
"""
import os
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import ftp_servers  # noqa: E402
from loopback_relay import LoopbackRelay, kill_tree  # noqa: E402
from e2e_host_jobs import Runner, blob, folder, fill  # noqa: E402
from e2e_driver import drive  # noqa: E402

BIG = 50 * 1024 * 1024
CUT_AT = int(BIG * 0.6)
RATE = 8 * 1024 * 1024  # bytes per second of the throttled server


class ControlRelay(LoopbackRelay):
    """Relays one control connection after another to 127.0.0.1:`port`, keeping
    every command line the client sent; with `refuse_rest` it answers "REST" itself
    with 502 and does not pass it on."""

    def __init__(self, port, refuse_rest=False):
        self.refuse_rest = refuse_rest
        self.commands = []
        self.lock = threading.Lock()
        LoopbackRelay.__init__(self, port)

    def relay(self, client, server):
        threading.Thread(target=self._down, args=(server, client), daemon=True).start()
        threading.Thread(target=self._up, args=(client, server), daemon=True).start()

    def _down(self, server, client):
        try:
            while True:
                data = server.recv(65536)
                if not data:
                    break
                client.sendall(data)
        except OSError:
            pass
        for s in (client, server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _up(self, client, server):
        buf = b""
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    break
                buf += data
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    text = line.rstrip(b"\r").decode("latin-1")
                    with self.lock:
                        self.commands.append(text)
                    if self.refuse_rest and text.upper().startswith("REST "):
                        client.sendall(b"502 Command not implemented.\r\n")
                        continue
                    server.sendall(line + b"\n")
        except OSError:
            pass
        try:
            server.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Throttled:
    """A second server of the same kind over the same folder, sending at RATE; end()
    stops it at once, connections and all."""

    def __init__(self, s):
        self.kind = s.kind
        if s.kind == "vsftpd":
            root = os.path.dirname(s.remote_dir)
            conf = os.path.join(os.path.dirname(root), "vsftpd-throttled.conf")
            # A free port may be taken by another program before vsftpd binds it:
            # then vsftpd ends at once and another port is tried.
            for attempt in range(3):
                self.port = ftp_servers.free_port()
                with open(conf, "w") as f:
                    f.write(ftp_servers.vsftpd_config(self.port, root, {"anon_max_rate": RATE}))
                self.log = open(conf + ".log", "w")
                self.proc = subprocess.Popen([ftp_servers.VSFTPD, conf], stdout=self.log,
                                             stderr=self.log)
                if ftp_servers.wait_port(self.port, self.proc):
                    return
                self.proc.kill()
                self.proc.wait()
                self.log.close()
            raise AssertionError("throttled vsftpd did not start: " + open(conf + ".log").read())
        else:
            import logging
            logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
            self.thread = ftp_servers.ServerThread(s.remote_dir, write_limit=RATE)
            self.port = self.thread.port

    def end(self):
        if self.kind == "vsftpd":
            # The sessions first (children of the listener), then the listener.
            kill_tree(self.proc)
            self.log.close()
        else:
            self.thread.close()


def big_blob(seed):
    import random
    return random.Random(seed).randbytes(BIG)


def kept_parts(local):
    return [n for n in os.listdir(local) if n.startswith(".qf-") and n.endswith(".tmp")]


def run_cut_job(c, ini_text, throttled):
    """Starts the job, ends the throttled server once the temporary file holds
    CUT_AT bytes, and waits for the job. Returns the job's result code."""
    p = os.path.join(c.root, "cut.ini")
    with open(p, "w", newline="") as f:
        f.write(ini_text)
    cmd = ([c.r.wine] if c.r.wine else []) + [c.host, c.r.path(p)]
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    end = time.time() + 300
    cut = False
    while time.time() < end and proc.poll() is None:
        for n in kept_parts(c.local):
            try:
                if os.path.getsize(os.path.join(c.local, n)) >= CUT_AT:
                    cut = True
            except OSError:
                pass
        if cut:
            break
        time.sleep(0.01)
    throttled.end()
    out, _ = proc.communicate(timeout=300)
    c.output = out.decode("latin-1")
    if not cut:
        raise AssertionError("the download never reached the cut; host output: " + c.output[-400:])
    return proc.returncode


def ini(c, s, port, passive, **keys):
    values = {"Server": "127.0.0.1:%d" % port, "User": s.user, "Pwd": s.password,
              "Passive": "1" if passive else "0", "Remote": s.remote,
              "Local": c.r.path(c.local)}
    values.update(keys)
    return "[ZELT]\r\n" + "".join("%s=%s\r\n" % kv for kv in values.items())


def check(problems, c):
    if problems:
        raise AssertionError("\n".join(problems) + "\n  host output: " + c.output[-400:])


def no_temporary_names(where):
    return [n for n in os.listdir(where) if n.startswith(".qf")]


# ----------------------------------------------------------------------------- cases

def case_atomic_upload(c, s, passive):
    sent = {"a.txt": blob(1536, 1), "b.dat": blob(300000, 2), "empty.txt": b""}
    fill(c.local, sent)
    relay = ControlRelay(s.port)
    try:
        c.run(ini(c, s, relay.port, passive, Operation="UL", Atomic="1"))
    finally:
        relay.close()
    problems = []
    if c.code != 0:
        problems.append("result %s, expected 0" % c.code)
    if folder(s.remote_dir) != sent:
        problems.append("server holds %r" % sorted(folder(s.remote_dir)))
    if folder(c.local) != sent:
        problems.append("local folder changed: %r" % sorted(folder(c.local)))
    stors = [x for x in relay.commands if x.startswith("STOR ")]
    if len(stors) != 3 or any(not x[5:].startswith(".qfu-") for x in stors):
        problems.append("STOR lines %r" % stors)
    if len([x for x in relay.commands if x.startswith("RNTO ")]) != 3:
        problems.append("renames: %r" % relay.commands)
    check(problems, c)


def case_atomic_sync(c, s, passive):
    up, down = {"u.bin": blob(700000, 3)}, {"d.bin": blob(500000, 4)}
    fill(c.local, up)
    fill(s.remote_dir, down)
    c.run(ini(c, s, s.port, passive, Operation="SY", Atomic="1"))
    both = dict(up, **down)
    problems = []
    if c.code != 0:
        problems.append("result %s, expected 0" % c.code)
    if folder(s.remote_dir) != both:
        problems.append("server holds %r" % sorted(folder(s.remote_dir)))
    if folder(c.local) != both:
        problems.append("local folder holds %r" % sorted(folder(c.local)))
    check(problems, c)


def resume_case(c, s, passive, between=None, refuse_rest=False):
    data = big_blob(5)
    fill(s.remote_dir, {"big.bin": data})
    keys = dict(Operation="DL", Resume="1", Overwrite="1")
    throttled = Throttled(s)
    relay = ControlRelay(throttled.port)
    try:
        code = run_cut_job(c, ini(c, s, relay.port, passive, **keys), throttled)
    finally:
        relay.close()
    problems = []
    if code != 6:
        problems.append("cut job: result %s, expected 6" % code)
    if os.path.exists(os.path.join(c.local, "big.bin")):
        problems.append("cut job: a file under the real name")
    parts = kept_parts(c.local)
    if len(parts) != 1:
        problems.append("cut job: temporary files %r" % parts)
        check(problems, c)
    kept = os.path.getsize(os.path.join(c.local, parts[0]))
    with open(os.path.join(c.local, parts[0]), "rb") as f:
        if f.read() != data[:kept]:
            problems.append("cut job: the kept part is not the file's beginning")
    if between:
        data = between(s)
    relay = ControlRelay(s.port, refuse_rest=refuse_rest)
    try:
        c.run(ini(c, s, relay.port, passive, **keys))
    finally:
        relay.close()
    if c.code != 0:
        problems.append("next job: result %s, expected 0" % c.code)
    got = folder(c.local)
    if got.get("big.bin") != data:
        problems.append("next job: big.bin is not whole (%d bytes)" % len(got.get("big.bin", b"")))
    if no_temporary_names(c.local):
        problems.append("next job: left %r" % no_temporary_names(c.local))
    rests = [x for x in relay.commands if x.startswith("REST ")]
    retrs = [x for x in relay.commands if x.startswith("RETR ")]
    if between:
        if rests:
            problems.append("changed file: %r sent" % rests)
    elif refuse_rest:
        if rests != ["REST %d" % kept] or retrs != ["RETR big.bin"]:
            problems.append("refused REST: %r" % relay.commands)
    elif rests != ["REST %d" % kept]:
        problems.append("expected REST %d (kept %d of %d bytes), saw %r" % (kept, kept, BIG, rests))
    check(problems, c)


def case_resume_cut_download_finished_by_the_next_job(c, s, passive):
    resume_case(c, s, passive)


def case_resume_changed_file_starts_over(c, s, passive):
    def change(server):
        new = big_blob(6)
        p = os.path.join(server.remote_dir, "big.bin")
        with open(p, "wb") as f:
            f.write(new)
        t = time.time() - 3600
        os.utime(p, (t, t))  # another time (and other bytes), same size
        return new
    resume_case(c, s, passive, between=change)


def case_resume_refused_rest_gives_a_full_download(c, s, passive):
    resume_case(c, s, passive, refuse_rest=True)


SERVER_CASES = [v for k, v in sorted(globals().items()) if k.startswith("case_")]


def main():
    return drive("qf-flaky-", lambda kind: SERVER_CASES, Runner, ftp_servers.ServerProcess)


if __name__ == "__main__":
    sys.exit(main())
