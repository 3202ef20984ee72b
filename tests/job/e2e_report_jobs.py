#!/usr/bin/python3
"""Whole jobs of the host program with key Report against real FTP servers on
loopback (vsftpd, pyftpdlib), in passive and active mode:

- an SY job with a file sent, files skipped both ways, a file received into the
  inbox, one kept in Local by a name the inbox already holds (the host says so on
  standard error, the log keeps its lines) and a download that fails: the report
  is valid JSON against the documented schema (report_schema.py), names each file
  with its outcome, reason or cause, and holds no password;
- a refused login: result 3, the login's cause, no password;
- a job killed while it waits for a server that never greets leaves the report
  of the job before it, whole, and no other file beside it.

  e2e_report_jobs.py --host build/native/quorinftp --library build/native/libQuorinFTP.so \\
                     --servers pyftpdlib --modes passive
"""
import os
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
import ftp_servers  # noqa: E402
from e2e_host_jobs import Runner, blob, fill, folder  # noqa: E402
from e2e_flaky_jobs import check  # noqa: E402
from e2e_driver import drive  # noqa: E402
from loopback_relay import descendants  # noqa: E402
from report_schema import check_report  # noqa: E402

SECRET = "Pw-never-in-the-report-93"


def report_of(c, name="report.json"):
    p = os.path.join(os.path.dirname(c.host), name)
    return open(p, "rb").read() if os.path.exists(p) else None


def by_name(doc, direction):
    return {f["name"]: f for f in doc["files"] if f["direction"] == direction}


def case_report_of_a_sync_with_every_outcome(c, s, passive):
    inbox = os.path.join(c.work, "INBOX")
    fill(c.local, {"a.txt": blob(1500, 1), "same.txt": blob(700, 2)})
    # A folder where a received file would go: that download fails, last of the
    # listing (both servers list names in order).
    os.makedirs(os.path.join(c.local, "zz-bad.txt"))
    fill(s.remote_dir, {"same.txt": blob(700, 3), "kept.txt": blob(900, 4), "new.txt": blob(2100, 5),
                        "zz-bad.txt": blob(300, 6)})
    fill(inbox, {"kept.txt": b"the inbox's own copy"})
    c.run(c.ini(s, passive, Operation="SY", Mask="*.txt", LocalInbox="1", DeleteS="1",
                Report="report.json"))
    problems = [] if c.code == 6 else ["result %s, expected 6" % c.code]
    text = report_of(c)
    if text is None:
        raise AssertionError("no report beside the host; output:\n" + c.output[-600:])
    doc, bad = check_report(text)
    problems += bad
    if s.password and s.password.encode() in text:
        problems.append("the password stands in the report")
    if not bad:
        up, down = by_name(doc, "upload"), by_name(doc, "download")
        want_up = {"a.txt": "sent", "same.txt": "skipped"}
        want_down = {"a.txt": "skipped", "same.txt": "skipped", "kept.txt": "kept",
                     "new.txt": "received", "zz-bad.txt": "failed"}
        if {n: f["outcome"] for n, f in up.items()} != want_up:
            problems.append("uploads %r" % up)
        if {n: f["outcome"] for n, f in down.items()} != want_down:
            problems.append("downloads %r" % down)
        else:
            if "the inbox already holds" not in down["kept.txt"]["why"]:
                problems.append("kept.txt: why %r" % down["kept.txt"]["why"])
            if down["new.txt"]["deleted"] != "server" or not (down["new.txt"]["moved_to"] or "").endswith("new.txt"):
                problems.append("new.txt %r" % down["new.txt"])
            if down["new.txt"]["bytes"] != 2100 or up["a.txt"]["bytes"] != 1500:
                problems.append("bytes %r %r" % (down["new.txt"], up["a.txt"]))
            if "Overwrite=0" not in down["same.txt"]["why"]:
                problems.append("same.txt: why %r" % down["same.txt"]["why"])
        if doc["result"] != {"code": 6, "meaning": "download failed"}:
            problems.append("result %r" % doc["result"])
        if doc["login"] != {"ok": True, "cause": None}:
            problems.append("login %r" % doc["login"])
        if not doc["job"].endswith("job.ini") or doc["host"] != "127.0.0.1:%d" % s.port:
            problems.append("job %r host %r" % (doc["job"], doc["host"]))
        if doc["protocol"] != "FTP" or doc["operation"] != "SY":
            problems.append("protocol %r operation %r" % (doc["protocol"], doc["operation"]))
        if [e["line"] for e in doc["errors"]] != ["Errore di ricezione dati!"] or not doc["errors"][0]["cause"]:
            problems.append("errors %r" % doc["errors"])
    # Both sides: the kept file stays in Local, the inbox's own copy is unchanged.
    if folder(inbox) != {"kept.txt": b"the inbox's own copy", "new.txt": blob(2100, 5)}:
        problems.append("inbox %r" % sorted(folder(inbox)))
    if folder(c.local).get("kept.txt") != blob(900, 4):
        problems.append("kept.txt is not in Local")
    # The person is told; the activity log keeps its own lines only.
    if not c.r.wine:
        for said in ("kept in Local: kept.txt (the inbox already holds", "kept in Local 1"):
            if said not in c.output:
                problems.append("no %r on standard error" % said)
    if any("kept in Local" in m or "report" in m.lower() for m in c.messages()):
        problems.append("the log holds a line of the report's: %r" % c.messages())
    leftovers = [n for n in os.listdir(os.path.dirname(c.host)) if n.startswith(".")]
    if leftovers:
        problems.append("temporary files beside the host: %r" % leftovers)
    check(problems, c)


