#!/usr/bin/python3
"""Whole jobs of the host program over SFTP under faults, against OpenSSH's sshd on
loopback (tests/support/sshd_server.py), with real files on both sides.

The job reaches sshd through a relay in this program that holds each direction to
RATE bytes per second, so a transfer of SIZE bytes lasts seconds; once the growing
file (the hidden temporary file of a download, the file on the server for an
upload) holds CUT_AT bytes, the fault strikes:

- cut:   every sshd process of the open session is killed (the line is lost);
- stall: every one is stopped (SIGSTOP): the session stays open and says nothing,
         so the job's time-out has to end the wait (one 30 s wait per case).

Each row gives the job's keys and its result; after every job nothing may be lost:
a source deleted (DeleteS, DeleteC) only when the other side holds it whole, no
partial file under a real name (locally, and on the server for a name that was not
there before: Atomic never writes one, a job without it removes it), the
temporary file of a cut download kept only with Resume, and that one the start of
the file. Rows with Retries and Resume finish in the same job, or with Resume in
the next; the relay's byte count tells a resumed transfer from one that started
over (SSH hides the requests themselves). A file rewritten in place on the
server while it is fetched (`rewrite`, struck the same way) is never taken.

The rows of PEER_ROWS run each one job against the scripted SFTP peer
(tests/support/sftp_peer.py) with one fault of a server no real one shows: a
trickled or endless greeting, weak algorithms only, prompts that are no password
prompt, listings without end or with unusable names, short, reordered or
overlong read answers, a rename that does nothing, a refused write. A new row is
one line of that table (and, for a new fault, its hook in the peer).

  faults_sftp_jobs.py --host build/native/quorinftp --library build/native/libQuorinFTP.so \\
                      --case cut_download_resumed_by_the_next_job
  (add --wine cmake/wine-run.sh with the win32 host and DLL)
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "job"))
from sshd_server import Relay, SshdServer  # noqa: E402
from e2e_host_jobs import Runner, fill, folder  # noqa: E402
from e2e_driver import arguments, run_case, summary  # noqa: E402

SIZE = 16 * 1024 * 1024
CUT_AT = int(SIZE * 0.4)
RATE = 4 * 1024 * 1024
# What a session moves besides the file's own bytes: key exchange, login, the
# listing, the requests and packet framing (about 1 %), with room to spare.
OVERHEAD = 1024 * 1024


def hidden(where, prefix=".qf"):
    return sorted(n for n in os.listdir(where) if n.startswith(prefix))


def growing_download(c, srv):
    sizes = [os.path.getsize(os.path.join(c.local, n)) for n in hidden(c.local, ".qf-")
             if os.path.isfile(os.path.join(c.local, n))]
    return max(sizes or [0])


def growing_upload(c, srv):
    sizes = []
    for n in os.listdir(srv.data):
        try:
            sizes.append(os.path.getsize(os.path.join(srv.data, n)))
        except OSError:
            pass
    return max(sizes or [0])


class Job:
    """One case's job against sshd through a throttled relay."""

    def __init__(self, c, srv, rate=RATE):
        self.c, self.srv = c, srv
        self.relay = Relay(srv.port, rate)

    def ini(self, **keys):
        values = {"Protocol": "SFTP", "Server": "127.0.0.1:%d" % self.relay.port,
                  "User": self.srv.key_user, "KeyFile": self.c.r.path(self.srv.client_key),
                  "HostKey": "%s;%s" % (self.srv.fingerprints["ed25519"],
                                        self.srv.fingerprints["ecdsa"]),
                  "Remote": self.srv.data, "Local": self.c.r.path(self.c.local),
                  "Mask": "*.bin", "Trace": self.c.r.path(os.path.join(self.c.root, "job.trc"))}
        values.update(keys)
        return "[ZELT]\r\n" + "".join("%s=%s\r\n" % kv for kv in values.items())

    def run(self, ini_text, fault=None, watch=None):
        """Runs the job; with a fault, strikes it once `watch` reports CUT_AT bytes.
        Returns the result code."""
        c = self.c
        p = os.path.join(c.root, "job.ini")
        with open(p, "w", newline="") as f:
            f.write(ini_text)
        cmd = ([c.r.wine] if c.r.wine else []) + [c.host, c.r.path(p)]
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        struck = fault is None
        end = time.time() + 300
        at = getattr(self, "strike_at", CUT_AT)
        while not struck and time.time() < end and proc.poll() is None:
            if watch(c, self.srv) >= at:
                struck = (fault() if callable(fault)
                          else getattr(self.srv, fault + "_sessions")() > 0)
            time.sleep(0.005)
        out, _ = proc.communicate(timeout=600)
        c.output = out.decode("latin-1")
        c.code = proc.returncode
        # Stalled sessions go now; the job has ended.
        self.srv.cut_sessions()
        if not struck:
            raise AssertionError("the transfer never reached %d bytes before the job ended "
                                 "(result %s); host output: %s" % (at, c.code, c.output[-600:]))
        return c.code

    def moved(self, since, way):
        """Bytes the relay passed in `way` (0 to the server, 1 to the client) over
        the connections from number `since` on."""
        return sum(f[way] for f in self.relay.flows[since:])

    def close(self):
        self.relay.close()


