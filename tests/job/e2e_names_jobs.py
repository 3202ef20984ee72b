#!/usr/bin/python3
"""Whole jobs of the host program with Mlsd=1 and Utf8=1 against real FTP servers
on loopback, in passive and active mode, checked on the Linux side byte for byte
and name for name (under Wine too, where the names are those that Wine gives the
Linux files):

- pyftpdlib (lists MLST and UTF8 in its features): names with leading and repeated
  blanks, Greek and CJK names (beyond code page 1252) are downloaded and uploaded
  under their exact names; a folder and a link to a folder in the MLSD listing are
  never fetched; the listing goes through "MLSD", never "LIST";
- vsftpd (no MLSD): the job falls back to "LIST".

The job talks to the server through the control relay of e2e_flaky_jobs.py, which
records the command lines; data connections go straight to the server.

  e2e_names_jobs.py --host build/native/quorinftp --library build/native/libQuorinFTP.so \\
                    --servers pyftpdlib --modes passive
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import ftp_servers  # noqa: E402
from e2e_driver import drive  # noqa: E402
from e2e_flaky_jobs import ControlRelay  # noqa: E402
from e2e_host_jobs import Runner, blob  # noqa: E402

GREEK = "Ελληνικά αρχεία.txt"
CJK = "漢字 テスト.txt"
NAMES = [" lead.txt", "   three leading.txt", "two  blanks   inside.txt", GREEK, CJK]


def files_of(path):
    """Plain files of a folder by their names as bytes on disk: name -> content."""
    out = {}
    for n in os.listdir(os.fsencode(path)):
        p = os.path.join(os.fsencode(path), n)
        if os.path.isfile(p) and not os.path.islink(p):
            with open(p, "rb") as f:
                out[n] = f.read()
    return out


def put(path, files):
    for n, data in files.items():
        with open(os.path.join(os.fsencode(path), n), "wb") as f:
            f.write(data)


def named(names, seed):
    return {n.encode("utf-8"): blob(3000 + 17 * i, seed + i) for i, n in enumerate(names)}


def run_job(c, s, passive, **keys):
    """Runs a job with both keys through a relay of the control connection; returns
    the relay (its commands) and the list of problems, a wrong result first."""
    relay = ControlRelay(s.port)
    try:
        text = c.ini(s, passive, Mask="*", Overwrite="1", Mlsd="1", Utf8="1", **keys)
        text = text.replace("Server=127.0.0.1:%d" % s.port, "Server=127.0.0.1:%d" % relay.port)
        code = c.run(text)
    finally:
        relay.close()
    return relay, ([] if code == 0 else ["result %s" % code])


def arguments(relay, verb):
    """The arguments of every `verb` the job sent, as the bytes on the wire."""
    out = []
    for line in relay.commands:
        if line.upper().startswith(verb + " "):
            out.append(line[len(verb) + 1:].encode("latin-1"))
    return out


def verbs(relay):
    return [line.split(" ")[0].upper() for line in relay.commands]


def check(problems, c):
    if problems:
        raise AssertionError("\n".join(problems) + "\n  host output: " + c.output[-400:])


def case_pyftpdlib_download_exact_names(c, s, passive):
    want = named(NAMES, 40)
    put(s.remote_dir, want)
    # A folder and a link to a folder: names that would match the mask.
    os.makedirs(os.path.join(s.remote_dir, "folder.txt"))
    put(os.path.join(s.remote_dir, "folder.txt"), {b"inner.txt": b"inside"})
    os.symlink("folder.txt", os.path.join(s.remote_dir, "link.txt"))
    relay, problems = run_job(c, s, passive, Operation="DL", DeleteS="1")
    if files_of(c.local) != want:
        problems.append("local names %r, expected %r" % (sorted(files_of(c.local)), sorted(want)))
    if sorted(arguments(relay, "RETR")) != sorted(want):
        problems.append("fetched %r" % arguments(relay, "RETR"))
    v = verbs(relay)
    if "FEAT" not in v or "OPTS" not in v or "MLSD" not in v or "LIST" in v:
        problems.append("commands %r" % relay.commands)
    # Received files were deleted on the server; the folder and the link stay.
    left = sorted(os.listdir(s.remote_dir))
    if left != ["folder.txt", "link.txt"]:
        problems.append("left on the server: %r" % left)
    check(problems, c)


def case_pyftpdlib_upload_exact_names(c, s, passive):
    sent = named(NAMES, 60)
    put(c.local, sent)
    relay, problems = run_job(c, s, passive, Operation="UL")
    if files_of(s.remote_dir) != sent:
        problems.append("remote names %r, expected %r" % (sorted(files_of(s.remote_dir)),
                                                         sorted(sent)))
    if sorted(arguments(relay, "STOR")) != sorted(sent):
        problems.append("sent %r" % arguments(relay, "STOR"))
    if "MLSD" not in verbs(relay):
        problems.append("commands %r" % relay.commands)
    check(problems, c)


def case_vsftpd_without_mlsd_the_listing_is_list(c, s, passive):
    want = {b"a.txt": blob(2000, 80), b"b.txt": blob(10, 81)}
    put(s.remote_dir, want)
    relay, problems = run_job(c, s, passive, Operation="DL")
    if files_of(c.local) != want:
        problems.append("local %r" % sorted(files_of(c.local)))
    v = verbs(relay)
    if "FEAT" not in v or "LIST" not in v or "MLSD" in v:
        problems.append("commands %r" % relay.commands)
    check(problems, c)


def cases_for(kind):
    """Each case runs against the one server it is written for."""
    return [v for k, v in sorted(globals().items()) if k.startswith("case_" + kind + "_")]


def main():
    return drive("qf-names-", cases_for, Runner, ftp_servers.ServerProcess)


if __name__ == "__main__":
    sys.exit(main())
