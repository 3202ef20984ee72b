#!/usr/bin/python3
"""Whole jobs of the host program with Parallel=4, on the harness of
e2e_host_jobs.py (FTP, vsftpd) and e2e_sftp_jobs.py (SFTP, sshd):

- UL, DL and SY with DeleteS, DeleteC, LocalInbox, Atomic and Resume, byte for
  byte; every file's log lines stand together (a file's "Ricezione" or
  "Trasmissione" line right above its "Eliminazione"), the upload half of SY
  wholly before the download half; markers and result codes as with one session;
- a session killed while it moves a file (Retries=2): the lost file is tried
  again on a new login of that session, nothing is lost or left half;
- (FTP) SY with Retries=1, the job's own session cut once in each half: the
  second cut has no retry left, with Parallel as with one session;
- (FTP) a server that takes only two sessions from one address (vsftpd
  max_per_ip=2): the job goes on with the two it has and moves everything;
- (FTP) a failing file: the job stops handing files out and fails as today.

  e2e_parallel_jobs.py --host build/native/quorinftp --library build/native/libQuorinFTP.so \\
                       --part ftp
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import ftp_servers  # noqa: E402
from loopback_relay import descendants, kill_tree  # noqa: E402
from e2e_host_jobs import (CLOSING, OPENING, Runner, Unordered, blob, expect, fill,  # noqa: E402
                           folder, kb)
from e2e_sftp_jobs import SftpServer, seed_remote, sftp_ini  # noqa: E402
from e2e_driver import arguments, clear, run_case, summary  # noqa: E402
from e2e_flaky_jobs import ControlRelay  # noqa: E402

FILES = 10
RATE = 4 * 1024 * 1024  # bytes per second of a throttled vsftpd session
BIG = 3 * 1024 * 1024


def many(seed, n=FILES, prefix="f"):
    """Files of many sizes (one empty), each with bytes only a binary transfer keeps."""
    return {"%s%02d.dat" % (prefix, i): blob(0 if i == 0 else 700 * i * i + 13, seed * 100 + i)
            for i in range(n)}


def groups(files, first, delete):
    return Unordered([["%s - %s  %s" % (first, n, kb(len(d)))] + (["Eliminazione - " + n] if delete else [])
                      for n, d in sorted(files.items())])


def no_hidden(where):
    return [n for n in os.listdir(where) if n.startswith(".qf")]


class Vsftpd:
    """A vsftpd of the harness's settings plus `extra` (max_per_ip, anon_max_rate),
    on a folder of its own."""

    def __init__(self, base, extra):
        self.kind = "vsftpd"
        root = os.path.join(base, "vsftpd-%d" % len(os.listdir(base)), "root")
        self.remote_dir = os.path.join(root, "pub")
        os.makedirs(self.remote_dir)
        self.user, self.password, self.remote = "anonymous", "", "pub"
        conf = os.path.join(os.path.dirname(root), "vsftpd.conf")
        for attempt in range(3):
            self.port = ftp_servers.free_port()
            with open(conf, "w") as f:
                f.write(ftp_servers.vsftpd_config(self.port, root, extra))
            self.log = open(conf + ".log", "w")
            self.proc = subprocess.Popen([ftp_servers.VSFTPD, conf], stdout=self.log, stderr=self.log)
            if ftp_servers.wait_port(self.port, self.proc):
                return
            self.stop()
        raise AssertionError("vsftpd did not start: " + open(conf + ".log").read())

    def sessions(self):
        return [p for p in descendants(self.proc.pid)]

    def stop(self):
        kill_tree(self.proc)
        self.log.close()


class Protocol:
    """How a case reaches its server: the INI text and the seeding of remote files."""

    def __init__(self, part, server):
        self.part, self.s = part, server

    def ini(self, c, s=None, **keys):
        s = s or self.s
        if self.part == "sftp":
            return sftp_ini(c, s, **keys)
        return c.ini(s, True, **keys)

    def seed(self, files, s=None):
        s = s or self.s
        if self.part == "sftp":
            seed_remote(s, files)
        else:
            fill(s.remote_dir, files)


# ----------------------------------------------------------------------------- cases

def case_upload_atomic_delete_local(c, p):
    sent = many(1)
    fill(c.local, dict(sent, keep=b"no dot"))
    c.run(p.ini(c, Operation="UL", Parallel="4", Atomic="1", DeleteC="1"))
    expect(c, 0, OPENING + [groups(sent, "Trasmissione", True)] + CLOSING,
           markers={"ZELT3END.LOG"}, local={"keep": b"no dot"}, remote=sent, server=p.s)
    assert not no_hidden(p.s.remote_dir), "left %r on the server" % no_hidden(p.s.remote_dir)


def case_download_resume_delete_on_server_into_inbox(c, p):
    got = many(2)
    p.seed(dict(got, keep=b"no dot"))
    os.makedirs(os.path.join(c.work, "INBOX"))
    c.run(p.ini(c, Operation="DL", Parallel="4", Resume="1", DeleteS="1", LocalInbox="1"))
    expect(c, 0, OPENING + [groups(got, "Ricezione", True)] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local={}, inbox=got,
           remote={"keep": b"no dot"}, server=p.s)
    assert not no_hidden(c.local), "left %r" % no_hidden(c.local)


def case_sync_both_deletes_into_inbox(c, p):
    up, down = many(3, 6, "u"), many(4, 6, "d")
    fill(c.local, up)
    p.seed(down)
    os.makedirs(os.path.join(c.work, "INBOX"))
    c.run(p.ini(c, Operation="SY", Parallel="4", DeleteS="1", DeleteC="1", LocalInbox="1",
                Atomic="1", Trace=c.r.path(os.path.join(c.root, "job.trc"))))
    both = dict(up, **down)
    # Every upload line comes before the first download line.
    expect(c, 0, OPENING + [groups(up, "Trasmissione", True), groups(both, "Ricezione", True)]
           + CLOSING, markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local={}, inbox=both, remote={},
           server=p.s)


def case_download_overwrite_off_skips_and_keeps_order(c, p):
    got = many(5)
    p.seed(got)
    fill(c.local, {"f03.dat": b"mine"})
    c.run(p.ini(c, Operation="DL", Parallel="4", Trace=c.r.path(os.path.join(c.root, "job.trc"))))
    want = {n: d for n, d in got.items() if n != "f03.dat"}
    expect(c, 0, OPENING + [groups(want, "Ricezione", False)] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local=dict(want, **{"f03.dat": b"mine"}),
           remote=got, server=p.s)
    # The job's own session is traced. SFTP's listing gives exact sizes: its
    # downloads are judged by them, with no question of their own; vsftpd's LIST
    # is no such listing, so SIZE is asked as always.
    trace = open(os.path.join(c.root, "job.trc"), "rb").read().decode("latin-1")
    if p.part == "sftp":
        assert '# session: download "' in trace and " judged by " not in trace, trace[-3000:]
    else:
        assert "> SIZE f" in trace, trace[-3000:]


def run_and_kill(c, ini_text, sessions, when):
    """Starts the job, kills one of the server's sessions once `when()` holds, and
    waits for the job."""
    run_and_kill_each(c, ini_text, sessions, [when])


def run_and_kill_each(c, ini_text, sessions, whens):
    """Starts the job, kills one of the server's sessions each time the next of
    `whens` holds (never one killed before), and waits for the job."""
    path = os.path.join(c.root, "job.ini")
    with open(path, "w", newline="") as f:
        f.write(ini_text)
    cmd = ([c.r.wine] if c.r.wine else []) + [c.host, c.r.path(path)]
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    killed = []
    end = time.time() + 120
    while time.time() < end and proc.poll() is None and len(killed) < len(whens):
        if whens[len(killed)]():
            live = [q for q in sessions() if q not in killed]
            if live:
                killed.append(live[-1])
                for k in [live[-1]] + descendants(live[-1]):
                    try:
                        os.kill(k, signal.SIGKILL)
                    except OSError:
                        pass
        time.sleep(0.01)
    out, _ = proc.communicate(timeout=300)
    c.code, c.output = proc.returncode, out.decode("latin-1")
    assert len(killed) == len(whens), "%d of %d sessions killed; host output: %s" % (
        len(killed), len(whens), c.output[-400:])


def command_line(pid):
    """A process's command line, empty once it has ended (sshd's children come and go)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().decode("latin-1", "replace")
    except OSError:
        return ""