def check(problems, c):
    if problems:
        trace = os.path.join(c.root, "job.trc")
        tail = open(trace, encoding="latin-1").read()[-1500:] if os.path.exists(trace) else ""
        raise AssertionError("\n".join(problems) + "\n  host output: " + c.output[-600:]
                             + "\n  trace: " + tail)


def log_has(c, text):
    return any(text in m for m in c.messages())


def retry_problems(c, job, way, retried, resumed):
    """With `retried`, the log must show a retry; `resumed` (True, False or None for
    no matter) whether the tries after the first moved only the rest of the file
    (`way` as for Job.moved) or all of it again."""
    problems = []
    if retried and not log_has(c, "Nuovo tentativo 1 di "):
        problems.append("no retry in the log: %r" % c.messages())
    if resumed is not None and c.code == 0:
        later = job.moved(1, way)
        if resumed and later > SIZE - CUT_AT + OVERHEAD:
            problems.append("the retries moved %d bytes: they did not resume" % later)
        if not resumed and later < SIZE:
            problems.append("the retries moved only %d bytes" % later)
    return problems


# ------------------------------------------------------------------- downloads

def download_row(c, srv, fault, keys, code, retried=False, resumed=None):
    """A download of one SIZE file with DeleteS and LocalInbox under `fault`.
    `resumed`: with Retries, whether the try after the fault went on where the
    first stopped (True) or started over (False)."""
    data = os.urandom(SIZE)
    fill(srv.data, {"big.bin": data})
    os.chmod(os.path.join(srv.data, "big.bin"), 0o666)
    inbox = os.path.join(c.work, "INBOX")
    os.makedirs(inbox)
    job = Job(c, srv)
    try:
        job.run(job.ini(Operation="DL", DeleteS="1", LocalInbox="1", **keys), fault,
                growing_download)
    finally:
        job.close()
    problems = []
    if c.code != code:
        problems.append("result %s, expected %s" % (c.code, code))
    local, remote, boxed = folder(c.local), folder(srv.data), folder(inbox)
    whole_here = boxed.get("big.bin") == data
    if code == 0:
        if not whole_here or remote or local:
            problems.append("not moved whole: inbox %r, local %r, server %r"
                            % (sorted(boxed), sorted(local), sorted(remote)))
    else:
        if remote.get("big.bin") != data:
            problems.append("the server's copy is gone or changed, yet the job failed")
        if "big.bin" in local or "big.bin" in boxed:
            problems.append("a file under the real name after a failed download")
    problems += retry_problems(c, job, 1, retried, resumed)
    parts = [n for n in hidden(c.local) if not n.endswith(".rsm")]
    records = [n for n in hidden(c.local) if n.endswith(".rsm")]
    if code == 0 or keys.get("Resume") != "1":
        if hidden(c.local):
            problems.append("left %r in the local folder" % hidden(c.local))
    else:
        if len(parts) != 1 or len(records) != 1:
            problems.append("kept %r: one part and its record expected" % hidden(c.local))
        else:
            with open(os.path.join(c.local, parts[0]), "rb") as f:
                kept = f.read()
            if not kept or data[:len(kept)] != kept:
                problems.append("the kept part (%d bytes) is not the file's start" % len(kept))
    check(problems, c)
    return data


