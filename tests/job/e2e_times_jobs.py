#!/usr/bin/python3
"""Whole jobs of the host program with KeepTime and Newer against real FTP servers
on loopback (vsftpd, pyftpdlib), in passive and active mode:

- KeepTime=1: a downloaded file has the server's time to the second (MDTM, both
  servers); an uploaded file gets the local time with MFMT on pyftpdlib, which
  lists it, and no MFMT goes to vsftpd, which does not (the trace says so);
- Newer=1 (Overwrite=0): the table of older, newer, same time with another size,
  and identical, under UL, DL and SY: what is sent, what stays, and that nothing
  goes back over the copy just sent.

The times are set on disk with os.utime, locally and in the server's folder (the
servers serve local folders). The servers run with TZ=UTC (vsftpd's MDTM follows
its use_localtime), the job with a zone five hours off UTC, so a local time that
slipped in anywhere would show. The job talks to the server through a relay of the
control connection that records the command lines (tests/job/e2e_flaky_jobs.py).

  e2e_times_jobs.py --host build/native/quorinftp --library build/native/libQuorinFTP.so \\
                    --servers vsftpd --modes passive
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import ftp_servers  # noqa: E402
from e2e_host_jobs import Runner, blob, folder, fill  # noqa: E402
from e2e_flaky_jobs import ControlRelay, check  # noqa: E402
from e2e_driver import drive  # noqa: E402

JOB_TZ = "QFT+5"  # five hours behind UTC, no daylight saving
# Whole seconds, some days back, so that nothing the job writes now is mistaken
# for them.
T0 = int(time.time()) - 5 * 86400


def set_time(path, seconds):
    os.utime(path, (seconds, seconds))


def mtime(path):
    return int(os.stat(path).st_mtime)


def ini(c, s, port, passive, **keys):
    values = {"Server": "127.0.0.1:%d" % port, "User": s.user, "Pwd": s.password,
              "Passive": "1" if passive else "0", "Remote": s.remote,
              "Local": c.r.path(c.local), "Overwrite": "0"}
    values.update(keys)
    return "[ZELT]\r\n" + "".join("%s=%s\r\n" % kv for kv in values.items())


def run(c, s, passive, **keys):
    """Runs one job through a recording relay; returns the command lines."""
    relay = ControlRelay(s.port)
    try:
        p = os.path.join(c.root, "job%d.ini" % len(os.listdir(c.root)))
        with open(p, "w", newline="") as f:
            f.write(ini(c, s, relay.port, passive, **keys))
        cmd = ([c.r.wine] if c.r.wine else []) + [c.host, c.r.path(p)]
        env = dict(os.environ, TZ=JOB_TZ)
        proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=600, env=env)
        c.code, c.output = proc.returncode, proc.stdout.decode("latin-1")
    finally:
        relay.close()
    return list(relay.commands)


def verbs_for(commands, verb):
    return sorted(x[len(verb) + 1:] for x in commands if x.startswith(verb + " "))


def trace_text(c):
    p = os.path.join(c.root, "job.trc")
    return open(p, "rb").read().decode("latin-1") if os.path.exists(p) else ""


# ----------------------------------------------------------------------------- cases

def case_keeptime_download(c, s, passive):
    remote = {"a.txt": blob(1536, 1), "b.dat": blob(70000, 2), "empty.txt": b""}
    fill(s.remote_dir, remote)
    times = {"a.txt": T0, "b.dat": T0 - 86400 * 400 + 17, "empty.txt": 946684799}
    for n, t in times.items():
        set_time(os.path.join(s.remote_dir, n), t)
    commands = run(c, s, passive, Operation="DL", KeepTime="1")
    problems = []
    if c.code != 0:
        problems.append("result %s, expected 0" % c.code)
    if folder(c.local) != remote:
        problems.append("local folder %r" % sorted(folder(c.local)))
    for n, t in times.items():
        p = os.path.join(c.local, n)
        if os.path.exists(p) and mtime(p) != t:
            problems.append("%s has time %d, the server's is %d" % (n, mtime(p), t))
    if verbs_for(commands, "MDTM") != sorted(remote):
        problems.append("MDTM lines %r" % verbs_for(commands, "MDTM"))
    check(problems, c)


def case_keeptime_upload(c, s, passive):
    local = {"u.txt": blob(3000, 3), "v.bin": blob(100000, 4)}
    fill(c.local, local)
    times = {"u.txt": T0 + 1, "v.bin": T0 - 3 * 86400 + 59}
    for n, t in times.items():
        set_time(os.path.join(c.local, n), t)
    trace = os.path.join(c.root, "job.trc")
    commands = run(c, s, passive, Operation="UL", KeepTime="1", Trace=c.r.path(trace))
    problems = []
    if c.code != 0:
        problems.append("result %s, expected 0" % c.code)
    if folder(s.remote_dir) != local:
        problems.append("server holds %r" % sorted(folder(s.remote_dir)))
    if "FEAT" not in commands:
        problems.append("no FEAT: %r" % commands)
    mfmt = [x for x in commands if x.startswith("MFMT ")]
    if s.kind == "pyftpdlib":
        for n, t in times.items():
            got = mtime(os.path.join(s.remote_dir, n))
            if got != t:
                problems.append("%s has time %d on the server, the local one is %d" % (n, got, t))
            want = "MFMT %s %s" % (time.strftime("%Y%m%d%H%M%S", time.gmtime(t)), n)
            if want not in mfmt:
                problems.append("no %r in %r" % (want, mfmt))
    else:
        # vsftpd lists no MFMT: nothing is sent for it, and the trace says why.
        if mfmt:
            problems.append("MFMT sent to a server that does not list it: %r" % mfmt)
        if "the server lists no MFMT" not in trace_text(c):
            problems.append("trace without the note: %r" % trace_text(c)[-600:])
    # The sources keep their times.
    for n, t in times.items():
        if mtime(os.path.join(c.local, n)) != t:
            problems.append("local %s changed its time" % n)
    check(problems, c)


# The rows of Newer's table: the source's copy against the target's.
#   older:     same size, other bytes, the source one second older -> stays
#   newer:     same size, other bytes, the source one second newer -> sent
#   othersize: the same time, another size                          -> sent
#   identical: same bytes, same time                                -> stays
#   oldersize: the source a day older and of another size           -> stays
#              (a size difference never puts older data over newer)
def newer_rows(source_dir, target_dir):
    rows = {}
    for i, (name, size_s, size_t, dt, same) in enumerate([
            ("older.bin", 4000, 4000, -1, False), ("newer.bin", 4000, 4000, 1, False),
            ("othersize.bin", 5000, 4500, 0, False), ("identical.bin", 6000, 6000, 0, True),
            ("oldersize.bin", 3000, 3500, -86400, False)]):
        src, dst = blob(size_s, 20 + i), blob(size_t, 40 + i)
        if same:
            dst = src
        fill(source_dir, {name: src})
        fill(target_dir, {name: dst})
        set_time(os.path.join(source_dir, name), T0 + dt)
        set_time(os.path.join(target_dir, name), T0)
        rows[name] = (src, dst)
    return rows


def newer_one_way(c, s, passive, upload):
    """Newer's table in one direction: "newer" and "othersize" go, the target keeps
    its own "older", "identical" and "oldersize"."""
    source, target = (c.local, s.remote_dir) if upload else (s.remote_dir, c.local)
    verb = "STOR" if upload else "RETR"
    rows = newer_rows(source, target)
    commands = run(c, s, passive, Operation="UL" if upload else "DL", Newer="1")
    problems = [] if c.code == 0 else ["result %s, expected 0" % c.code]
    moved = {"newer.bin", "othersize.bin"}
    for name, (src, dst) in rows.items():
        got = folder(target).get(name)
        if got != (src if name in moved else dst):
            problems.append("%s: the target holds %s" % (
                name, "the source's bytes" if got == src else "its old bytes" if got == dst
                else "%d other bytes" % len(got or b"")))
    if verbs_for(commands, verb) != sorted(moved):
        problems.append("%s lines %r, expected %r" % (verb, verbs_for(commands, verb), sorted(moved)))
    # "older" and "oldersize" stay because the target's copy is the newer one: the
    # summary says so (on standard error here; in the window under Wine).
    if not c.r.wine and "skipped 3 (2 newer on the receiving side)" not in c.output:
        problems.append("no newer skips in the summary: %r" % c.output[-300:])
    check(problems, c)


def case_newer_upload(c, s, passive):
    newer_one_way(c, s, passive, True)


def case_newer_download(c, s, passive):
    newer_one_way(c, s, passive, False)


def case_newer_sync(c, s, passive):
    # The rows seen from the upload (the local copy is the source): the upload sends
    # "newer" and "othersize"; the download then fetches "older" and "oldersize",
    # whose server copies are the newer ones (the upload left them alone whatever
    # the sizes), and does not fetch back what was just sent (the server's
    # copy has the time of its arrival, later than the local one, as no KeepTime
    # set it); "identical" goes nowhere.
    rows = newer_rows(c.local, s.remote_dir)
    commands = run(c, s, passive, Operation="SY", Newer="1")
    problems = [] if c.code == 0 else ["result %s, expected 0" % c.code]
    if verbs_for(commands, "STOR") != ["newer.bin", "othersize.bin"]:
        problems.append("STOR lines %r" % verbs_for(commands, "STOR"))
    if verbs_for(commands, "RETR") != ["older.bin", "oldersize.bin"]:
        problems.append("RETR lines %r" % verbs_for(commands, "RETR"))
    local, remote = folder(c.local), folder(s.remote_dir)
    for name, (src, dst) in rows.items():
        want = dst if name in ("older.bin", "oldersize.bin") else src
        if local.get(name) != want or remote.get(name) != want:
            problems.append("%s: local %s, server %s" % (
                name, "right" if local.get(name) == want else "wrong",
                "right" if remote.get(name) == want else "wrong"))
    check(problems, c)


SERVER_CASES = [v for k, v in sorted(globals().items()) if k.startswith("case_")]


def main():
    # The servers give their times in UTC (vsftpd's MDTM is in its local time).
    os.environ["TZ"] = "UTC"
    return drive("qf-times-", lambda kind: SERVER_CASES, Runner, ftp_servers.ServerProcess)


if __name__ == "__main__":
    sys.exit(main())