def case_killed_session_loses_nothing(c, p):
    if p.part == "sftp":
        s = p.s
        got = {"k%d.bin" % i: os.urandom(BIG * 4) for i in range(4)}
        sessions = lambda: [q for q in descendants(s.sshd.proc.pid)  # noqa: E731
                            if "sftp" in command_line(q)] if os.path.exists("/proc") else []
    else:
        s = Vsftpd(c.root, {"anon_max_rate": RATE})
        got = {"k%d.bin" % i: os.urandom(BIG) for i in range(4)}
        sessions = lambda: [q for q in descendants(s.proc.pid)]  # noqa: E731
    try:
        p.seed(got, s)
        os.makedirs(os.path.join(c.work, "INBOX"))
        # Once some file is well under way.
        parts = lambda: any(os.path.getsize(os.path.join(c.local, n)) > 256 * 1024  # noqa: E731
                            for n in no_hidden(c.local) if os.path.isfile(os.path.join(c.local, n)))
        run_and_kill(c, p.ini(c, s, Operation="DL", Parallel="4", Retries="2", DeleteS="1",
                              LocalInbox="1", Resume="1", Trace=c.r.path(os.path.join(c.root, "job.trc"))),
                     sessions, parts)
        lines = c.messages()
        retried = [l for l in lines if l.startswith("Nuovo tentativo 1 di 2 - k")]
        assert retried, "no file was tried again: %r; host output: %s" % (lines, c.output[-int(os.environ.get("QF_OUTPUT_TAIL", "3000")):])
        expect(c, 0, None, markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local={}, inbox=got, remote={},
               server=s)
        assert not no_hidden(c.local), "left %r" % no_hidden(c.local)
    finally:
        if s is not p.s:
            s.stop()