def case_cut_download(c, srv):
    download_row(c, srv, "cut", {}, 6)


def case_cut_download_retried_and_resumed(c, srv):
    download_row(c, srv, "cut", {"Retries": "2", "Resume": "1"}, 0, retried=True, resumed=True)


def case_cut_download_retried_from_the_start(c, srv):
    download_row(c, srv, "cut", {"Retries": "2"}, 0, retried=True, resumed=False)


def next_job_after_a_kept_part(c, srv, change=False):
    """A cut download with Resume keeps its part; the next job finishes it, from
    where it stopped, or (`change`: the server's file replaced meanwhile by another
    of the same size and an older time) from the start."""
    data = download_row(c, srv, "cut", {"Resume": "1"}, 6)
    kept = os.path.getsize(os.path.join(c.local, [n for n in hidden(c.local, ".qf-")][0]))
    if change:
        data = os.urandom(SIZE)
        p = os.path.join(srv.data, "big.bin")
        with open(p, "wb") as f:
            f.write(data)
        t = time.time() - 3600
        os.utime(p, (t, t))
    job = Job(c, srv, rate=None)
    try:
        job.run(job.ini(Operation="DL", DeleteS="1", LocalInbox="1", Resume="1"))
    finally:
        job.close()
    problems = []
    if c.code != 0:
        problems.append("next job: result %s, expected 0" % c.code)
    if folder(os.path.join(c.work, "INBOX")).get("big.bin") != data or folder(srv.data):
        problems.append("next job: not moved whole (server %r)" % sorted(folder(srv.data)))
    if hidden(c.local):
        problems.append("next job left %r" % hidden(c.local))
    fetched = job.moved(0, 1)
    if not change and fetched > SIZE - kept + OVERHEAD:
        problems.append("next job fetched %d bytes with %d of %d kept: it did not resume"
                        % (fetched, kept, SIZE))
    if change and fetched < SIZE:
        problems.append("next job fetched only %d bytes of a file that changed" % fetched)
    check(problems, c)


def case_cut_download_resumed_by_the_next_job(c, srv):
    next_job_after_a_kept_part(c, srv)


def case_cut_download_changed_meanwhile_starts_over(c, srv):
    next_job_after_a_kept_part(c, srv, change=True)


def case_stall_download(c, srv):
    download_row(c, srv, "stall", {}, 6)


def case_stall_download_retried_and_resumed(c, srv):
    download_row(c, srv, "stall", {"Retries": "1", "Resume": "1"}, 0, retried=True,
                 resumed=True)


# A file rewritten in place (same size, a new time) while a 200 MB download of it
# runs: the bytes fetched are neither the old file nor the new one.
REWRITE_SIZE = 200 * 1024 * 1024
REWRITE_RATE = 50 * 1024 * 1024


