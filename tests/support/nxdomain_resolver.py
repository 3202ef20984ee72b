#!/usr/bin/python3
"""Runs a command in a world where host names do not resolve: a tiny DNS responder
of our own on a loopback address answers "no such name" (NXDOMAIN) to every query,
and the command runs in a private mount namespace whose /etc/resolv.conf points at
that responder alone. Nothing leaves the machine, and the rest of the system keeps
its own resolver. Needs root (a mount namespace, port 53); otherwise, or without
unshare, it exits with 77 (skipped).

Usage: nxdomain_resolver.py [--env NAME] -- COMMAND [ARG...]
       --env NAME   the command gets NAME=<a host name that does not resolve>
"""
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading

SKIP = 77
UNKNOWN_HOST = "no-such-host.quorinftp.test"


def serve(sock):
    while True:
        try:
            query, peer = sock.recvfrom(2048)
        except OSError:
            return
        if len(query) < 12:
            continue
        qid, flags = struct.unpack("!HH", query[:4])
        # The question goes back as it came; no answers; RCODE 3, name error.
        end = 12
        while end < len(query) and query[end] != 0:
            end += query[end] + 1
        question = query[12:end + 5]
        rd = flags & 0x0100
        header = struct.pack("!HHHHHH", qid, 0x8000 | 0x0400 | rd | 0x0080 | 3, 1, 0, 0, 0)
        sock.sendto(header + question, peer)


def start_responder():
    """The responder on 127.53.x.y:53 (a loopback address of this run alone)."""
    for _ in range(20):
        addr = "127.53.%d.%d" % (random.randint(1, 254), random.randint(1, 254))
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind((addr, 53))
        except OSError:
            s.close()
            continue
        threading.Thread(target=serve, args=(s,), daemon=True).start()
        return addr, s
    return None, None


def main(argv):
    env_name = None
    if argv[:1] == ["--env"]:
        env_name, argv = argv[1], argv[2:]
    if argv[:1] != ["--"] or len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1:]
    if os.geteuid() != 0 or not shutil.which("unshare") or not os.path.exists("/etc/resolv.conf"):
        print("skipped: needs root and unshare (a private mount namespace)")
        return SKIP
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        print("skipped: no private mount namespace here (unshare -m failed)")
        return SKIP
    addr, sock = start_responder()
    if not addr:
        print("skipped: no loopback address for the name server")
        return SKIP
    folder = tempfile.mkdtemp(prefix="qf-nxdomain-")
    try:
        conf = os.path.join(folder, "resolv.conf")
        with open(conf, "w") as f:
            f.write("nameserver %s\noptions attempts:1 timeout:2\n" % addr)
        env = dict(os.environ)
        if env_name:
            env[env_name] = UNKNOWN_HOST
        script = 'mount --bind "$0" /etc/resolv.conf && exec "$@"'
        return subprocess.call(["unshare", "-m", "--propagation", "private", "sh", "-c", script, conf] + command,
                               env=env)
    finally:
        sock.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