def case_killed_upload_leaves_no_part_under_its_name(c, p):
    # No Retries: the upload whose session dies fails the job; what it had sent
    # is removed from the server (Atomic off), whichever session it was on, and
    # every file that is there is whole.
    s = Vsftpd(c.root, {"anon_max_rate": RATE})
    try:
        sent = {"k%d.bin" % i: os.urandom(BIG) for i in range(4)}
        fill(c.local, sent)
        half = lambda: any(os.path.getsize(os.path.join(s.remote_dir, n)) > 256 * 1024  # noqa: E731
                           for n in os.listdir(s.remote_dir))
        run_and_kill(c, p.ini(c, s, Operation="UL", Parallel="4", DeleteC="1"),
                     lambda: descendants(s.proc.pid), half)
        assert c.code == 5, "result %s; output %s" % (c.code, c.output[-2000:])
        remote = folder(s.remote_dir)
        assert len(remote) < len(sent), "every file arrived although a session was killed"
        for n, d in remote.items():
            assert d == sent[n], "%s stands on the server with %d of %d bytes" % (n, len(d), len(sent[n]))
        # DeleteC removed only what arrived whole.
        assert set(folder(c.local)) == set(sent) - set(remote), (sorted(folder(c.local)), sorted(remote))
    finally:
        s.stop()


def case_sync_spends_one_retry_count_per_session(c, p):
    # Retries counts per session for the whole job: the job's own session, which
    # spent its one retry in SY's upload half, has none left in the download half,
    # with Parallel as with one session. vsftpd takes one session only here: the
    # job's own, so that both cuts fall on it.
    for parallel in ("1", "2"):
        s = Vsftpd(c.root, {"anon_max_rate": RATE, "max_per_ip": 1})
        try:
            for n in os.listdir(c.local):
                os.remove(os.path.join(c.local, n))
            if os.path.exists(c.stem + ".LOG"):
                os.remove(c.stem + ".LOG")
            up, down = {"u.bin": os.urandom(BIG)}, {"d.bin": os.urandom(BIG)}
            fill(c.local, up)
            fill(s.remote_dir, down)
            sent = os.path.join(s.remote_dir, "u.bin")
            uploading = lambda: os.path.exists(sent) and os.path.getsize(sent) > 256 * 1024  # noqa: E731
            receiving = lambda: any(os.path.getsize(os.path.join(c.local, n)) > 256 * 1024  # noqa: E731
                                    for n in no_hidden(c.local))
            run_and_kill_each(c, p.ini(c, s, Operation="SY", Parallel=parallel, Retries="1"),
                              lambda: descendants(s.proc.pid), [uploading, receiving])
            lines = c.messages()
            retries = [l for l in lines if l.startswith("Nuovo tentativo ")]
            assert c.code == 6, "Parallel=%s: result %s; log %r" % (parallel, c.code, lines)
            assert retries == ["Nuovo tentativo 1 di 1 - u.bin"], "Parallel=%s: %r" % (parallel, lines)
            assert folder(s.remote_dir) == dict(up, **down), "Parallel=%s: the server's files" % parallel
            assert not os.path.exists(os.path.join(c.local, "d.bin")), "a cut download under its name"
        finally:
            s.stop()