def rewritten_row(c, srv, keys, code):
    old, new = os.urandom(REWRITE_SIZE), os.urandom(REWRITE_SIZE)
    p = os.path.join(srv.data, "big.bin")
    fill(srv.data, {"big.bin": old})
    os.chmod(p, 0o666)
    t = time.time() - 3600
    os.utime(p, (t, t))
    inbox = os.path.join(c.work, "INBOX")
    os.makedirs(inbox)

    def rewrite():
        with open(p, "r+b") as f:
            f.write(new)
        return True

    job = Job(c, srv, rate=REWRITE_RATE)
    job.strike_at = REWRITE_SIZE * 4 // 10
    try:
        job.run(job.ini(Operation="DL", DeleteS="1", LocalInbox="1", **keys), rewrite,
                growing_download)
    finally:
        job.close()
    problems = []
    if c.code != code:
        problems.append("result %s, expected %s" % (c.code, code))
    boxed, local = folder(inbox), folder(c.local)
    remote = None
    if os.path.exists(p):
        with open(p, "rb") as f:
            remote = f.read()
    if code == 0:
        if boxed.get("big.bin") != new:
            problems.append("the inbox holds %s, not the new bytes"
                            % ("the old bytes" if boxed.get("big.bin") == old else
                               "%d other bytes" % len(boxed.get("big.bin", b""))))
        if remote is not None:
            problems.append("the server's file stayed after a whole download")
    else:
        if remote != new:
            problems.append("the server's file is gone or changed, yet it was never taken")
        if "big.bin" in boxed or "big.bin" in local:
            problems.append("a file that changed meanwhile stands under its real name")
    if [n for n in hidden(c.local) if not n.endswith(".rsm")]:
        problems.append("left %r in the local folder" % hidden(c.local))
    check(problems, c)


def case_rewritten_download_is_not_taken(c, srv):
    rewritten_row(c, srv, {}, 6)


def case_rewritten_download_retried_gets_the_new_bytes(c, srv):
    rewritten_row(c, srv, {"Retries": "2"}, 0)


# --------------------------------------------------------------------- uploads

def upload_row(c, srv, fault, keys, code, retried=False, resumed=None):
    """An upload of one SIZE file with DeleteC under `fault`."""
    data = os.urandom(SIZE)
    fill(c.local, {"big.bin": data})
    job = Job(c, srv)
    try:
        job.run(job.ini(Operation="UL", DeleteC="1", **keys), fault, growing_upload)
    finally:
        job.close()
    atomic = keys.get("Atomic") == "1"
    problems = []
    if c.code != code:
        problems.append("result %s, expected %s" % (c.code, code))
    local, remote = folder(c.local), folder(srv.data)
    if code == 0:
        if remote.get("big.bin") != data or local:
            problems.append("not moved whole: local %r, server holds %d bytes"
                            % (sorted(local), len(remote.get("big.bin", b""))))
        if hidden(srv.data):
            problems.append("left %r on the server" % hidden(srv.data))
    else:
        if local.get("big.bin") != data:
            problems.append("the local source is gone or changed, yet the upload failed")
        # Nothing stood under the name before: with Atomic no part ever stands
        # there; without it, the job logs in once more and removes what the
        # killed session left.
        if "big.bin" in remote:
            problems.append("a partial file under the real name on the server (%d bytes)"
                            % len(remote["big.bin"]))
    if hidden(c.local):
        problems.append("left %r in the local folder" % hidden(c.local))
    problems += retry_problems(c, job, 0, retried, resumed)
    check(problems, c)


def case_cut_upload(c, srv):
    upload_row(c, srv, "cut", {}, 5)
    # The next job (Overwrite=0) finds no such name and sends the file whole.
    data = folder(c.local)["big.bin"]
    job = Job(c, srv, rate=None)
    try:
        job.run(job.ini(Operation="UL", DeleteC="1"))
    finally:
        job.close()
    problems = []
    if c.code != 0:
        problems.append("next job: result %s, expected 0" % c.code)
    if folder(srv.data).get("big.bin") != data or folder(c.local):
        problems.append("next job: not sent whole (server %d bytes)"
                        % len(folder(srv.data).get("big.bin", b"")))
    check(problems, c)


def case_cut_upload_atomic(c, srv):
    upload_row(c, srv, "cut", {"Atomic": "1"}, 5)


def case_cut_upload_retried(c, srv):
    upload_row(c, srv, "cut", {"Retries": "2"}, 0, retried=True, resumed=False)