def case_report_of_a_refused_login(c, s, passive):
    c.run(c.ini(s, passive, Operation="DL", User="nosuchuser", Pwd=SECRET, Report="report.json"))
    problems = [] if c.code == 3 else ["result %s, expected 3" % c.code]
    text = report_of(c)
    if text is None:
        raise AssertionError("no report; output:\n" + c.output[-600:])
    doc, bad = check_report(text)
    problems += bad
    if SECRET.encode() in text:
        problems.append("the password stands in the report")
    if not bad:
        if doc["login"]["ok"] is not False or not doc["login"]["cause"]:
            problems.append("login %r" % doc["login"])
        if doc["result"]["code"] != 3 or doc["files"] or doc["totals"]["received"]:
            problems.append("result %r files %r" % (doc["result"], doc["files"]))
        if [e["line"] for e in doc["errors"]] != ["Connessione al server non riuscita!",
                                                  "Verificare la connessione ad internet."]:
            problems.append("errors %r" % doc["errors"])
    check(problems, c)


def case_a_killed_job_leaves_the_last_report_whole(c, s, passive):
    if not passive:
        return  # the case needs no server mode: once per server is enough
    c.run(c.ini(s, passive, Operation="DL", Report="report.json"))
    first = report_of(c)
    doc, bad = check_report(first or b"")
    problems = list(bad)
    # A server that accepts and never greets: the job waits in its login.
    with socket.socket() as silent:
        silent.bind(("127.0.0.1", 0))
        silent.listen(5)
        silent.settimeout(60)
        p = os.path.join(c.root, "stuck.ini")
        with open(p, "w", newline="") as f:
            f.write(c.ini(s, passive, Operation="DL", Report="report.json",
                          Server="127.0.0.1:%d" % silent.getsockname()[1]))
        cmd = ([c.r.wine] if c.r.wine else []) + [c.host, c.r.path(p)]
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            conn, _ = silent.accept()
            time.sleep(0.5)
        finally:
            for pid in descendants(proc.pid) + [proc.pid]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            proc.wait(30)
        conn.close()
    if report_of(c) != first:
        problems.append("the report changed under a killed job")
    leftovers = sorted(n for n in os.listdir(os.path.dirname(c.host))
                       if n not in {os.path.basename(c.host), os.path.basename(c.r.args.library),
                                    "report.json"} and not n.upper().endswith((".LOG", ".ERR")))
    if leftovers:
        problems.append("files beside the host: %r" % leftovers)
    check(problems, c)


SERVER_CASES = [v for k, v in sorted(globals().items()) if k.startswith("case_")]


def main():
    return drive("qf-report-", lambda kind: SERVER_CASES, Runner, ftp_servers.ServerProcess)


if __name__ == "__main__":
    sys.exit(main())
