#!/usr/bin/python3
"""Loopback pyftpdlib server, by its older name: the same as
`ftp_servers.py pyftpdlib <root folder> <port file> [user] [password]` (see there).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ftp_servers import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(["pyftpdlib"] + sys.argv[1:]))
