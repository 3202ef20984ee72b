#!/usr/bin/python3
"""Whole jobs of the host program over SFTP with Verify=1: each file, judged whole
by its size, is held against the server's "check-file" digest, asked on a second
SFTP channel of the session.

The scripted SFTP peer (tests/support/sftp_peer.py, paramiko) offers "check-file"
with MD5 and SHA-1, as paramiko's SFTPServer does, and its faults make a server
that hands out or keeps other bytes than it says: a block zeroed on the way (same
size), fewer bytes kept while the full size is said. OpenSSH's sshd offers no
digest: the job says so once and passes on the size alone. Each row is a CTest
entry of its own (--list, --case); under Wine the driver starts the Windows host.

paramiko's check-file reads past 128 KiB at wrong offsets (2.12, sftp_server.py
`_check_file`), so the files here stay below that.

  faults_sftp_verify_jobs.py --host build/native/quorinftp \\
      --library build/native/libQuorinFTP.so --case peer_download_block_zeroed
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "job"))
from sftp_peer import SftpPeer  # noqa: E402
from e2e_host_jobs import fill, folder  # noqa: E402
from faults_sftp_jobs import check, peer_ini, run, said, write_ini  # noqa: E402

SIZE = 100000
WARNING = "Verify=1: the server offers no digest"


def source(seed):
    return bytes((i * 131 + (i >> 9) * 7 + seed * 29) & 0xFF for i in range(SIZE))


def hidden(where):
    return sorted(n for n in os.listdir(where) if n.startswith("."))


def count(text, part):
    return text.count(part)


# ----------------------------------------------------------------- judgements

def fetched(c, peer, data, problems):
    """Every file fetched byte for byte into the inbox, the server's copies gone."""
    boxed = folder(os.path.join(c.work, "INBOX"))
    for n, b in data.items():
        if boxed.get(n) != b:
            problems.append("%s: %s" % (n, "missing" if n not in boxed else "other bytes"))
    if folder(peer.data):
        problems.append("left on the server: %r" % sorted(folder(peer.data)))


def sent(c, peer, data, problems):
    """Every file on the server byte for byte, the local sources gone (DeleteC)."""
    there = folder(peer.data)
    for n, b in data.items():
        if there.get(n) != b:
            problems.append("%s on the server: %s" % (n, "missing" if n not in there else
                                                      "other bytes"))
    if folder(c.local):
        problems.append("local sources left: %r" % sorted(folder(c.local)))


def download_kept(c, peer, data, problems):
    """The server's copy kept whole; nothing under the real name here."""
    if folder(peer.data) != data:
        problems.append("the server's files are gone or changed")
    for where in (c.local, os.path.join(c.work, "INBOX")):
        if [n for n in folder(where) if n in data]:
            problems.append("a file with other bytes under its real name in %s" % where)
    if hidden(c.local):
        problems.append("left in the local folder: %r" % hidden(c.local))


def upload_kept(c, peer, data, problems):
    """The local source kept; with Atomic nothing of it on the server."""
    if folder(c.local) != data:
        problems.append("the local source is gone or changed")
    if c.atomic and os.listdir(peer.data):
        problems.append("left on the server: %r" % sorted(os.listdir(peer.data)))


def digest_said(text):
    def judge(c, peer, data, problems):
        if text not in said(c):
            problems.append("not said: %r" % text)
    return judge


# name, the peer's fault, operation, keys, result, judges, check-file requests
ROWS = [
    ("download_match", "", "DL", {}, 0, [fetched], 2),
    ("upload_match", "", "UL", {}, 0, [sent], 2),
    ("atomic_upload_match", "", "UL", {"Atomic": "1"}, 0, [sent], 2),
    # A block zeroed on the way: the size matches, the digest does not.
    ("download_block_zeroed", "block_zeroed", "DL", {}, 6,
     [download_kept, digest_said("SHA-1 of \"a.bin\" differs")], 1),
    ("upload_block_zeroed", "block_zeroed", "UL", {}, 5,
     [upload_kept, digest_said("SHA-1 of \"a.bin\" differs")], 1),
    # Fewer bytes kept, the full size said.
    ("upload_kept_fewer", "kept_fewer", "UL", {}, 5, [upload_kept], 1),
    ("atomic_upload_kept_fewer", "kept_fewer", "UL", {"Atomic": "1"}, 5, [upload_kept], 1),
    # A mismatch is tried again (Retries); the next connection's bytes are whole.
    ("download_block_zeroed_then_retried", "block_zeroed_once", "DL", {"Retries": "1"}, 0,
     [fetched], 3),
]