def case_server_with_two_sessions_only(c, p):
    s = Vsftpd(c.root, {"max_per_ip": 2})
    try:
        got = many(6)
        fill(s.remote_dir, got)
        sent = many(7, 6, "u")
        fill(c.local, sent)
        c.run(p.ini(c, s, Operation="SY", Parallel="4", Trace=c.r.path(os.path.join(c.root, "job.trc"))))
        both = dict(got, **sent)
        expect(c, 0, OPENING + [groups(sent, "Trasmissione", False), groups(got, "Ricezione", False)]
               + CLOSING, markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local=both, remote=both, server=s)
        trace = open(os.path.join(c.root, "job.trc"), "rb").read().decode("latin-1")
        assert "not opened, the job goes on without it" in trace, "trace: " + trace[-2000:]
    finally:
        s.stop()


def case_failing_file_fails_the_upload(c, p):
    sent = many(8, 6)
    fill(c.local, sent)
    # A folder of the same name on the server makes it refuse that upload.
    os.makedirs(os.path.join(p.s.remote_dir, "f03.dat"))
    c.run(p.ini(c, Operation="UL", Parallel="4"))
    assert c.code == 5, "result %s; output %s" % (c.code, c.output[-400:])
    lines = c.messages()
    assert lines[-3:] == ["Errore: Errore di trasmissione dati!"] + CLOSING, lines
    assert "Trasmissione - f03.dat  %s" % kb(len(sent["f03.dat"])) in lines, lines
    assert c.error_file() == "Errore di trasmissione dati!"
    # What was sent is whole; what was not is not there at all.
    for n, d in folder(p.s.remote_dir).items():
        assert d == sent[n], "%s differs on the server" % n


def sync_through_relay(c, p, n, seeds, **keys):
    """SY of `n` files each way through a ControlRelay that keeps the command lines,
    checked as with one session, byte for byte; the relay (with .got, .sent)."""
    got, sent = many(seeds[0], n, "d"), many(seeds[1], n, "u")
    fill(p.s.remote_dir, got)
    fill(c.local, sent)
    relay = ControlRelay(p.s.port)
    try:
        ini = p.ini(c, Operation="SY", **keys).replace(
            "127.0.0.1:%d" % p.s.port, "127.0.0.1:%d" % relay.port)
        c.run(ini)
    finally:
        relay.close()
    both = dict(got, **sent)
    expect(c, 0, OPENING + [groups(sent, "Trasmissione", False), groups(got, "Ricezione", False)]
           + CLOSING, markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local=both, remote=both, server=p.s)
    relay.got, relay.sent = got, sent
    return relay


def case_type_only_when_it_changes(c, p):
    relay = sync_through_relay(c, p, 8, seeds=(9, 10), Parallel="3")
    # Each session asks for binary mode once; only the job's own session lists
    # (TYPE A), twice for SY, and goes back to binary after each listing.
    logins = relay.commands.count("USER anonymous")
    types = [t for t in relay.commands if t.startswith("TYPE ")]
    assert 1 <= logins <= 3, relay.commands
    assert types.count("TYPE A") == 2, types
    assert types.count("TYPE I") <= logins + 1, (logins, types)
    assert len([t for t in relay.commands if t.startswith(("STOR", "RETR"))]) == 16, relay.commands


