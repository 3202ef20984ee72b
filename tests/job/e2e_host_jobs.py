#!/usr/bin/python3
"""Whole jobs of the host program against real FTP servers on loopback.

Starts vsftpd and pyftpdlib on 127.0.0.1 (free high ports, throw-away folders),
then runs the host program once per case, in passive and in active mode, and
checks the result code, the activity log lines in order, the error file, the
marker files and the local and remote folders byte for byte.

  e2e_host_jobs.py --host build/native/quorinftp --library build/native/libQuorinFTP.so
  e2e_host_jobs.py --host build/win32/quorinftp.exe --library build/win32/QuorinFTP.dll \
                   --wine cmake/wine-run.sh

Each case gets its own copy of the host and the library, so the activity log and
the error file (which lie beside the host) belong to that case alone.

The cases that need no server run once, apart from the servers and modes:
--servers, --modes and --once pick a part (CTest runs one entry per server and
mode, and one for those), --only the cases whose name holds a text:

  e2e_host_jobs.py ... --servers vsftpd --modes active --once no --only inbox

Under Wine the runner (cmake/wine-run.sh) brings the virtual display.
Run with Debian's /usr/bin/python3, which has pyftpdlib.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(os.path.dirname(HERE), "support")
sys.path.insert(0, SUPPORT)
from ftp_servers import ServerProcess, free_port  # noqa: E402
from e2e_driver import arguments, clear, run_server_cases, stop, summary  # noqa: E402

OPENING = ["", "Inizializazione...", "Avvio connessione internet ...",
           "Ricerca Server in corso ...", "Tentativo di connessione N1 ..."]
CLOSING = ["Disconnessione in corso ...", ""]
STAMP = re.compile(r"^\S+ \d{1,2}\D\d{2}\D\d{2}(?: ?[AaPp]\.?[Mm]\.?)? (.*)$")


def folder(path):
    """Plain files of a folder: name -> bytes."""
    out = {}
    if os.path.isdir(path):
        for n in os.listdir(path):
            p = os.path.join(path, n)
            if os.path.isfile(p):
                with open(p, "rb") as f:
                    out[n] = f.read()
    return out


def fill(path, files):
    os.makedirs(path, exist_ok=True)
    for n, data in files.items():
        with open(os.path.join(path, n), "wb") as f:
            f.write(data)


def blob(size, seed):
    """Bytes that only a binary transfer keeps: CR, LF, NUL and high bytes."""
    r = random.Random(seed)
    pool = b"\r\n\x00\xff\x1a abcXYZ"
    return bytes(r.choice(pool) for _ in range(size))


def kb(size):
    q, r = divmod(size, 1024)
    if r > 512 or (r == 512 and q % 2):
        q += 1
    return "%dKB" % q


class Unordered:
    """Groups of consecutive lines whose groups may come in any order."""

    def __init__(self, groups):
        self.groups = [g if isinstance(g, list) else [g] for g in groups]


def match_lines(actual, expected):
    i = 0
    for item in expected:
        if isinstance(item, Unordered):
            left = list(item.groups)
            while left:
                for g in left:
                    if actual[i:i + len(g)] == g:
                        i += len(g)
                        left.remove(g)
                        break
                else:
                    return False
        else:
            if i >= len(actual) or actual[i] != item:
                return False
            i += 1
    return i == len(actual)


class Runner:
    def __init__(self, args, base):
        self.args = args
        self.base = base
        self.wine = args.wine
        self.count = 0

    def path(self, p):
        """A path as the host sees it (Wine: drive Z: is the Linux root)."""
        return "Z:" + p.replace("/", "\\") if self.wine else p

    def new_case(self):
        self.count += 1
        root = os.path.join(self.base, "case%03d" % self.count)
        host_dir = os.path.join(root, "host")
        os.makedirs(host_dir)
        host = os.path.join(host_dir, os.path.basename(self.args.host))
        shutil.copy2(self.args.host, host)
        shutil.copy2(self.args.library, host_dir)
        os.makedirs(os.path.join(root, "work", "local"))
        return Case(self, root, host)

    def run_host(self, host, *argv):
        cmd = ([self.wine] if self.wine else []) + [host] + list(argv)
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=600)
        return p.returncode, p.stdout.decode("latin-1")


class Case:
    def __init__(self, runner, root, host):
        self.r = runner
        self.root = root
        self.host = host
        self.work = os.path.join(root, "work")
        self.local = os.path.join(self.work, "local")
        self.stem = os.path.splitext(host)[0] if runner.wine else host

    def ini(self, server, passive, **keys):
        values = {"Server": "127.0.0.1:%d" % server.port, "User": server.user,
                  "Pwd": server.password, "Passive": "1" if passive else "0",
                  "Remote": server.remote, "Local": self.r.path(self.local)}
        values.update(keys)
        return "[ZELT]\r\n" + "".join("%s=%s\r\n" % kv for kv in values.items())

    def run(self, ini_text, name="job.ini"):
        p = os.path.join(self.root, name)
        with open(p, "w", newline="") as f:
            f.write(ini_text)
        self.code, self.output = self.r.run_host(self.host, self.r.path(p))
        return self.code

    def messages(self):
        out = []
        with open(self.stem + ".LOG", "rb") as f:
            text = f.read().decode("latin-1")
        assert text.endswith("\r\n") or text == "", "log does not end with CR LF"
        for line in text.split("\r\n")[:-1]:
            m = STAMP.match(line)
            assert m, "unstamped log line %r" % line
            out.append(m.group(1))
        return out

    def error_file(self):
        p = self.stem + ".ERR"
        if not os.path.exists(p):
            return None
        text = open(p, "rb").read().decode("latin-1")
        lines = text.split("\r\n")
        assert len(lines) == 2 and lines[1] == "", "error file holds %r" % text
        m = STAMP.match(lines[0])
        assert m, "unstamped error line %r" % lines[0]
        return m.group(1)

    def markers(self, where=None):
        where = where or self.work
        return {m for m in ("ZELT3OK.LOG", "ZELT3END.LOG") if os.path.exists(os.path.join(where, m))}


# ----------------------------------------------------------------------------- cases
# Each case gets (case, server, passive) and raises AssertionError on a fault.

def expect(case, code, lines=None, error=None, markers=None, local=None, remote=None,
           server=None, inbox=None):
    problems = []
    if case.code != code:
        problems.append("result %s, expected %s" % (case.code, code))
    if lines is not None:
        got = case.messages()
        if not match_lines(got, lines):
            problems.append("log lines\n  got      %r\n  expected %r" % (got, lines))
    got_err = case.error_file()
    if got_err != error:
        problems.append("error file %r, expected %r" % (got_err, error))
    if markers is not None and case.markers() != set(markers):
        problems.append("markers %r, expected %r" % (sorted(case.markers()), sorted(markers)))
    if local is not None and folder(case.local) != local:
        problems.append("local folder %r, expected %r" % (sorted(folder(case.local)), sorted(local)))
    if remote is not None and folder(server.remote_dir) != remote:
        problems.append("remote folder %r, expected %r" % (sorted(folder(server.remote_dir)),
                                                         sorted(remote)))
    if inbox is not None and folder(os.path.join(case.work, "INBOX")) != inbox:
        problems.append("inbox %r, expected %r" % (sorted(folder(os.path.join(case.work, "INBOX"))),
                                                  sorted(inbox)))
    if problems:
        raise AssertionError("\n".join(problems) + "\n  host output: " + case.output[-int(os.environ.get("QF_OUTPUT_TAIL", "400")):])


def send_lines(files):
    return Unordered(["Trasmissione - %s  %s" % (n, kb(len(d))) for n, d in files.items()])


def recv_lines(files, delete=False):
    return Unordered([["Ricezione - %s  %s" % (n, kb(len(d)))] +
                      (["Eliminazione - " + n] if delete else []) for n, d in files.items()])


def case_upload(c, s, passive):
    sent = {"a.txt": blob(1536, 1), "b.dat": blob(100, 2), "empty.txt": b""}
    local = dict(sent, nodot=b"no dot, no match")
    fill(c.local, local)
    c.run(c.ini(s, passive, Operation="UL"))
    expect(c, 0, OPENING + [send_lines(sent)] + CLOSING, markers={"ZELT3END.LOG"},
           local=local, remote=sent, server=s)


def case_download(c, s, passive):
    got = {"r1.txt": blob(2560, 3), "r2.bin": blob(1023, 4), "big.dat": blob(70000, 5)}
    remote = dict(got, nodot=b"x")
    fill(s.remote_dir, remote)
    c.run(c.ini(s, passive, Operation="DL"))
    expect(c, 0, OPENING + [recv_lines(got)] + CLOSING, markers={"ZELT3OK.LOG", "ZELT3END.LOG"},
           local=got, remote=remote, server=s)


def case_sync_lower_case(c, s, passive):
    up, down = {"u.txt": blob(3000, 6)}, {"d.txt": blob(5000, 7)}
    fill(c.local, up)
    fill(s.remote_dir, down)
    c.run(c.ini(s, passive, Operation="sy"))
    # The download skips u.txt: the local copy exists and Overwrite is off.
    both = dict(up, **down)
    expect(c, 0, OPENING + [send_lines(up), recv_lines(down)] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local=both, remote=both, server=s)


def case_sync_overwrite_receives_the_sent_file_again(c, s, passive):
    up, down = {"u.txt": blob(300, 8)}, {"d.txt": blob(500, 9)}
    fill(c.local, up)
    fill(s.remote_dir, down)
    c.run(c.ini(s, passive, Operation="Sy", Overwrite="1"))
    both = dict(up, **down)
    expect(c, 0, OPENING + [send_lines(up), recv_lines(both)] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local=both, remote=both, server=s)


def case_sync_failing_upload_working_download(c, s, passive):
    # A folder of the same name on the server makes it refuse the upload.
    fill(c.local, {"u.txt": b"cannot land"})
    os.makedirs(os.path.join(s.remote_dir, "u.txt"))
    fill(s.remote_dir, {"d.txt": b"still fetched"})
    c.run(c.ini(s, passive, Operation="SY"))
    expect(c, 5, OPENING + ["Trasmissione - u.txt  0KB", "Errore: Errore di trasmissione dati!",
                            "Ricezione - d.txt  0KB"] + CLOSING,
           error="Errore di trasmissione dati!", markers={"ZELT3OK.LOG", "ZELT3END.LOG"},
           local={"u.txt": b"cannot land", "d.txt": b"still fetched"},
           remote={"d.txt": b"still fetched"}, server=s)


def case_overwrite_off_upload_skips_remote_files(c, s, passive):
    fill(c.local, {"a.txt": b"new a", "b.txt": b"new b"})
    fill(s.remote_dir, {"a.txt": b"old a"})
    c.run(c.ini(s, passive, Operation="UL", Overwrite="0"))
    expect(c, 0, OPENING + ["Trasmissione - b.txt  0KB"] + CLOSING, markers={"ZELT3END.LOG"},
           remote={"a.txt": b"old a", "b.txt": b"new b"}, server=s)


def case_overwrite_off_download_skips_local_files(c, s, passive):
    fill(c.local, {"a.txt": b"old a"})
    fill(s.remote_dir, {"a.txt": b"new a", "b.txt": b"new b"})
    c.run(c.ini(s, passive, Operation="DL"))
    expect(c, 0, OPENING + ["Ricezione - b.txt  0KB"] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"},
           local={"a.txt": b"old a", "b.txt": b"new b"}, server=s)


def case_overwrite_off_everything_present(c, s, passive):
    files = {"a.txt": b"same"}
    fill(c.local, files)
    fill(s.remote_dir, {"a.txt": b"other"})
    c.run(c.ini(s, passive, Operation="DL"))
    expect(c, 0, OPENING + CLOSING, markers={"ZELT3END.LOG"}, local=files, server=s)


def case_overwrite_on_replaces(c, s, passive):
    fill(c.local, {"a.txt": b"old local"})
    fill(s.remote_dir, {"a.txt": b"newer remote"})
    c.run(c.ini(s, passive, Operation="DL", Overwrite="1"))
    expect(c, 0, OPENING + ["Ricezione - a.txt  0KB"] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local={"a.txt": b"newer remote"}, server=s)


def case_delete_on_server(c, s, passive):
    got = {"a.txt": blob(2000, 10), "b.txt": blob(10, 11)}
    fill(s.remote_dir, dict(got, keep=b"no dot"))
    c.run(c.ini(s, passive, Operation="DL", DeleteS="1"))
    expect(c, 0, OPENING + [recv_lines(got, delete=True)] + CLOSING,
           markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local=got, remote={"keep": b"no dot"}, server=s)


def case_delete_local_after_upload(c, s, passive):
    sent = {"a.txt": blob(4000, 12), "b.txt": blob(20, 13)}
    fill(c.local, dict(sent, keep=b"no dot"))
    c.run(c.ini(s, passive, Operation="UL", DeleteC="1"))
    lines = Unordered([["Trasmissione - %s  %s" % (n, kb(len(d))), "Eliminazione - " + n]
                       for n, d in sent.items()])
    expect(c, 0, OPENING + [lines] + CLOSING, markers={"ZELT3END.LOG"},
           local={"keep": b"no dot"}, remote=sent, server=s)


def case_inbox(c, s, passive):
    got = {"a.txt": blob(100, 14), "b.txt": blob(200, 15)}
    fill(s.remote_dir, got)
    os.makedirs(os.path.join(c.work, "INBOX"))
    c.run(c.ini(s, passive, Operation="DL", LocalInbox="1"))
    expect(c, 0, OPENING + [recv_lines(got)] + CLOSING, markers={"ZELT3OK.LOG", "ZELT3END.LOG"},
           local={}, inbox=got, server=s)


def case_inbox_missing(c, s, passive):
    got = {"a.txt": blob(100, 16)}
    fill(s.remote_dir, got)
    c.run(c.ini(s, passive, Operation="DL", LocalInbox="1"))
    expect(c, 0, OPENING + [recv_lines(got)] + CLOSING, markers={"ZELT3OK.LOG", "ZELT3END.LOG"},
           local=got, server=s)
    assert not os.path.exists(os.path.join(c.work, "INBOX")), "the job made an inbox"


def case_inbox_clash(c, s, passive):
    fill(s.remote_dir, {"a.txt": b"new a", "b.txt": b"new b"})
    fill(os.path.join(c.work, "INBOX"), {"a.txt": b"old a"})
    c.run(c.ini(s, passive, Operation="DL", LocalInbox="1"))
    expect(c, 0, markers={"ZELT3OK.LOG", "ZELT3END.LOG"}, local={"a.txt": b"new a"},
           inbox={"a.txt": b"old a", "b.txt": b"new b"}, server=s)


def case_relative_dirlog(c, s, passive):
    fill(s.remote_dir, {"a.txt": b"a"})
    logs = os.path.join(c.local, "logs")
    os.makedirs(logs)
    c.run(c.ini(s, passive, Operation="DL", DirLog="logs\\"))
    expect(c, 0, markers=set(), server=s)
    assert c.markers(logs) == {"ZELT3OK.LOG", "ZELT3END.LOG"}, "markers %r" % c.markers(logs)


MASK_FILES = {"a1.txt": b"a", "b1.txt": b"b", "c1.txt": b"c", "nodot": b"n", "b2": b"b2"}
MASKS = [
    ("*.*", ["a1.txt", "b1.txt", "c1.txt"]),
    ("*", ["a1.txt", "b1.txt", "c1.txt", "nodot", "b2"]),
    ("a*;b*", ["a1.txt", "b1.txt", "b2"]),
    ("a*,b*", ["a1.txt", "b1.txt", "b2"]),
    ("a*, b*", ["a1.txt"]),  # the blank belongs to the second mask
    ("a*;", ["a1.txt"]),     # a trailing separator adds an empty mask
    ("", []),
    ("[!a-b]*.TXT", ["c1.txt"]),
]


def case_masks_download(c, s, passive):
    for mask, want in MASKS:
        clear(c.local)
        clear(s.remote_dir)
        fill(s.remote_dir, MASK_FILES)
        c.run(c.ini(s, passive, Operation="DL", Mask=mask))
        expect(c, 0, markers={"ZELT3OK.LOG", "ZELT3END.LOG"} if want else {"ZELT3END.LOG"},
               local={n: MASK_FILES[n] for n in want}, server=s)


def case_masks_upload(c, s, passive):
    for mask, want in MASKS:
        clear(c.local)
        clear(s.remote_dir)
        fill(c.local, MASK_FILES)
        c.run(c.ini(s, passive, Operation="UL", Mask=mask))
        expect(c, 0, markers={"ZELT3END.LOG"}, remote={n: MASK_FILES[n] for n in want}, server=s)


def case_invalid_mask(c, s, passive):
    fill(s.remote_dir, {"a.txt": b"a"})
    fill(c.local, {"b.txt": b"b"})
    c.run(c.ini(s, passive, Operation="DL", Mask="[a"))
    expect(c, 6, OPENING + ["Errore: Errore di ricezione dati!"] + CLOSING,
           error="Errore di ricezione dati!", markers=set(), local={"b.txt": b"b"}, server=s)
    c.run(c.ini(s, passive, Operation="UL", Mask="x*;[a"))
    expect(c, 5, error="Errore di trasmissione dati!", markers=set(), remote={"a.txt": b"a"},
           server=s)


def case_empty_folders(c, s, passive):
    c.run(c.ini(s, passive, Operation="DL"))
    expect(c, 0, OPENING + CLOSING, markers={"ZELT3END.LOG"}, local={}, server=s)
    c.run(c.ini(s, passive, Operation="UL"))
    expect(c, 0, markers={"ZELT3END.LOG"}, remote={}, server=s)


def case_refused_remote_folder(c, s, passive):
    fill(c.work, {"ZELT3END.LOG": b"earlier job"})
    c.run(c.ini(s, passive, Operation="DL", Remote="/no/such/folder"))
    expect(c, 4, OPENING + ["Errore: Percorso specificato non valido!"] + CLOSING,
           error="Percorso specificato non valido!", markers={"ZELT3END.LOG"}, server=s)


def case_empty_local(c, s, passive):
    fill(s.remote_dir, {"a.txt": b"a"})
    c.run(c.ini(s, passive, Operation="DL", Local=""))
    expect(c, 4, OPENING + ["Errore: Percorso specificato non valido!"] + CLOSING,
           error="Percorso specificato non valido!", markers=set(), server=s)


def case_other_operation(c, s, passive):
    fill(s.remote_dir, {"a.txt": b"a"})
    c.run(c.ini(s, passive, Operation="XX"))
    expect(c, 0, OPENING + CLOSING, markers=set(), local={}, server=s)


def case_names_the_local_side_cannot_store(c, s, passive):
    # Names that a Linux server holds and Windows cannot store as such (forbidden
    # characters, device names, a trailing dot), two names for one file on Windows
    # (letter case), a name like the temporary files of older versions, and the
    # longest name the local folder takes (and, where the server can hold it, one
    # longer). What this side cannot store stays on the server; every other file
    # arrives whole, and the loop never stops at an odd name.
    wine = bool(c.r.wine)
    if wine:
        longest = min(255, 259 - len(c.r.path(c.local)) - 1)
    else:
        longest = 255
    ordinary = {"~a.dat.partial": blob(700, 40), "fits" + "n" * (longest - 8) + ".dat": blob(900, 41),
                "zz.dat": blob(800, 42)}
    odd = {"a>b.dat": blob(100, 43), "q?.dat": blob(100, 44), "CON": blob(100, 45),
           "nul.txt": blob(100, 46), "trail.": blob(100, 47)}
    twins = {"a.dat": blob(300, 48), "A.DAT": blob(300, 49)}
    remote = dict(ordinary, **odd)
    remote.update(twins)
    if wine:
        remote["long" + "l" * (longest - 7) + ".dat"] = blob(100, 50)
    fill(s.remote_dir, remote)
    c.run(c.ini(s, passive, Operation="DL", Overwrite="1", DeleteS="1", Mask="*"))
    got, left = folder(c.local), folder(s.remote_dir)
    problems = []
    if c.code != 0:
        problems.append("result %s, expected 0" % c.code)
    for n, d in ordinary.items():
        if got.get(n) != d:
            problems.append("%s did not arrive whole" % n[:40])
    if wine:
        kept = {n: d for n, d in remote.items() if n in odd or n.startswith("long")}
        # One of the twins arrives (whichever the server lists first), the other stays.
        arrived = [n for n in twins if got.get(n.lower()) == twins[n] or got.get(n) == twins[n]]
        if len(arrived) != 1:
            problems.append("twins arrived: %r (local %r)" % (arrived, sorted(got)))
        for n in twins:
            if n not in arrived:
                kept[n] = twins[n]
        if left != kept:
            problems.append("server keeps %r, expected %r" % (sorted(left), sorted(kept)))
    else:
        want = dict(ordinary, **odd)
        want.update(twins)
        if got != want:
            problems.append("local %r, expected %r" % (sorted(got), sorted(want)))
        if left:
            problems.append("server keeps %r" % sorted(left))
    if problems:
        raise AssertionError("\n".join(problems) + "\n  host output: " + c.output[-400:])


SERVER_CASES = [v for k, v in sorted(globals().items()) if k.startswith("case_")]


# Cases that need no server.

def once_missing_configuration(r):
    c = r.new_case()
    c.run_missing = c.r.run_host(c.host, r.path(os.path.join(c.root, "absent.ini")))
    c.code, c.output = c.run_missing
    expect(c, 1, ["", "Inizializazione...", "Errore: Impossibile trovare il file di configurazione!"],
           error="Impossibile trovare il file di configurazione!")


def once_no_argument_reads_the_ini_beside_the_host(r):
    c = r.new_case()
    port = free_port()  # nobody listens there
    with open(c.stem + ".INI", "w", newline="") as f:
        f.write("[ZELT]\r\nServer=127.0.0.1:%d\r\nOperation=DL\r\n" % port)
    c.code, c.output = r.run_host(c.host)
    attempts = ["Tentativo di connessione N%d ..." % n for n in range(1, 6)]
    expect(c, 3, OPENING[:4] + attempts + ["Errore: Connessione al server non riuscita!",
                                           "Errore: Verificare la connessione ad internet.", ""],
           error="Verificare la connessione ad internet.")


def once_second_job_clears_the_error_file_and_the_log_grows(r, server):
    c = r.new_case()
    c.code, c.output = r.run_host(c.host, r.path(os.path.join(c.root, "absent.ini")))
    first = c.messages()
    assert c.error_file() is not None
    c.run(c.ini(server, True, Operation="DL"))
    expect(c, 0, markers={"ZELT3END.LOG"}, server=server)
    after = c.messages()
    assert after[:len(first)] == first, "earlier lines changed"
    assert after[len(first):] == OPENING + CLOSING, "second job wrote %r" % after[len(first):]


def main():
    ap = arguments()
    ap.add_argument("--once", choices=("yes", "no", "only"), default="yes",
                    help="the cases that need no server: with the others, not at all, or alone")
    args = ap.parse_args()

    base = tempfile.mkdtemp(prefix="qf-e2e-")
    servers = []
    failures = []
    ran = 0
    try:
        kinds = args.servers.split(",")
        if args.once == "only":
            kinds = kinds[:1]  # once_second_job needs one server
        for kind in kinds:
            servers.append(ServerProcess(kind, base))
        r = Runner(args, base)
        for once in (once_missing_configuration, once_no_argument_reads_the_ini_beside_the_host):
            if args.once != "no" and args.only in once.__name__:
                ran += 1
                try:
                    once(r)
                except AssertionError as e:
                    failures.append("%s: %s" % (once.__name__, e))
        if args.once != "no" and args.only in "once_second_job":
            ran += 1
            try:
                once_second_job_clears_the_error_file_and_the_log_grows(r, servers[0])
            except AssertionError as e:
                failures.append("once_second_job: %s" % e)
        ran += run_server_cases(r, servers if args.once != "only" else [], args.modes,
                                args.only, SERVER_CASES, failures)
    finally:
        stop(servers, failures, base)
    return summary(failures, ran, base)


if __name__ == "__main__":
    sys.exit(main())