def peer_case(row):
    name, fault, operation, keys, code, judges, asked = row

    def case(c, srv):
        peer = SftpPeer(os.path.join(c.root, "peer"), fault)
        try:
            data = {"a.bin": source(1), "b.bin": source(2)}
            fill(c.local if operation == "UL" else peer.data, data)
            os.makedirs(os.path.join(c.work, "INBOX"))
            c.atomic = keys.get("Atomic") == "1"
            ini = peer_ini(c, peer, Operation=operation, Verify="1", DeleteS="1", DeleteC="1",
                           LocalInbox="1", **keys)
            c.code, c.output = c.r.run_host(c.host, c.r.path(write_ini(c, ini)))
            problems = []
            if c.code != code:
                problems.append("result %s, expected %s" % (c.code, code))
            for judge in judges:
                judge(c, peer, data, problems)
            checks = [e for e in peer.extended if e == "check-file"]
            if len(checks) != asked:
                problems.append("%d check-file requests, %d expected" % (len(checks), asked))
            if WARNING in c.output:
                problems.append("warned of no digest, yet the server offers one")
            check(problems, c)
        finally:
            peer.stop()
    case.__name__ = "case_peer_" + name
    case.peer = True
    return case


for _row in ROWS:
    globals()["case_peer_" + _row[0]] = peer_case(_row)


def case_peer_without_verify_asks_nothing(c, srv):
    """No Verify: one SFTP channel, no extended request, as before."""
    peer = SftpPeer(os.path.join(c.root, "peer"))
    try:
        data = {"a.bin": source(1)}
        fill(peer.data, data)
        fill(c.local, {"u.bin": source(3)})
        ini = peer_ini(c, peer, Operation="SY")
        c.code, c.output = c.r.run_host(c.host, c.r.path(write_ini(c, ini)))
        problems = []
        if c.code != 0:
            problems.append("result %s, expected 0" % c.code)
        if peer.sftp_channels != 1 or peer.extended:
            problems.append("%d SFTP channels, extended requests %r: one channel, none expected"
                            % (peer.sftp_channels, peer.extended))
        check(problems, c)
    finally:
        peer.stop()


case_peer_without_verify_asks_nothing.peer = True


def case_peer_dry_run_names_the_digest(c, srv):
    peer = SftpPeer(os.path.join(c.root, "peer"))
    try:
        fill(peer.data, {"a.bin": source(1)})
        plan = os.path.join(c.root, "plan.txt")
        ini = peer_ini(c, peer, Operation="DL", Verify="1", DryRun=c.r.path(plan))
        c.code, c.output = c.r.run_host(c.host, c.r.path(write_ini(c, ini)))
        problems = []
        text = open(plan, encoding="latin-1").read() if os.path.exists(plan) else ""
        if c.code != 0 or "verify   SHA-1 by check-file" not in text:
            problems.append("result %s, plan %r" % (c.code, text))
        if folder(c.local) or "check-file" in peer.extended:
            problems.append("a dry run moved or asked for a file")
        check(problems, c)
    finally:
        peer.stop()


case_peer_dry_run_names_the_digest.peer = True


def case_sshd_offers_no_digest(c, srv):
    """OpenSSH's sftp-server has no check-file: the warning, once, and the job
    passes both ways on the size alone."""
    down, up = {"d1.bin": source(4), "d2.bin": source(5)}, {"u1.bin": source(6)}
    fill(srv.data, down)
    fill(c.local, up)
    os.makedirs(os.path.join(c.work, "INBOX"))
    values = {"Protocol": "SFTP", "Server": "127.0.0.1:%d" % srv.port, "User": srv.key_user,
              "KeyFile": c.r.path(srv.client_key),
              "HostKey": "%s;%s" % (srv.fingerprints["ed25519"], srv.fingerprints["ecdsa"]),
              "Remote": srv.data, "Local": c.r.path(c.local), "Mask": "*.bin",
              "Operation": "SY", "Verify": "1", "DeleteS": "1", "LocalInbox": "1",
              "Trace": c.r.path(os.path.join(c.root, "job.trc"))}
    ini = "[ZELT]\r\n" + "".join("%s=%s\r\n" % kv for kv in values.items())
    c.code, c.output = c.r.run_host(c.host, c.r.path(write_ini(c, ini)))
    problems = []
    if c.code != 0:
        problems.append("result %s, expected 0" % c.code)
    boxed, there = folder(os.path.join(c.work, "INBOX")), folder(srv.data)
    for n, b in down.items():
        if boxed.get(n) != b or n in there:
            problems.append("%s not received whole (or not deleted on the server)" % n)
    for n, b in up.items():
        if there.get(n) != b:
            problems.append("%s not sent whole" % n)
    if count(c.output, WARNING) != 1:
        problems.append("the warning %d times in the output, once expected" % count(c.output, WARNING))
    trace = open(os.path.join(c.root, "job.trc"), encoding="latin-1").read()
    if count(trace, "Verify: the server offers no digest") != 1:
        problems.append("the trace line %d times, once expected"
                        % count(trace, "Verify: the server offers no digest"))
    check(problems, c)


CASES = [v for k, v in sorted(globals().items()) if k.startswith("case_")]


def main():
    # Each case seeds the files it needs: sshd's folder is not emptied between them.
    return run(CASES, "qf-sftp-verify-", clear_data=False)


if __name__ == "__main__":
    sys.exit(main())