def case_cut_upload_atomic_retried_and_resumed(c, srv):
    upload_row(c, srv, "cut", {"Atomic": "1", "Resume": "1", "Retries": "2"}, 0, retried=True,
               resumed=True)


def case_stall_upload_atomic(c, srv):
    upload_row(c, srv, "stall", {"Atomic": "1"}, 5)


# ------------------------------------------------------------------------ sync

def case_cut_sync_download_after_the_upload(c, srv):
    # SY with DeleteC, DeleteS and the inbox: the upload sends up.bin whole and
    # deletes it here, the download then meets up.bin and big.bin on the server
    # (in the server's order) and is cut in big.bin. Every file stands whole on one
    # side at least; a source is gone only where the other side holds it whole.
    up, big = os.urandom(200000), os.urandom(SIZE)
    fill(c.local, {"up.bin": up})
    fill(srv.data, {"big.bin": big})
    os.chmod(os.path.join(srv.data, "big.bin"), 0o666)
    inbox = os.path.join(c.work, "INBOX")
    os.makedirs(inbox)
    job = Job(c, srv)
    try:
        job.run(job.ini(Operation="SY", DeleteS="1", DeleteC="1", LocalInbox="1"), "cut",
                growing_download)
    finally:
        job.close()
    local, remote, boxed = folder(c.local), folder(srv.data), folder(inbox)
    problems = []
    if c.code != 6:
        problems.append("result %s, expected 6" % c.code)
    if remote.get("big.bin") != big or "big.bin" in local or "big.bin" in boxed:
        problems.append("big.bin: server %d bytes, local %r, inbox %r"
                        % (len(remote.get("big.bin", b"")), "big.bin" in local, "big.bin" in boxed))
    if "up.bin" in local:
        problems.append("up.bin was sent but not deleted here")
    if up not in (remote.get("up.bin"), boxed.get("up.bin")):
        problems.append("up.bin is whole nowhere: server %r, inbox %r"
                        % ("up.bin" in remote, "up.bin" in boxed))
    if hidden(c.local) or hidden(srv.data):
        problems.append("left %r here, %r there" % (hidden(c.local), hidden(srv.data)))
    check(problems, c)


# ------------------------------------------------------- the scripted SFTP peer

def peer_ini(c, peer, **keys):
    values = {"Protocol": "SFTP", "Server": "127.0.0.1:%d" % peer.port, "User": peer.user,
              "Pwd": peer.password, "HostKey": peer.fingerprint, "Remote": peer.data,
              "Local": c.r.path(c.local), "Mask": "*.bin",
              "Trace": c.r.path(os.path.join(c.root, "job.trc"))}
    values.update(keys)
    return "[ZELT]\r\n" + "".join("%s=%s\r\n" % kv for kv in values.items())


def said(c):
    """Everything a person or the trace was told: host output, error file, trace."""
    trace = os.path.join(c.root, "job.trc")
    text = c.output
    if os.path.exists(trace):
        text += open(trace, encoding="latin-1").read()
    return text


FILES = {"a.bin": 300000, "b.bin": 3 * 1024 * 1024 + 17, "c.bin": 1}


def seeded(peer):
    data = {n: os.urandom(size) for n, size in FILES.items()}
    fill(peer.data, data)
    return data


def no_login(cause):
    """Result 3 after the five attempts, with `cause` (a text or a list) said."""
    def judge(c, peer, data, problems):
        for text in ([cause] if isinstance(cause, str) else cause):
            if text not in said(c):
                problems.append("not said: %r" % text)
        attempts = [m for m in c.messages() if m.startswith("Tentativo di connessione N")]
        if len(attempts) != 5:
            problems.append("%d login attempts, 5 expected" % len(attempts))
        if folder(c.local):
            problems.append("files arrived without a login: %r" % sorted(folder(c.local)))
    return judge


def password_kept(cause):
    base = no_login(cause)

    def judge(c, peer, data, problems):
        base(c, peer, data, problems)
        if any(peer.password in a for answers in peer.answers for a in answers):
            problems.append("the password went out to a prompt: %r" % peer.answers)
    return judge


