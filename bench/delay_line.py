#!/usr/bin/python3
"""Many files over a line with a delay: the host program beside curl, curl -Z, lftp
mirror and OpenSSH's sftp, in one run, alternately. Run through bench/delay_line.sh,
which enters a private network namespace first; see there for the options.

Inside the namespace (only `lo`, nothing else reachable): the servers listen on
127.0.0.2 and the clients talk to 127.0.0.1. With netem (`tc qdisc add dev lo root
netem delay D`) every packet on lo waits D; without it, bench/delay_relay.py joins
127.0.0.1 to 127.0.0.2 with D each way, for the control port, the passive ports and
sshd's port. Every run is checked byte for byte (every file, on the side that
received it) before its figures count; a run that failed stops the bench.
"""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLIENT, SERVER = "127.0.0.1", "127.0.0.2"


def die(text):
    print("delay_line: " + text, file=sys.stderr)
    sys.exit(1)


def note(text):
    print(text, file=sys.stderr, flush=True)


def run_timed(cmd, log, env=None):
    """Wall seconds, CPU seconds (user + system of the command and the children it
    waited for) and the exit code."""
    with open(log, "ab") as out:
        t0 = time.monotonic()
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=out, env=env)
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.monotonic() - t0
    return wall, ru.ru_utime + ru.ru_stime, os.waitstatus_to_exitcode(status)


def make_files(folder, count, low, high, seed):
    os.makedirs(folder, exist_ok=True)
    rnd = random.Random(seed)
    for i in range(count):
        size = low if low == high else rnd.randint(low, high)
        with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
            f.write(rnd.randbytes(size))


def same_tree(expected, got):
    names = sorted(os.listdir(expected))
    have = sorted(n for n in os.listdir(got) if not n.startswith("."))
    if names != have:
        return "%d files expected, %d there" % (len(names), len(have))
    for n in names:
        if not filecmp.cmp(os.path.join(expected, n), os.path.join(got, n), shallow=False):
            return "%s differs" % n
    return None


class Line:
    """The namespace's line: netem on lo, else the relay."""

    def __init__(self, delay_ms, ports, work, mode):
        self.relay = None
        self.kind = None
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "addr", "add", SERVER + "/8", "dev", "lo"],
                       stderr=subprocess.DEVNULL)
        if mode in ("auto", "netem"):
            r = subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "netem", "delay",
                                "%dms" % delay_ms], stderr=subprocess.PIPE, text=True)
            if r.returncode == 0:
                self.kind = "netem %d ms on lo (each packet, so %d ms a round trip)" % (
                    delay_ms, 2 * delay_ms)
                return
            if mode == "netem":
                die("netem refused: " + r.stderr.strip())
        log = open(os.path.join(work, "relay.log"), "w")
        self.relay = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "bench", "delay_relay.py"), str(delay_ms),
             CLIENT, SERVER] + [str(p) for p in ports],
            stdout=subprocess.PIPE, stderr=log, text=True)
        if self.relay.stdout.readline().strip() != "ready":
            die("the relay did not start (see %s)" % log.name)
        self.kind = ("relay %d ms each way (%d ms a round trip; this kernel has no netem)"
                     % (delay_ms, 2 * delay_ms))

    def stop(self):
        if self.relay:
            self.relay.terminate()
            self.relay.wait()


