"""The loop and the summary shared by the whole-job drivers of this folder
(e2e_host_jobs.py, e2e_flaky_jobs.py): every server case against every server
and mode, then the failures and the pass count."""
import argparse
import os
import shutil
import tempfile


def clear(path):
    for n in os.listdir(path):
        p = os.path.join(path, n)
        if os.path.isdir(p):
            shutil.rmtree(p)
        else:
            os.remove(p)


def run_case(r, label, call, failures, catch=Exception):
    """One case on a new case of the runner `r`: `call(c)`, then "ok" or "FAIL"
    with `label`; a `catch` raised by it is a failure, appended to `failures`."""
    c = r.new_case()
    try:
        call(c)
        print("ok    " + label, flush=True)
    except catch as e:
        print("FAIL  " + label, flush=True)
        failures.append("%s: %s" % (label, e))


def run_server_cases(r, servers, modes, only, cases, failures, catch=AssertionError):
    """Runs each case `fn(c, server, passive)` whose name holds `only`, once per
    server and mode (comma list), on an empty remote folder and a new case of
    the runner `r`; a `catch` raised by a case is a failure, appended to
    `failures`. Returns how many cases ran."""
    ran = 0
    for s in servers:
        for mode in modes.split(","):
            for fn in cases:
                if only not in fn.__name__:
                    continue
                clear(s.remote_dir)
                ran += 1
                label = "%s %s %s" % (s.kind, mode, fn.__name__[5:])
                run_case(r, label, lambda c: fn(c, s, mode == "passive"), failures, catch)
    return ran


def stop(servers, failures, base):
    """Ends the servers; the work folder goes only when nothing failed."""
    for s in servers:
        s.stop()
    if not failures:
        shutil.rmtree(base, ignore_errors=True)


def summary(failures, ran, base):
    """Prints the failures and the count; the exit code of the driver."""
    for f in failures:
        print("\n" + f)
    print("\n%d of %d cases passed%s" % (ran - len(failures), ran,
                                          "" if not failures else "; work left in " + base))
    return 1 if failures or ran == 0 else 0


def arguments():
    """The arguments every driver takes: the host program and library, the Wine
    runner, which servers and modes, and a text that picks the cases."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--library", required=True)
    ap.add_argument("--wine", default="")
    ap.add_argument("--servers", default="vsftpd,pyftpdlib")
    ap.add_argument("--modes", default="passive,active")
    ap.add_argument("--only", default="", help="run only cases whose name holds this text")
    return ap


def drive(prefix, cases_for, runner_class, server_class):
    """A whole driver of real-server cases: the common arguments (--host, --library,
    --wine, --servers, --modes, --only), each server of --servers started under a
    new temporary folder named with `prefix`, and for each server the cases
    `cases_for(kind)` in every mode (a case's exception is its failure). Returns
    the exit code."""
    args = arguments().parse_args()
    base = tempfile.mkdtemp(prefix=prefix)
    servers, failures, ran = [], [], 0
    try:
        for kind in args.servers.split(","):
            servers.append(server_class(kind, base))
        r = runner_class(args, base)
        for s in servers:
            ran += run_server_cases(r, [s], args.modes, args.only, cases_for(s.kind), failures,
                                    catch=Exception)  # a case's fault, not the driver's
    finally:
        stop(servers, failures, base)
    return summary(failures, ran, base)
