"""Pieces the Python drivers share for servers they start on loopback:

    LoopbackRelay(target)   accepts connections on a free 127.0.0.1 port (.port) and
                            pairs each with a new connection to 127.0.0.1:target;
                            a subclass's relay(client, server) moves the bytes;
                            close() ends the listener and every pair
    descendants(pid)        the process ids below pid (servers that fork a process
                            per session), children before grandchildren
    kill_tree(proc)         ends a server started with Popen: its sessions first
                            (SIGKILL to every descendant), then the server itself
"""
import os
import signal
import socket
import threading


class LoopbackRelay:
    def __init__(self, target):
        self.target = target
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.open = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.target))
            except OSError:
                client.close()
                continue
            self.open += [client, server]
            self.relay(client, server)

    def relay(self, client, server):
        raise NotImplementedError

    def close(self):
        self.sock.close()
        for s in self.open:
            try:
                s.close()
            except OSError:
                pass


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop(0)
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def kill_tree(proc):
    for p in descendants(proc.pid):
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass
    proc.kill()
    proc.wait()
