#!/usr/bin/python3
"""Whole jobs of the host program over SFTP against OpenSSH's sshd on loopback
(tests/support/sshd_server.py: private configuration, host and client keys made at
start, the test-only password user when root).

Two parts, each a CTest entry of its own (--part):

- `key` and `password`: the transfer cases, logged in by key or by password: UL, DL
  and SY with DeleteS, DeleteC and LocalInbox, byte for byte, with the activity log
  lines, the error file and the markers of the same job over FTP; a Remote folder
  that does not exist (4); accented Latin, Greek and CJK names both ways, exact on
  both disks, and a name that is not UTF-8 (kept by the native job, skipped with
  its cause under Wine). The password part skips (exit 77) when the password user
  cannot be made (not root).
- `trust`: host key and login rules, one table: HostKey matching, several, wrong,
  missing; KnownHosts with plain and hashed entries, another key, another port; a
  wrong password, a key sshd does not know, a key with a passphrase; a Protocol
  value that is neither FTP nor SFTP. A refused host key sends no authentication
  at all (sshd's debug log shows none) and its cause names the server's key.

  e2e_sftp_jobs.py --host build/native/quorinftp --library build/native/libQuorinFTP.so --part key
  e2e_sftp_jobs.py --host build/win32/quorinftp.exe --library build/win32/QuorinFTP.dll \\
                   --wine cmake/wine-run.sh --part trust --only known_hosts
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from sshd_server import SshdServer  # noqa: E402
from e2e_host_jobs import (CLOSING, OPENING, Runner, Unordered, blob, expect, fill,  # noqa: E402
                           folder, kb, match_lines, recv_lines, send_lines)
from e2e_driver import arguments, clear, run_case, summary  # noqa: E402

SKIP = 77
ATTEMPTS = ["Tentativo di connessione N%d ..." % n for n in range(1, 6)]
NO_LOGIN = (OPENING[:4] + ATTEMPTS + ["Errore: Connessione al server non riuscita!",
                                      "Errore: Verificare la connessione ad internet.", ""])


class SftpServer:
    """sshd with one way of logging in: `key` (the user running the tests, an
    ed25519 key) or `password` (the test-only password user)."""

    def __init__(self, login, base):
        self.sshd = SshdServer(base)
        self.kind = login
        self.port = self.sshd.port
        self.remote = self.remote_dir = self.sshd.data
        if login == "password":
            self.user, self.password = self.sshd.password_user, self.sshd.password
        else:
            self.user, self.password = self.sshd.key_user, None

    def login_keys(self, r):
        """The INI keys of the login, paths as the host sees them."""
        if self.kind == "password":
            return {"User": self.user, "Pwd": self.password}
        return {"User": self.user, "KeyFile": r.path(self.sshd.client_key)}

    def trust_keys(self):
        return {"HostKey": "%s;%s" % (self.sshd.fingerprints["ed25519"],
                                      self.sshd.fingerprints["ecdsa"])}

    def stop(self):
        self.sshd.stop()


def sftp_ini(c, s, login=None, trust=None, **keys):
    """A job over SFTP against `s`; `login` and `trust` replace the server's own
    login and HostKey keys; a key given None is left out."""
    values = {"Protocol": "SFTP", "Server": "127.0.0.1:%d" % s.port}
    values.update(s.login_keys(c.r) if login is None else login)
    values.update(s.trust_keys() if trust is None else trust)
    values.update({"Remote": s.remote, "Local": c.r.path(c.local)})
    values.update(keys)
    return "[ZELT]\r\n" + "".join("%s=%s\r\n" % kv for kv in values.items() if kv[1] is not None)


def seed_remote(s, files):
    """Files on the server that either login may replace and delete."""
    fill(s.remote_dir, files)
    for n in files:
        os.chmod(os.path.join(s.remote_dir, n), 0o666)


def secrets_kept(c, s, trace=None):
    """The password (or passphrase) appears in none of the job's own files, nor on
    its output."""
    secret = s.password if s.kind == "password" else None
    if not secret:
        return []
    texts = {"activity log": open(c.stem + ".LOG", "rb").read(), "output": c.output.encode("latin-1")}
    if os.path.exists(c.stem + ".ERR"):
        texts["error file"] = open(c.stem + ".ERR", "rb").read()
    if trace and os.path.exists(trace):
        texts["trace"] = open(trace, "rb").read()
    return ["the password stands in the %s" % k for k, t in texts.items() if secret.encode() in t]


def no_hidden_names(where):
    return [n for n in os.listdir(where) if n.startswith(".qf")]


# ----------------------------------------------------------------- transfer cases
# Each gets (case, server) and raises AssertionError on a fault.

BIG = 3 * 1024 * 1024 + 17  # many pipelined requests, and a tail that fills none


def case_upload(c, s):
    sent = {"a.txt": blob(1536, 1), "b.dat": blob(100, 2), "empty.txt": b"",
            "big.bin": os.urandom(BIG)}
    local = dict(sent, nodot=b"no dot, no match")
    fill(c.local, local)
    trace = os.path.join(c.root, "job.trc")
    c.run(sftp_ini(c, s, Operation="UL", Trace=c.r.path(trace)))
    expect(c, 0, OPENING + [send_lines(sent)] + CLOSING, markers={"ZELT3END.LOG"},
           local=local, remote=sent, server=s)
    problems = secrets_kept(c, s, trace) + ["left %r on the server" % no_hidden_names(s.remote_dir)
                                            ] * bool(no_hidden_names(s.remote_dir))
    assert not problems, "\n".join(problems)


def case_download(c, s):
    got = {"r1.txt": blob(2560, 3), "r2.bin": blob(1023, 4), "big.bin": os.urandom(BIG)}
    remote = dict(got, nodot=b"x")
    seed_remote(s, remote)
    # Folders are no candidates, even when the mask matches them.
    os.makedirs(os.path.join(s.remote_dir, "folder.txt"))
    c.run(sftp_ini(c, s, Operation="DL"))
    expect(c, 0, OPENING + [recv_lines(got)] + CLOSING, markers={"ZELT3OK.LOG", "ZELT3END.LOG"},
           local=got, remote=remote, server=s)
    assert not no_hidden_names(c.local), "left %r" % no_hidden_names(c.local)


def case_sync(c, s):
    up, down = {"u.txt": blob(3000, 6)}, {"d.bin": os.urandom(BIG)}
    fill(c.local, up)
    seed_remote(s, down)
    c.run(sftp_ini(c, s, Operation="SY"))
    # The download skips u.txt: the local copy exists and Overwrite is off.
    both = dict(up, **down)
    expect(c, 0, OPENING + [send_lines(up), recv_lines(down)] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local=both, remote=both, server=s)


def case_download_delete_on_server_into_inbox(c, s):
    got = {"a.txt": blob(2000, 10), "b.bin": os.urandom(BIG)}
    seed_remote(s, dict(got, keep=b"no dot"))
    os.makedirs(os.path.join(c.work, "INBOX"))
    c.run(sftp_ini(c, s, Operation="DL", DeleteS="1", LocalInbox="1"))
    expect(c, 0, OPENING + [recv_lines(got, delete=True)] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local={}, inbox=got,
           remote={"keep": b"no dot"}, server=s)


def case_upload_delete_local(c, s):
    sent = {"a.txt": blob(4000, 12), "b.bin": os.urandom(BIG)}
    fill(c.local, dict(sent, keep=b"no dot"))
    c.run(sftp_ini(c, s, Operation="UL", DeleteC="1"))
    lines = Unordered([["Trasmissione - %s  %s" % (n, kb(len(d))), "Eliminazione - " + n]
                       for n, d in sent.items()])
    expect(c, 0, OPENING + [lines] + CLOSING, markers={"ZELT3END.LOG"},
           local={"keep": b"no dot"}, remote=sent, server=s)


def case_sync_deleting_both_sides_into_inbox(c, s):
    # The upload sends u.txt and deletes it here; the download then finds it on the
    # server with no local copy, so it comes back (into the inbox) and goes there.
    up, down = {"u.txt": blob(3000, 13)}, {"d.txt": blob(5000, 14)}
    fill(c.local, up)
    seed_remote(s, down)
    os.makedirs(os.path.join(c.work, "INBOX"))
    c.run(sftp_ini(c, s, Operation="SY", DeleteS="1", DeleteC="1", LocalInbox="1"))
    both = dict(up, **down)
    expect(c, 0, OPENING + ["Trasmissione - u.txt  3KB", "Eliminazione - u.txt",
                            recv_lines(both, delete=True)] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local={}, inbox=both, remote={}, server=s)


def case_overwrite_off_skips_what_the_other_side_has(c, s):
    fill(c.local, {"a.txt": b"new a", "b.txt": b"new b"})
    seed_remote(s, {"a.txt": b"old a"})
    c.run(sftp_ini(c, s, Operation="UL"))
    expect(c, 0, OPENING + ["Trasmissione - b.txt  0KB"] + CLOSING, markers={"ZELT3END.LOG"},
           remote={"a.txt": b"old a", "b.txt": b"new b"}, server=s)
    clear(c.local)
    clear(s.remote_dir)
    fill(c.local, {"a.txt": b"old a"})
    seed_remote(s, {"a.txt": b"new a", "b.txt": b"new b"})
    c.run(sftp_ini(c, s, Operation="DL"))
    expect(c, 0, markers={"ZELT3OK.LOG", "ZELT3END.LOG"},
           local={"a.txt": b"old a", "b.txt": b"new b"}, server=s)


def case_atomic_overwrite_replaces_the_old_file(c, s):
    new = os.urandom(BIG)
    fill(c.local, {"a.bin": new})
    seed_remote(s, {"a.bin": b"old and short"})
    c.run(sftp_ini(c, s, Operation="UL", Atomic="1", Overwrite="1"))
    expect(c, 0, OPENING + ["Trasmissione - a.bin  %s" % kb(len(new))] + CLOSING,
           markers={"ZELT3END.LOG"}, remote={"a.bin": new}, server=s)
    assert not no_hidden_names(s.remote_dir), "left %r" % no_hidden_names(s.remote_dir)


def case_keep_time_both_ways(c, s):
    # KeepTime: a received file takes the sender's time, to the second, both ways.
    old = 1700000000  # 2023-11-14, far from the time of the run
    fill(c.local, {"up.txt": b"sent"})
    os.utime(os.path.join(c.local, "up.txt"), (old, old))
    seed_remote(s, {"down.txt": b"received"})
    os.utime(os.path.join(s.remote_dir, "down.txt"), (old + 7, old + 7))
    c.run(sftp_ini(c, s, Operation="SY", KeepTime="1"))
    expect(c, 0, markers={"ZELT3OK.LOG", "ZELT3END.LOG"},
           local={"up.txt": b"sent", "down.txt": b"received"},
           remote={"up.txt": b"sent", "down.txt": b"received"}, server=s)
    times = (int(os.path.getmtime(os.path.join(s.remote_dir, "up.txt"))),
             int(os.path.getmtime(os.path.join(c.local, "down.txt"))))
    assert times == (old, old + 7), "times %r, expected %r" % (times, (old, old + 7))


def case_missing_remote_folder(c, s):
    fill(c.work, {"ZELT3END.LOG": b"earlier job"})
    seed_remote(s, {"a.txt": b"a"})
    c.run(sftp_ini(c, s, Operation="DL", DeleteS="1",
                   Remote=s.remote + "/no/such/folder"))
    expect(c, 4, OPENING + ["Errore: Percorso specificato non valido!"] + CLOSING,
           error="Percorso specificato non valido!", markers={"ZELT3END.LOG"}, local={},
           remote={"a.txt": b"a"}, server=s)


def case_same_log_as_the_same_job_over_ftp(c, s):
    # The same download with DeleteS and the inbox, once over FTP (pyftpdlib) and
    # once over SFTP: the activity logs and the error files are the same.
    import ftp_servers
    files = {"a.txt": blob(2500, 20), "b.bin": blob(70000, 21)}
    ftp_root = tempfile.mkdtemp(dir=c.root)
    ftp = ftp_servers.ServerThread(ftp_root)
    logs = []
    try:
        for over_ftp in (True, False):
            clear(c.local)
            if os.path.exists(c.stem + ".LOG"):
                os.remove(c.stem + ".LOG")
            os.makedirs(os.path.join(c.work, "INBOX"), exist_ok=True)
            clear(os.path.join(c.work, "INBOX"))
            if over_ftp:
                fill(ftp_root, files)
                text = ("[ZELT]\r\nServer=127.0.0.1:%d\r\nUser=%s\r\nPwd=%s\r\nPassive=1\r\n"
                        "Remote=/\r\nLocal=%s\r\nOperation=DL\r\nDeleteS=1\r\nLocalInbox=1\r\n"
                        % (ftp.port, ftp_servers.PYFTPD_USER, ftp_servers.PYFTPD_PASSWORD,
                           c.r.path(c.local)))
            else:
                seed_remote(s, files)
                text = sftp_ini(c, s, Operation="DL", DeleteS="1", LocalInbox="1")
            c.run(text)
            logs.append((c.code, c.messages(), c.error_file(),
                         folder(os.path.join(c.work, "INBOX"))))
    finally:
        ftp.close()
    assert logs[0][0] == 0 and logs[0][3] == files, "the FTP job failed: %r" % (logs[0][:3],)
    # The order of the files is the server's listing order: compare as sets of lines.
    ftp_lines, sftp_lines = logs
    assert sftp_lines[0] == 0 and sftp_lines[3] == files, "SFTP job: %r" % (sftp_lines[:3],)
    assert (sftp_lines[1][:5], sftp_lines[1][-2:]) == (ftp_lines[1][:5], ftp_lines[1][-2:]) and \
        sorted(sftp_lines[1]) == sorted(ftp_lines[1]) and match_lines(
            sftp_lines[1], OPENING + [recv_lines(files, delete=True)] + CLOSING), \
        "log lines\n  FTP  %r\n  SFTP %r" % (ftp_lines[1], sftp_lines[1])
    assert sftp_lines[2] == ftp_lines[2], "error files %r, %r" % (ftp_lines[2], sftp_lines[2])


# Accented Latin (in code page 1252), Greek and CJK (beyond it): UTF-8 on the wire
# as OpenSSH's server and its sftp take them, and exact on both disks (under Wine
# the Linux names of the Windows files the DLL makes through the wide calls).
UTF8_NAMES = ["café.txt", "Ελληνικά αρχεία.txt", "漢字 テスト.txt"]
# Not UTF-8 (Latin-1 "é"): names are bytes on POSIX, so the native job keeps it
# exactly; Windows file names are UTF-16, where it has no exact form: skipped there,
# with its cause on the output and in the trace, and left on the server.
NOT_UTF8 = b"latin1-caf\xe9.txt"


def case_utf8_names_both_ways(c, s):
    up = {n.encode("utf-8"): blob(1000 + 7 * i, 50 + i) for i, n in enumerate(UTF8_NAMES)}
    down = {b"r-" + n.encode("utf-8"): blob(2000 + 7 * i, 60 + i) for i, n in enumerate(UTF8_NAMES)}
    odd = {NOT_UTF8: b"bytes of another code page"}
    fill(os.fsencode(c.local), up)
    fill(os.fsencode(s.remote_dir), {**down, **odd})
    for n in list(down) + list(odd):
        os.chmod(os.path.join(os.fsencode(s.remote_dir), n), 0o666)
    trace = os.path.join(c.root, "job.trc")
    c.run(sftp_ini(c, s, Operation="SY", Trace=c.r.path(trace)))
    # The download skips what the upload sent: the local copies exist (Overwrite=0).
    received = dict(down) if c.r.wine else {**down, **odd}
    both = {**up, **received}
    problems = []
    if c.code != 0:
        problems.append("result %s, expected 0" % c.code)
    if folder(os.fsencode(c.local)) != both:
        problems.append("local names %r, expected %r" % (sorted(folder(os.fsencode(c.local))),
                                                        sorted(both)))
    if folder(os.fsencode(s.remote_dir)) != {**up, **down, **odd}:
        problems.append("server names %r" % sorted(folder(os.fsencode(s.remote_dir))))
    # The log names the files as they are, in UTF-8.
    messages = c.messages()
    for n, d in list(up.items()) + list(received.items()):
        way = "Trasmissione - " if n in up else "Ricezione - "
        line = way + n.decode("latin-1") + "  " + kb(len(d))
        if line not in messages:
            problems.append("no log line %r in %r" % (line, messages))
    told = c.output + (open(trace, encoding="latin-1").read() if os.path.exists(trace) else "")
    cause = 'skipped "latin1-caf\\xE9.txt" on the server: not valid UTF-8'
    if c.r.wine and cause not in told:
        problems.append("no cause %r on the output or in the trace:\n%s" % (cause, told[-1500:]))
    if c.r.wine and c.output.count(cause) != 1:
        problems.append("the cause is not on the output once: %r" % c.output[-800:])
    if not c.r.wine and cause in told:
        problems.append("the native job skipped a name it can keep exactly")
    assert not problems, "\n".join(problems) + "\n  host output: " + c.output[-600:]


TRANSFER_CASES = [v for k, v in sorted(globals().items()) if k.startswith("case_")]


# --------------------------------------------------------------------- trust table

def fp(s, kind):
    return s.sshd.fingerprints[kind]


def known_hosts(c, s, *lines):
    """A known_hosts file with `lines` (callables of the server), as the host sees it."""
    p = os.path.join(c.root, "known_hosts")
    with open(p, "w") as f:
        f.write("# made by the test\n")
        for line in lines:
            f.write(line(s))
    return {"KnownHosts": c.r.path(p)}


def kh(kind="ed25519", hashed=False, other_port=False):
    return lambda s: s.sshd.known_hosts_line(port=s.port + 1 if other_port else None,
                                             hashed=hashed, kind=kind)


def by_password(c, s):
    return {"User": s.sshd.password_user, "Pwd": s.sshd.password}


def by_key(path_of, pwd=None):
    return lambda c, s: {"User": s.sshd.key_user, "KeyFile": c.r.path(path_of(s.sshd)),
                         "Pwd": pwd}


# name, trust keys (case, server -> keys), login (case, server -> keys), result,
# what reached sshd: "trust" (the server's key refused before any authentication,
# and the cause names it), "refused" (no authentication either: a value that names
# no key may be refused before connecting), "login" (an authentication that did
# not pass), None (the job ran, or failed on this side). Rows whose login is by
# password need the password user.
TRUST_ROWS = [
    # What OpenSSH's ssh shows and writes for today's sshd: the ed25519 key alone,
    # although libssh2 asks for ECDSA first.
    ("hostkey_ed25519_only",
     lambda c, s: {"HostKey": fp(s, "ed25519")}, by_key(lambda d: d.client_key), 0, None),
    ("known_hosts_hashed_ed25519_only_as_ssh_writes_it",
     lambda c, s: known_hosts(c, s, kh("ed25519", hashed=True)), by_key(lambda d: d.client_key),
     0, None),
    ("hostkey_both_fingerprints", lambda c, s: s.trust_keys(), by_password, 0, None),
    ("hostkey_one_of_several_matches",
     lambda c, s: {"HostKey": " %s ; %s;%s" % (s.sshd.stranger_fingerprint, fp(s, "ecdsa"),
                                               fp(s, "ed25519"))}, by_key(lambda d: d.client_key), 0, None),
    ("hostkey_mismatch_sends_no_password",
     lambda c, s: {"HostKey": s.sshd.stranger_fingerprint}, by_password, 3, "trust"),
    ("hostkey_missing_sends_no_password", lambda c, s: {}, by_password, 3, "trust"),
    ("hostkey_fingerprint_without_prefix_is_no_match",
     lambda c, s: {"HostKey": "%s;%s" % (fp(s, "ed25519")[7:], fp(s, "ecdsa")[7:])},
     by_password, 3, "refused"),
    ("known_hosts_plain_both_keys",
     lambda c, s: known_hosts(c, s, kh("ed25519"), kh("ecdsa")), by_password, 0, None),
    ("hostkey_ecdsa_only",
     lambda c, s: {"HostKey": fp(s, "ecdsa")}, by_key(lambda d: d.client_key), 0, None),
    ("known_hosts_hashed_both_keys",
     lambda c, s: known_hosts(c, s, kh("ed25519", hashed=True), kh("ecdsa", hashed=True)),
     by_key(lambda d: d.client_key), 0, None),
    ("known_hosts_plain_ecdsa_only",
     lambda c, s: known_hosts(c, s, kh("ecdsa")), by_key(lambda d: d.client_key), 0, None),
    ("known_hosts_other_key_sends_no_password",
     lambda c, s: known_hosts(c, s, kh("stranger"), kh("stranger", hashed=True)), by_password,
     3, "trust"),
    ("known_hosts_other_port_only",
     lambda c, s: known_hosts(c, s, kh("ed25519", other_port=True), kh("ecdsa", other_port=True)),
     by_password, 3, "trust"),
    ("known_hosts_file_missing",
     lambda c, s: {"KnownHosts": c.r.path(os.path.join(c.root, "absent_known_hosts"))},
     by_password, 3, "refused"),
    ("wrong_password", lambda c, s: s.trust_keys(),
     lambda c, s: {"User": s.sshd.password_user, "Pwd": s.sshd.password + "x"}, 3, "login"),
    ("key_sshd_does_not_know", lambda c, s: s.trust_keys(),
     by_key(lambda d: d.stranger_key), 3, "login"),
    ("key_with_passphrase", lambda c, s: s.trust_keys(),
     by_key(lambda d: d.client_key_pp, pwd="pass phrase"), 0, None),
    ("key_with_wrong_passphrase", lambda c, s: s.trust_keys(),
     by_key(lambda d: d.client_key_pp, pwd="pass phrasex"), 3, None),
    ("key_ecdsa", lambda c, s: s.trust_keys(), by_key(lambda d: d.client_key_ecdsa), 0, None),
    ("key_file_missing", lambda c, s: s.trust_keys(),
     lambda c, s: {"User": s.sshd.key_user, "KeyFile": c.r.path(os.path.join(c.root, "absent"))},
     3, None),
]


def run_trust_row(c, s, row):
    name, trust, login, code, stopped = row
    files = {"a.txt": blob(3000, 30)}
    seed_remote(s, files)
    trace = os.path.join(c.root, "job.trc")
    log_at = s.sshd.log_size()
    login_keys = login(c, s)
    c.run(sftp_ini(c, s, login=login_keys, trust=trust(c, s), Operation="DL", DeleteS="1",
                   Trace=c.r.path(trace)))
    problems = []
    if c.code != code:
        problems.append("result %s, expected %s" % (c.code, code))
    messages = c.messages()
    if code == 0:
        if folder(c.local) != files or folder(s.remote_dir) != {}:
            problems.append("local %r, remote %r" % (sorted(folder(c.local)),
                                                   sorted(folder(s.remote_dir))))
        if not match_lines(messages, OPENING + [recv_lines(files, delete=True)] + CLOSING):
            problems.append("log lines %r" % messages)
    else:
        if folder(c.local) or folder(s.remote_dir) != files:
            problems.append("moved something: local %r, remote %r"
                            % (sorted(folder(c.local)), sorted(folder(s.remote_dir))))
        if c.error_file() != "Verificare la connessione ad internet.":
            problems.append("error file %r" % c.error_file())
        # Five attempts, then the job's two error lines, as over FTP; a line of its
        # own for the refused key may stand between them.
        for line in ATTEMPTS + NO_LOGIN[-3:-1]:
            if line not in messages:
                problems.append("no log line %r in %r" % (line, messages))
    asked = s.sshd.authentications(log_at)
    if stopped in ("trust", "refused") and asked:
        problems.append("sshd saw authentications %r for a host key that is not trusted" % asked)
    if stopped == "trust":
        told = c.output + (open(trace, encoding="latin-1").read() if os.path.exists(trace) else "")
        if fp(s, "ed25519") not in told and fp(s, "ecdsa") not in told:
            problems.append("the cause does not name the server's key; output and trace:\n"
                            + told[-1500:])
    elif stopped == "login":
        if not asked:
            problems.append("sshd saw no authentication")
    if "Accepted " in s.sshd.log_since(log_at) and code != 0:
        problems.append("sshd accepted a login")
    secret = login_keys.get("Pwd")
    if secret:
        for where, p in (("activity log", c.stem + ".LOG"), ("error file", c.stem + ".ERR"),
                         ("trace", trace)):
            if os.path.exists(p) and secret.encode() in open(p, "rb").read():
                problems.append("the password stands in the " + where)
        if secret in c.output:
            problems.append("the password stands in the host's output")
    if problems:
        raise AssertionError("\n".join(problems) + "\n  host output: " + c.output[-600:])


def case_bad_protocol_connects_nowhere(c, s):
    for value in ("SSH", "sftp2", "2"):
        clear(c.local)
        log_at = s.sshd.log_size()
        seed_remote(s, {"a.txt": b"a"})
        c.run(sftp_ini(c, s, Operation="DL", DeleteS="1", Protocol=value))
        messages = c.messages()
        problems = []
        if c.code != 3:
            problems.append("Protocol=%s: result %s, expected 3" % (value, c.code))
        if s.sshd.connections(log_at):
            problems.append("Protocol=%s: sshd saw a connection" % value)
        if folder(s.remote_dir) != {"a.txt": b"a"} or folder(c.local):
            problems.append("Protocol=%s: files moved" % value)
        if "Errore: Connessione al server non riuscita!" not in messages:
            problems.append("Protocol=%s: log %r" % (value, messages))
        if problems:
            raise AssertionError("\n".join(problems) + "\n  host output: " + c.output[-600:])
        os.remove(c.stem + ".LOG")


def trust_cases(password_user):
    out = []
    for row in TRUST_ROWS:
        needs_password = row[2] is by_password or row[0] == "wrong_password"
        if needs_password and not password_user:
            continue

        def fn(c, s, row=row):
            run_trust_row(c, s, row)
        fn.__name__ = "case_" + row[0]
        out.append(fn)
    return out + [case_bad_protocol_connects_nowhere]


# ----------------------------------------------------------------------------- main

def main():
    ap = arguments()
    ap.add_argument("--part", choices=("key", "password", "trust"), required=True)
    args = ap.parse_args()
    base = tempfile.mkdtemp(prefix="qf-sftp-")
    os.chmod(base, 0o755)  # the password user reaches the server's folder through it
    failures, ran, server = [], 0, None
    try:
        server = SftpServer(args.part if args.part in ("key", "password") else "key", base)
        if args.part == "password" and not server.user:
            print("skipped: the password user can be made only as root")
            server.stop()
            server = None
            return SKIP
        if args.part in ("key", "password"):
            cases = TRANSFER_CASES
        else:
            cases = trust_cases(server.sshd.password_user)
        r = Runner(args, base)
        for fn in cases:
            if args.only not in fn.__name__:
                continue
            clear(server.remote_dir)
            ran += 1
            # A case's exception is its fault, not the driver's.
            run_case(r, "%s %s" % (args.part, fn.__name__[5:]), lambda c: fn(c, server), failures)
    finally:
        if server:
            server.sshd.stop(keep=bool(failures))
        if not failures:
            import shutil
            shutil.rmtree(base, ignore_errors=True)
    return summary(failures, ran, base)


if __name__ == "__main__":
    sys.exit(main())