def fetched_whole(c, peer, data, problems):
    """Every file fetched byte for byte, the server's copies deleted (DeleteS)."""
    here = folder(c.local)
    for n, b in data.items():
        if here.get(n) != b:
            problems.append("%s: %s" % (n, "missing" if n not in here else
                                        "%d bytes, not the file's %d" % (len(here[n]), len(b))))
    if folder(peer.data):
        problems.append("left on the server: %r" % sorted(folder(peer.data)))


def kept_on_server(cause, retried=False):
    """The server's files as they were, none under its real name here; with
    `retried`, the failure was a lost line that Retries tried again."""
    def judge(c, peer, data, problems):
        if retried and not log_has(c, "Nuovo tentativo 1 di "):
            problems.append("no retry after a lost line: %r" % c.messages())
        if folder(peer.data) != data:
            problems.append("the server's files are gone or changed: %r" % sorted(folder(peer.data)))
        if [n for n in folder(c.local) if n in data]:
            problems.append("a file under its real name after a failed download: %r"
                            % sorted(folder(c.local)))
        if cause not in said(c):
            problems.append("not said: %r" % cause)
    return judge


def unusable_names_skipped(c, peer, data, problems):
    fetched_whole(c, peer, data, problems)
    for what in ("an empty name skipped", "a name holding \"/\" skipped",
                 "a name holding a NUL byte skipped"):
        if what not in said(c):
            problems.append("the trace does not say: %r" % what)


def upload_kept(cause):
    """The local source kept, nothing under the real name nor a temporary file on
    the server."""
    def judge(c, peer, data, problems):
        if folder(c.local) != data:
            problems.append("the local source is gone or changed")
        if folder(peer.data):
            problems.append("left on the server: %r" % sorted(os.listdir(peer.data)))
        if cause not in said(c):
            problems.append("not said: %r" % cause)
    return judge


def upload_source(c):
    data = {"up.bin": os.urandom(400000)}
    fill(c.local, data)
    return data


# name, the peer's fault, operation, further keys, result, judge. The login rows
# whose server trickles take TimeOut (30 s) per attempt (their CTest entries cost
# more). With Retries, a failure that can never pass gets no second round.
PEER_ROWS = [
    ("trickled_version_line", "trickle_version", "DL", {}, 3,
     no_login("Operation timed out")),
    ("trickled_key_exchange", "trickle_kex", "DL", {}, 3, no_login("Operation timed out")),
    ("endless_lines_before_the_version", "endless_lines", "DL", {}, 3,
     no_login("no SSH version in its first 1024 lines")),
    ("weak_algorithms_only", "weak_only", "DL", {"Retries": "1"}, 3,
     no_login(["diffie-hellman-group1-sha1", "3des-cbc", "hmac-md5", "ssh-dss"])),
    ("one_time_code_prompt", "otp_prompt", "DL", {}, 3,
     password_kept('"One-time code from your token: "')),
    ("two_prompts", "two_prompts", "DL", {}, 3,
     password_kept('"Password: ", "Password again: "')),
    ("password_prompt", "password_prompt", "DL", {"DeleteS": "1"}, 0, fetched_whole),
    ("endless_listing", "endless_listing", "DL", {}, 6, None),
    ("empty_name_mid_listing", "empty_name", "DL", {"DeleteS": "1"}, 0, unusable_names_skipped),
    ("short_reads", "short_reads", "DL", {"DeleteS": "1"}, 0, fetched_whole),
    ("reordered_reads", "reordered_reads", "DL", {"DeleteS": "1"}, 0, fetched_whole),
    # The end taken at the size stated before is the file's only with the facts
    # after: a server that then refuses the stat has not shown the whole file.
    ("stat_refused_after_read", "stat_refused_after_read", "DL", {"DeleteS": "1"}, 6,
     kept_on_server("could not be checked after it was fetched")),
    # Parallel: the listing's facts stand for the stat before, and an end answered
    # at the listed size is taken as the end; short and reordered answers still
    # give every byte.
    ("short_reads_parallel", "short_reads", "DL", {"DeleteS": "1", "Parallel": "1"}, 0,
     fetched_whole),
    ("reordered_reads_parallel", "reordered_reads", "DL", {"DeleteS": "1", "Parallel": "1"}, 0,
     fetched_whole),
    ("read_answer_longer_than_asked", "long_read", "DL", {"DeleteS": "1", "Retries": "1"}, 6,
     kept_on_server("FXP_READ response too big", retried=True)),
    ("rename_that_does_nothing", "noop_rename", "UL", {"Atomic": "1", "DeleteC": "1"}, 5,
     upload_kept("reported done")),
    ("refused_write_atomic", "write_refused", "UL", {"Atomic": "1", "DeleteC": "1"}, 5,
     upload_kept("SFTP write")),
]


