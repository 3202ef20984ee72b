"""Socket set-up shared by the benchmarks' small FTP peers (listing_ftp_peer.py,
slow_ftp_peer.py): the listening socket on loopback with one thread a session,
and the passive data connection."""
import socket
import threading


def serve_forever(port, backlog, serve):
    """Listens on 127.0.0.1:`port` (0: a free one, printed on the first line) and
    runs serve(conn) in a thread for each connection."""
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(backlog)
    print(srv.getsockname()[1], flush=True)
    while True:
        c, _ = srv.accept()
        threading.Thread(target=serve, args=(c,), daemon=True).start()


def passive_listener(old, send):
    """Answers "PASV": closes the `old` data listener, if any, and returns a new one
    on loopback, announced with 227."""
    if old:
        old.close()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(30)
    p = listener.getsockname()[1]
    send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (p // 256, p % 256))
    return listener


def accept_data(listener, send):
    """The data connection that comes to `listener`, which is closed either way;
    None, after a 425 reply, when none comes."""
    try:
        d, _ = listener.accept()
    except OSError:
        send("425 no data connection")
        return None
    finally:
        listener.close()
    return d
