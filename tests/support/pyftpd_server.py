#!/usr/bin/python3
"""Loopback FTP server for the client tests, built on Debian's pyftpdlib.

Usage: pyftpd_server.py <root folder> <port file> [user] [password] [cert key]

Listens on 127.0.0.1 on a port the system picks, writes that port number to
<port file> once it accepts connections, and serves <root folder> with full
rights to the one user (default quorin/secret). Passive data ports are also
picked by the system and the passive reply names 127.0.0.1. With a certificate
and key file it speaks FTP over TLS (explicit, AUTH TLS) and requires TLS for
the login and every data connection.
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, port_file = sys.argv[1], sys.argv[2]
    user = sys.argv[3] if len(sys.argv) > 3 else "quorin"
    password = sys.argv[4] if len(sys.argv) > 4 else "secret"
    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    if len(sys.argv) > 6:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = sys.argv[5]
        handler.keyfile = sys.argv[6]
        handler.tls_control_required = True
        handler.tls_data_required = True
    handler.authorizer = auth
    handler.masquerade_address = "127.0.0.1"
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