def endless_listing_judge(c, peer, data, problems):
    if "Directory listing too large" not in said(c):
        problems.append("the listing's bound is not said")
    if folder(c.local):
        problems.append("files arrived from an endless listing: %r" % sorted(folder(c.local))[:5])


def peer_row(row):
    name, fault, operation, keys, code, judge = row
    judge = judge or endless_listing_judge

    def case(c, srv):
        # paramiko is needed by the peer's rows only, not to list the cases.
        from sftp_peer import SftpPeer
        peer = SftpPeer(os.path.join(c.root, "peer"), fault)
        try:
            data = upload_source(c) if operation == "UL" else (
                {} if fault == "endless_listing" else seeded(peer))
            c.code, c.output = c.r.run_host(
                c.host, c.r.path(write_ini(c, peer_ini(c, peer, Operation=operation, **keys))))
            problems = []
            if c.code != code:
                problems.append("result %s, expected %s" % (c.code, code))
            judge(c, peer, data, problems)
            check(problems, c)
        finally:
            peer.stop()
    case.__name__ = "case_peer_" + name
    case.peer = True
    return case


def write_ini(c, text):
    p = os.path.join(c.root, "job.ini")
    with open(p, "w", newline="") as f:
        f.write(text)
    return p


for _row in PEER_ROWS:
    globals()["case_peer_" + _row[0]] = peer_row(_row)

CASES = [v for k, v in sorted(globals().items()) if k.startswith("case_")]


def run(cases, prefix, clear_data=True):
    """The driver of a table of SFTP job cases (this one's, Verify's): --list,
    --case and --only pick them; sshd starts only for a case that is no peer row;
    with `clear_data` its folder is emptied before each case. The exit code."""
    ap = arguments()
    ap.add_argument("--list", action="store_true", help="print the case names and stop")
    ap.add_argument("--case", default=None, help="run only the case of exactly this name")
    args = ap.parse_args()
    if args.list:
        print("\n".join(fn.__name__[5:] for fn in cases))
        return 0
    base = tempfile.mkdtemp(prefix=prefix)
    failures, ran, srv = [], 0, None
    try:
        chosen = [fn for fn in cases
                  if args.only in fn.__name__ and args.case in (None, fn.__name__[5:])]
        # The peer's rows need no sshd.
        if any(not getattr(fn, "peer", False) for fn in chosen):
            srv = SshdServer(base)
        r = Runner(args, base)
        for fn in chosen:
            if srv and clear_data:
                for n in os.listdir(srv.data):
                    os.remove(os.path.join(srv.data, n))
            ran += 1
            # A case's exception is its fault, not the driver's.
            run_case(r, fn.__name__[5:], lambda c: fn(c, srv), failures)
    finally:
        if srv:
            srv.stop(keep=bool(failures))
        if not failures:
            import shutil
            shutil.rmtree(base, ignore_errors=True)
    return summary(failures, ran, base)


def main():
    return run(CASES, "qf-sftp-faults-")


if __name__ == "__main__":
    sys.exit(main())
