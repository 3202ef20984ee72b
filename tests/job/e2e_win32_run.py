#!/usr/bin/python3
"""End-to-end jobs of the Windows build under Wine (and Xvfb): quorinftp.exe loads
QuorinFTP.dll and runs "DL", "UL" and "SY" jobs against pyftpdlib on loopback, a job
without its configuration file, and a download that is cut short by closing the
status window from outside (win32_window_probe.exe). Each job's result, activity
log, error file, marker files and transferred files are checked; when a native
build is given, the same jobs run with its host too and must give the same results,
logs and files.

Usage: e2e_win32_run.py --build-dir WIN32_BUILD --wine-run cmake/wine-run.sh
                        [--native-dir NATIVE_BUILD] [--only CASE ...]
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e_common import CAPTION, JobDir, Server, random_bytes, read_messages, run  # noqa: E402

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        FAILURES.append(what)


def files_of(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- the jobs: each prepares its folders, gives its INI keys and checks its outcome


def prep_dl(j):
    open(os.path.join(j.box, "a.txt"), "wb").write(b"alfa\r\nbeta\r\n")
    open(os.path.join(j.box, "b.bin"), "wb").write(random_bytes(300000, 1))
    open(os.path.join(j.box, "c.log"), "wb").write(b"not asked for")
    return {"Operation": "dl", "Mask": "*.txt;*.bin", "Passive": 1}


def check_dl(j, code, msgs, tag):
    check(code == 0, "%s DL: result 0 (got %s)" % (tag, code))
    check(files_of(j.local) == ["a.txt", "b.bin"], "%s DL: local files %s" % (tag, files_of(j.local)))
    for n in ("a.txt", "b.bin"):
        check(os.path.exists(os.path.join(j.local, n)) and
              read(os.path.join(j.local, n)) == read(os.path.join(j.box, n)), "%s DL: %s byte for byte" % (tag, n))
    check(files_of(j.work) == ["ZELT3END.LOG", "ZELT3OK.LOG", "local"], "%s DL: markers %s" % (tag, files_of(j.work)))
    check("Ricezione - a.txt  0KB" in msgs and "Ricezione - b.bin  293KB" in msgs, "%s DL: receive lines" % tag)


def prep_ul(j):
    open(os.path.join(j.local, "u1.txt"), "wb").write(b"uno\r\n")
    open(os.path.join(j.local, "u2.bin"), "wb").write(random_bytes(200000, 2))
    return {"Operation": "UL", "Passive": 0}  # active mode: the library listens


def check_ul(j, code, msgs, tag):
    check(code == 0, "%s UL: result 0 (got %s)" % (tag, code))
    check(files_of(j.box) == ["u1.txt", "u2.bin"], "%s UL: remote files %s" % (tag, files_of(j.box)))
    for n in ("u1.txt", "u2.bin"):
        check(os.path.exists(os.path.join(j.box, n)) and
              read(os.path.join(j.box, n)) == read(os.path.join(j.local, n)), "%s UL: %s byte for byte" % (tag, n))
    check(files_of(j.work) == ["ZELT3END.LOG", "local"], "%s UL: end marker only %s" % (tag, files_of(j.work)))
    check("Trasmissione - u2.bin  195KB" in msgs, "%s UL: send line" % tag)


def prep_sy(j):
    open(os.path.join(j.local, "up.txt"), "wb").write(b"su\r\n")
    open(os.path.join(j.box, "down.txt"), "wb").write(b"giu\r\n")
    os.makedirs(os.path.join(j.work, "INBOX"))
    return {"Operation": "SY", "Passive": 1, "LocalInbox": 1, "DeleteS": 1, "Mask": "*.txt"}


def check_sy(j, code, msgs, tag):
    check(code == 0, "%s SY: result 0 (got %s)" % (tag, code))
    check(files_of(j.box) == ["up.txt"], "%s SY: sent, and the received one deleted on the server %s"
          % (tag, files_of(j.box)))
    check(files_of(os.path.join(j.work, "INBOX")) == ["down.txt"], "%s SY: received file in the inbox" % tag)
    check(files_of(j.local) == ["up.txt"], "%s SY: local folder %s" % (tag, files_of(j.local)))
    check(files_of(j.work) == ["INBOX", "ZELT3END.LOG", "ZELT3OK.LOG", "local"], "%s SY: markers" % tag)
    up, down = msgs.index("Trasmissione - up.txt  0KB"), msgs.index("Ricezione - down.txt  0KB")
    check(up < down, "%s SY: upload before download" % tag)
    check("Eliminazione - down.txt" in msgs, "%s SY: delete line" % tag)


CASES = {"DL": (prep_dl, check_dl), "UL": (prep_ul, check_ul), "SY": (prep_sy, check_sy)}


def host_command(j, args, ini):
    if j.windows:
        return [args.wine_run, j.exe, ini]
    return [j.exe, ini]


def run_case(args, name, windows):
    build = args.build_dir if windows else args.native_dir
    exe = os.path.join(build, "quorinftp.exe" if windows else "quorinftp")
    lib = os.path.join(build, "QuorinFTP.dll" if windows else "libQuorinFTP.so")
    j = JobDir(exe, lib, windows)
    tag = "wine" if windows else "native"
    srv = None
    try:
        if name == "NOCONFIG":
            ini = j.path_for_job(os.path.join(j.root, "missing.ini"))
        else:
            keys = CASES[name][0](j)
            srv = Server(j.remote)
            ini = j.write_ini(srv.port, **keys)
        code, out = run(host_command(j, args, ini), j.root)
        msgs = j.log_messages() or []
        if name == "NOCONFIG":
            check(code == 1, "%s missing configuration: result 1 (got %s)" % (tag, code))
            check(msgs == ["", "Inizializazione...", "Errore: Impossibile trovare il file di configurazione!"],
                  "%s missing configuration: log %s" % (tag, msgs))
        else:
            CASES[name][1](j, code, msgs, tag)
            check(msgs[:2] == ["", "Inizializazione..."] and msgs[-2:] == ["Disconnessione in corso ...", ""],
                  "%s %s: log opens and closes as a job does" % (tag, name))
        err = read_messages(j.err_path())
        if code not in (0, 1) or FAILURES:
            print(out)
        return {"code": code, "log": msgs, "err": err, "files": j.trees()}
    finally:
        if srv:
            srv.close()
        j.remove()


def run_close(args):
    """Closes the window from outside in the middle of a slow download."""
    j = JobDir(os.path.join(args.build_dir, "quorinftp.exe"), os.path.join(args.build_dir, "QuorinFTP.dll"), True)
    srv = Server(j.remote, write_limit=64 * 1024)
    try:
        # A name of this run alone: the probe tells our window from other jobs' by it.
        big = "big-%d.bin" % os.getpid()
        open(os.path.join(j.box, big), "wb").write(random_bytes(4 * 1024 * 1024, 3))
        ini = j.write_ini(srv.port, Operation="DL", Passive=1)
        host = subprocess.Popen(host_command(j, args, ini), cwd=j.root, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        probe = [args.wine_run, os.path.join(args.build_dir, "win32_window_probe.exe"), "close", CAPTION,
                 "Ricezione - " + big, "1500", "60000"]
        pcode, pout = run(probe, j.root, timeout=120)
        print(pout.strip())
        try:
            code = host.wait(timeout=120)
        except subprocess.TimeoutExpired:
            host.kill()
            code = None
        msgs = j.log_messages() or []
        check(pcode == 0 and "TEXT seen" in pout, "close: the probe found the window while the download ran")
        check("CLIENT 322x236" in pout, "close: client area 322 x 236")
        check("TOPMOST 1" in pout, "close: always on top")
        check("CLASS TMainForm" in pout, "close: window class")
        check("HIDDEN 1" in pout, "close: the window hid")
        check(code == 6, "close: result 6 (got %s)" % code)
        check("Errore: Errore di ricezione dati!" in msgs and "Disconnessione in corso ..." in msgs and
              msgs.index("Errore: Errore di ricezione dati!") < msgs.index("Disconnessione in corso ..."),
              "close: receive error, then the logout line: %s" % msgs[-4:])
        check(not os.path.exists(os.path.join(j.local, big)), "close: no cut-off file under the real name")
        check(not os.path.exists(os.path.join(j.work, "ZELT3END.LOG")), "close: no end marker")
        if code != 6:
            print(host.stdout.read().decode("latin-1", "replace") if host.stdout else "")
    finally:
        srv.close()
        j.remove()


def run_resources(args):
    code, out = run([args.wine_run, os.path.join(args.build_dir, "win32_window_probe.exe"), "resources",
                     os.path.join(args.build_dir, "QuorinFTP.dll")], args.build_dir)
    print(out.strip())
    check("BANNER 304x113 8" in out, "resources: banner 304 x 113 in 256 colours inside the DLL")
    check("ICON 32x32 16" in out, "resources: 32 x 32 icon in 16 colours inside the DLL")
    check("VERSION 1" in out, "resources: version information inside the DLL")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--native-dir", default="")
    ap.add_argument("--only", nargs="*", default=None)
    args = ap.parse_args()
    args.wine_run, args.build_dir = os.path.abspath(args.wine_run), os.path.abspath(args.build_dir)
    wanted = args.only or ["RESOURCES", "NOCONFIG", "DL", "UL", "SY", "CLOSE"]
    native = args.native_dir and os.path.exists(os.path.join(args.native_dir, "quorinftp")) and \
        os.path.exists(os.path.join(args.native_dir, "libQuorinFTP.so"))
    if not native:
        print("note: no native build given (or not built): results are checked, not compared")
    for name in wanted:
        start = time.time()
        if name == "RESOURCES":
            run_resources(args)
        elif name == "CLOSE":
            run_close(args)
        else:
            wine = run_case(args, name, True)
            if native:
                nat = run_case(args, name, False)
                for key in ("code", "log", "err", "files"):
                    check(wine[key] == nat[key], "%s: same %s under Wine as natively%s" % (
                        name, key, "" if wine[key] == nat[key] else ": %r / %r" % (wine[key], nat[key])))
        print("---- %s done in %.1f s" % (name, time.time() - start))
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