def announced_ahead(trace):
    """Pairs in the job's trace of a "SIZE" sent and a passive announcement sent
    right after it (before the size's reply was read)."""
    sent, pairs = [], 0
    with open(trace, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            rest = raw.split(" ", 1)[1] if " " in raw else ""
            if rest.startswith("> "):
                if sent and sent[-1].startswith("SIZE ") and rest[2:] in ("PASV", "EPSV"):
                    pairs += 1
                sent.append(rest[2:])
            elif rest.startswith("< "):
                sent.append("")
    return pairs


def case_one_session_sends_size_with_the_next_announcement(c, p):
    """Parallel=1 against vsftpd (which reads no command while it moves data): each
    download's SIZE takes its PASV along, each upload's SIZE the next file's; the
    lines in order, every file byte for byte."""
    trace = os.path.join(c.root, "job.trc")
    relay = sync_through_relay(c, p, 4, seeds=(12, 13), Parallel="1", Trace=c.r.path(trace))
    got, sent = relay.got, relay.sent
    # The files in the order the job took them (the local folder's order for uploads).
    ups = [l[5:] for l in relay.commands if l.startswith("STOR ")]
    downs = [l[5:] for l in relay.commands if l.startswith("RETR ")]
    assert sorted(ups) == sorted(sent) and sorted(downs) == sorted(got), relay.commands
    want = ["USER anonymous", "PASS ", "CWD pub", "TYPE A", "PASV", "LIST", "TYPE I", "PASV"]
    for i, n in enumerate(ups):
        want += ["STOR " + n, "SIZE " + n] + (["PASV"] if i + 1 < len(ups) else [])
    want += ["TYPE A", "PASV", "LIST"]
    for i, n in enumerate(downs):
        want += ["SIZE " + n, "PASV"] + (["TYPE I"] if i == 0 else []) + ["RETR " + n]
    want += ["QUIT"]
    assert relay.commands == want, relay.commands
    assert announced_ahead(trace) == len(ups) - 1 + len(downs), open(trace, "rb").read()[-3000:]


def case_dry_run_plans_as_one_session(c, p):
    got = many(11, 4)
    p.seed(got)
    plan = os.path.join(c.root, "plan.txt")
    c.run(p.ini(c, Operation="DL", Parallel="4", DeleteS="1", DryRun=c.r.path(plan)))
    assert c.code == 0, "result %s; output %s" % (c.code, c.output[-1000:])
    text = open(plan, "rb").read().decode("latin-1")
    assert "parallel 4 sessions" in text, text
    for n in got:
        assert n in text, "%s not in the plan: %s" % (n, text)
    assert folder(c.local) == {}, "a dry run moved files"
    assert folder(p.s.remote_dir) == got, "a dry run changed the server"


FTP_CASES = [case_dry_run_plans_as_one_session, case_type_only_when_it_changes,
             case_one_session_sends_size_with_the_next_announcement, case_upload_atomic_delete_local,
             case_download_resume_delete_on_server_into_inbox, case_sync_both_deletes_into_inbox,
             case_download_overwrite_off_skips_and_keeps_order, case_killed_session_loses_nothing,
             case_killed_upload_leaves_no_part_under_its_name, case_sync_spends_one_retry_count_per_session,
             case_server_with_two_sessions_only,
             case_failing_file_fails_the_upload]
SFTP_CASES = [case_dry_run_plans_as_one_session, case_upload_atomic_delete_local, case_download_resume_delete_on_server_into_inbox,
              case_sync_both_deletes_into_inbox, case_download_overwrite_off_skips_and_keeps_order,
              case_killed_session_loses_nothing]


def main():
    ap = arguments()
    ap.add_argument("--part", choices=("ftp", "sftp"), required=True)
    args = ap.parse_args()
    base = tempfile.mkdtemp(prefix="qf-parallel-")
    os.chmod(base, 0o755)
    failures, ran, server = [], 0, None
    try:
        if args.part == "sftp":
            server = SftpServer("key", base)
        else:
            server = ftp_servers.ServerProcess("vsftpd", base)
        p = Protocol(args.part, server)
        r = Runner(args, base)
        for fn in (SFTP_CASES if args.part == "sftp" else FTP_CASES):
            if args.only not in fn.__name__:
                continue
            clear(server.remote_dir)
            ran += 1
            # A case's exception is its fault, not the driver's.
            run_case(r, "%s %s" % (args.part, fn.__name__[5:]), lambda c: fn(c, p), failures)
    finally:
        if server:
            if args.part == "sftp":
                server.sshd.stop(keep=bool(failures))
            else:
                server.stop()
        if not failures:
            import shutil
            shutil.rmtree(base, ignore_errors=True)
    return summary(failures, ran, base)


if __name__ == "__main__":
    sys.exit(main())