def wait_port(address, port, proc, seconds=15):
    import socket
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection((address, port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.1)
    return False


class Bench:
    def __init__(self, args):
        self.a = args
        self.work = tempfile.mkdtemp(prefix="qf-delay.", dir=args.dir)
        self.log = os.path.join(self.work, "clients.log")
        self.results = {}  # (protocol, set, op, client) -> [(wall, cpu)]
        built = os.path.join(args.build, "quorinftp")
        if not os.access(built, os.X_OK):
            die("no host program at " + built)
        # A copy of the host and its library of our own: the host writes its log
        # beside itself, and other runs of the same build must not write into it.
        hostdir = os.path.join(self.work, "host")
        os.makedirs(hostdir)
        for n in os.listdir(args.build):
            if n == "quorinftp" or n.startswith("libQuorinFTP.so"):
                shutil.copy2(os.path.join(args.build, n), hostdir, follow_symlinks=False)
        self.host = os.path.join(hostdir, "quorinftp")
        self.host_log = os.path.join(hostdir, "quorinftp.LOG")
        self.procs = []

    # --- data -----------------------------------------------------------------
    def sets(self):
        out = []
        if self.a.small > 0:
            out.append(("small", "%d x 1-20 KB" % self.a.small, self.a.small, 1000, 20000))
        if self.a.big > 0:
            out.append(("big", "%d x 1 MB" % self.a.big, self.a.big, 1 << 20, 1 << 20))
        return out

    # --- servers ----------------------------------------------------------------
    def start_vsftpd(self, port, pasv):
        root = os.path.join(self.work, "ftp")
        os.makedirs(os.path.join(root, "pub"), exist_ok=True)
        os.chmod(root, 0o555)
        os.chmod(os.path.join(root, "pub"), 0o777)
        sys.path.insert(0, os.path.join(HERE, "tests", "support"))
        import ftp_servers
        conf = ftp_servers.vsftpd_config(port, root, {
            "listen_address": SERVER, "pasv_address": CLIENT,
            "pasv_min_port": pasv[0], "pasv_max_port": pasv[-1],
            "max_per_ip": 0, "max_clients": 0, "use_localtime": "NO",
            "xferlog_enable": "YES", "xferlog_std_format": "NO", "log_ftp_protocol": "NO",
            "vsftpd_log_file": os.path.join(self.work, "vsftpd.log")})
        path = os.path.join(self.work, "vsftpd.conf")
        with open(path, "w") as f:
            f.write(conf)
        p = subprocess.Popen(["/usr/sbin/vsftpd", path], stdout=subprocess.DEVNULL,
                             stderr=open(os.path.join(self.work, "vsftpd.out"), "w"))
        self.procs.append(p)
        if not wait_port(SERVER, port, p):
            die("vsftpd did not start")
        return root

    def start_sshd(self, port):
        d = os.path.join(self.work, "ssh")
        os.makedirs(d)
        for k in ("host", "client"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(d, k)], check=True)
        shutil.copy(os.path.join(d, "client.pub"), os.path.join(d, "authorized_keys"))
        self.ssh_key = os.path.join(d, "client")
        self.ssh_fp = subprocess.run(["ssh-keygen", "-lf", os.path.join(d, "host.pub")],
                                     check=True, capture_output=True, text=True).stdout.split()[1]
        with open(os.path.join(d, "host.pub")) as f:
            pub = " ".join(f.read().split()[:2])
        self.known_hosts = os.path.join(d, "known_hosts")
        with open(self.known_hosts, "w") as f:
            f.write("[%s]:%d %s\n" % (CLIENT, port, pub))
        os.makedirs("/run/sshd", exist_ok=True)
        conf = os.path.join(d, "sshd_config")
        with open(conf, "w") as f:
            f.write("Port %d\nListenAddress %s\nHostKey %s\nPidFile none\n"
                    "AuthorizedKeysFile %s\nStrictModes no\nPermitRootLogin yes\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                    "Subsystem sftp internal-sftp\nForceCommand internal-sftp\n"
                    "MaxSessions 64\nMaxStartups 64\n"
                    % (port, SERVER, os.path.join(d, "host"), os.path.join(d, "authorized_keys")))
        p = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", conf], stdout=subprocess.DEVNULL,
                             stderr=open(os.path.join(d, "sshd.log"), "w"))
        self.procs.append(p)
        if not wait_port(SERVER, port, p):
            die("sshd did not start")
        self.ssh_user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        self.ssh_cmd = ("ssh -a -x -i %s -o UserKnownHostsFile=%s -o StrictHostKeyChecking=yes "
                        "-o BatchMode=yes" % (self.ssh_key, self.known_hosts))

    # --- clients ------------------------------------------------------------------
    def host_job(self, ini_lines):
        ini = os.path.join(self.work, "job.ini")
        with open(ini, "w") as f:
            f.write("[ZELT]\n" + "".join(l + "\n" for l in ini_lines + self.a.key)
                    + "DirLog=%s/\nOverwrite=1\nMask=*.dat\n" % self.work)
        return [self.host, ini]

    def ftp_clients(self, op, remote, local, names):
        """name -> command. DL: remote folder -> local; UL: local -> remote folder
        (already made). `remote` is relative to the FTP root."""
        url = "ftp://%s:%d/%s" % (CLIENT, self.ftp_port, remote)
        cfg = os.path.join(self.work, "curl-%s.cfg" % op)
        with open(cfg, "w") as f:
            for n in names:
                if op == "DL":
                    f.write('url = "%s/%s"\noutput = "%s/%s"\n' % (url, n, local, n))
                else:
                    f.write('upload-file = "%s/%s"\nurl = "%s/%s"\n' % (local, n, url, n))
        curl = ["curl", "-sS", "--fail", "--disable-epsv", "--ftp-skip-pasv-ip",
                "-u", "anonymous:bench@example.org", "-K", cfg]
        lftp_open = ("set cmd:fail-exit yes; set ftp:passive-mode yes; set ftp:ssl-allow no; "
                     "set net:max-retries 1; set xfer:clobber yes; "
                     "open -u anonymous,bench@example.org ftp://%s:%d; " % (CLIENT, self.ftp_port))
        if op == "DL":
            mirror = "mirror %s %s" % (remote, local)
        else:
            mirror = "mirror -R %s %s" % (local, remote)
        job = self.host_job(["Server=%s:%d" % (CLIENT, self.ftp_port), "User=anonymous",
                             "Pwd=bench@example.org", "Passive=1", "Operation=" + op,
                             "Remote=" + remote, "Local=" + local])
        return {
            "quorinftp": job,
            "curl": curl,
            "curl -Z 8": curl + ["-Z", "--parallel-max", "8"],
            "lftp mirror": ["lftp", "-c", lftp_open + mirror],
            "lftp mirror -P 8": ["lftp", "-c", lftp_open + mirror.replace("mirror", "mirror -P 8", 1)],
        }

    def sftp_clients(self, op, remote, local, names):
        """remote: an absolute folder on the server."""
        batch = os.path.join(self.work, "sftp-%s.batch" % op)
        with open(batch, "w") as f:
            if op == "DL":
                f.write("get %s/*.dat %s/\n" % (remote, local))
            else:
                f.write("put %s/*.dat %s/\n" % (local, remote))
        sftp = ["sftp", "-q", "-b", batch, "-i", self.ssh_key, "-P", str(self.ssh_port),
                "-o", "UserKnownHostsFile=" + self.known_hosts, "-o", "StrictHostKeyChecking=yes",
                "-o", "BatchMode=yes", "%s@%s" % (self.ssh_user, CLIENT)]
        lftp_open = ("set cmd:fail-exit yes; set net:max-retries 1; set xfer:clobber yes; "
                     "set sftp:connect-program '%s'; open -u %s, sftp://%s:%d; "
                     % (self.ssh_cmd, self.ssh_user, CLIENT, self.ssh_port))
        if op == "DL":
            mirror = "mirror %s %s" % (remote, local)
        else:
            mirror = "mirror -R %s %s" % (local, remote)
        job = self.host_job(["Protocol=SFTP", "Server=%s:%d" % (CLIENT, self.ssh_port),
                             "User=" + self.ssh_user, "KeyFile=" + self.ssh_key,
                             "HostKey=" + self.ssh_fp, "Operation=" + op,
                             "Remote=" + remote, "Local=" + local])
        return {
            "quorinftp": job,
            "sftp -b": sftp,
            "lftp mirror": ["lftp", "-c", lftp_open + mirror],
            "lftp mirror -P 8": ["lftp", "-c", lftp_open + mirror.replace("mirror", "mirror -P 8", 1)],
        }

    # --- one measure ----------------------------------------------------------------
    def check_host_log(self, before, op, count):
        with open(self.host_log, "rb") as f:
            f.seek(before)
            text = f.read().decode("latin-1")
        word = " Ricezione - " if op == "DL" else " Trasmissione - "
        n = text.count(word)
        if n != count or "Errore" in text:
            return "the job logged %d x %r (expected %d)%s" % (
                n, word.strip(), count, ", and an error" if "Errore" in text else "")
        return None

    def measure(self, proto, set_name, op, client, cmd, source, target, count):
        if os.path.isdir(target):
            shutil.rmtree(target)
        os.makedirs(target)
        os.chmod(target, 0o777)
        before = os.path.getsize(self.host_log) if os.path.exists(self.host_log) else 0
        with open(self.log, "a") as f:
            f.write("\n=== %s %s %s %s\n" % (proto, set_name, op, client))
        wall, cpu, code = run_timed(cmd, self.log)
        if code != 0:
            die("%s %s %s, %s: exit code %d (see %s)" % (proto, set_name, op, client, code, self.log))
        if client == "quorinftp":
            problem = self.check_host_log(before, op, count)
            if problem:
                die("%s %s %s: %s" % (proto, set_name, op, problem))
        problem = same_tree(source, target)
        if problem:
            die("%s %s %s, %s: %s" % (proto, set_name, op, client, problem))
        self.results.setdefault((proto, set_name, op, client), []).append((wall, cpu))
        note("  %-4s %-5s %s %-17s wall %7.2f s  CPU %6.2f s" % (proto, set_name, op, client, wall, cpu))

    def run_protocol(self, proto):
        for set_name, label, count, low, high in self.sets():
            src = os.path.join(self.work, "src-" + set_name)
            make_files(src, count, low, high, seed=count)
            names = sorted(os.listdir(src))
            if proto == "ftp":
                served_rel = "pub/" + set_name
                served = os.path.join(self.ftp_root, served_rel)
                shutil.copytree(src, served)
            else:
                served = os.path.join(self.work, "sftp-" + set_name)
                shutil.copytree(src, served)
            for op in self.a.ops:
                local = os.path.join(self.work, "local")
                for r in range(self.a.runs):
                    # The same command line for a client in every run, so the runs alternate
                    # between the clients in a fixed order.
                    if proto == "ftp":
                        up_rel = "pub/up"
                        up_dir = os.path.join(self.ftp_root, up_rel)
                        clients = self.ftp_clients(op, served_rel if op == "DL" else up_rel,
                                                   local if op == "DL" else src, names)
                    else:
                        up_dir = os.path.join(self.work, "sftp-up")
                        clients = self.sftp_clients(op, served if op == "DL" else up_dir,
                                                    local if op == "DL" else src, names)
                    for client, cmd in clients.items():
                        if self.a.client and client not in self.a.client:
                            continue
                        if op == "DL":
                            self.measure(proto, set_name, op, client, cmd, served, local, count)
                        else:
                            self.measure(proto, set_name, op, client, cmd, src, up_dir, count)
            shutil.rmtree(served, ignore_errors=True)

    def report(self, line_kind):
        print()
        print("Delay line: %s" % line_kind)
        print("Machine: %d cores, %s, %s UTC, load %s" % (
            os.cpu_count(), " ".join(os.uname()[i] for i in (0, 2, 4)),
            time.strftime("%Y-%m-%d %H:%M", time.gmtime()),
            " ".join(open("/proc/loadavg").read().split()[:3])))
        print("Host program: %s%s; runs per measure: %d (median)" % (
            self.a.build, "; job keys: " + ", ".join(self.a.key) if self.a.key else "", self.a.runs))
        print()
        print("| protocol | files | op | client | wall s | CPU s | quorinftp / client (wall) |")
        print("|---|---|---|---|---|---|---|")
        keys = sorted({k[:3] for k in self.results}, key=lambda k: (k[0], k[1] != "small", k[2]))
        for proto, set_name, op in keys:
            label = [s[1] for s in self.sets() if s[0] == set_name][0]
            mine = statistics.median(w for w, _ in self.results[(proto, set_name, op, "quorinftp")])
            for (p, s, o, client), v in self.results.items():
                if (p, s, o) != (proto, set_name, op):
                    continue
                wall = statistics.median(w for w, _ in v)
                cpu = statistics.median(c for _, c in v)
                ratio = "-" if client == "quorinftp" else "%.2f" % (mine / wall)
                print("| %s | %s | %s | %s | %.2f | %.2f | %s |" % (
                    proto.upper(), label, op, client, wall, cpu, ratio))

    def main(self):
        a = self.a
        self.ftp_port, self.ssh_port = 2121, 2222
        pasv = list(range(40000, 40000 + 64))
        ports = []
        if "ftp" in a.protocols:
            ports += [self.ftp_port] + pasv
        if "sftp" in a.protocols:
            ports.append(self.ssh_port)
        line = Line(a.delay_ms, ports, self.work, a.line)
        try:
            if "ftp" in a.protocols:
                self.ftp_root = self.start_vsftpd(self.ftp_port, pasv)
            if "sftp" in a.protocols:
                self.start_sshd(self.ssh_port)
            note("line: " + line.kind)
            for proto in ("ftp", "sftp"):
                if proto in a.protocols:
                    self.run_protocol(proto)
            self.report(line.kind)
        finally:
            for p in self.procs:
                p.terminate()
            line.stop()
            if a.keep:
                note("work folder kept: " + self.work)
            else:
                shutil.rmtree(self.work, ignore_errors=True)


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default=os.path.join(HERE, "build", "native"))
    p.add_argument("--small", type=int, default=2000)
    p.add_argument("--big", type=int, default=200)
    p.add_argument("--runs", type=int, default=1)
    p.add_argument("--delay-ms", type=int, default=10)
    p.add_argument("--protocols", default="ftp sftp")
    p.add_argument("--line", choices=("auto", "netem", "relay"), default="auto")
    p.add_argument("--dir", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else "/tmp")
    p.add_argument("--keep", action="store_true")
    p.add_argument("--key", action="append", default=[],
                   help="an INI line for the host's jobs (e.g. Parallel=8); may be repeated")
    p.add_argument("--ops", default="DL UL")
    p.add_argument("--client", action="append", default=[],
                   help="measure only this client (say \"lftp mirror -P 8\"); may be repeated")
    a = p.parse_args()
    a.protocols = a.protocols.split()
    a.ops = a.ops.split()
    if a.client and "quorinftp" not in a.client:
        a.client.append("quorinftp")
    a.build = os.path.abspath(a.build)
    return a


if __name__ == "__main__":
    Bench(parse()).main()
