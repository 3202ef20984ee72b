"""What the Python TLS peers of the tests share (tls_echo_server.py, tls_ftp_peer.py):
a server context for a test certificate, a loopback listener, the port file that
tells the test program where it listens, and reading a command line."""
import os
import socket
import ssl


def server_context(cert_file, key_file, client_ca=None):
    """A TLS server context; with client_ca it asks the client for a certificate
    issued by that root (the client may send none)."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # A test server presents weak keys and SHA-1 signatures when asked to: the
    # client is the one that must refuse them.
    ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
    ctx.load_cert_chain(cert_file, key_file)
    if client_ca:
        ctx.verify_mode = ssl.CERT_OPTIONAL
        ctx.load_verify_locations(client_ca)
    return ctx


def listen_loopback(backlog):
    """A listening socket on 127.0.0.1, on a port the system picks."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(backlog)
    return sock


def write_whole(path, text):
    """Writes the file under another name first: the test program, which polls for
    it, never reads half of it."""
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, path)


def read_line(conn):
    """One line up to its "\\n" (included), read byte by byte so that nothing after
    it is taken from the connection; None at the end of the connection."""
    line = b""
    while not line.endswith(b"\n"):
        part = conn.recv(1)
        if not part:
            return None
        line += part
    return line
