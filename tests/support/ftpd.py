#!/usr/bin/python3
"""A test FTP server on loopback (pyftpdlib), plain or with explicit TLS.

Prints "READY <port>" on stdout once it listens. Options make it misbehave
the way broken or hostile servers do, for the client's tests.
"""
import argparse
import os
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

HOSTILE_NAMES = ["../evil.txt", "sub/evil.txt", "..", ".", "back\\slash.txt"]
# Plain names that no local file can have: a control character, more than
# 255 bytes, the name of the client's staging folder.
UNUSABLE_NAMES = ["a\rb.x12", "n" * 300 + ".x12", ".vemotmp"]


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="secret")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--cmdlog", help="file that gets every command verb")
    p.add_argument("--masquerade", help="address that PASV replies name")
    p.add_argument("--no-epsv", action="store_true", help="answer EPSV with 500")
    p.add_argument("--no-feat", action="store_true", help="answer FEAT with 500")
    p.add_argument("--hostile", action="store_true", help="list names that are paths")
    p.add_argument("--unusable", action="store_true", help="list names no local file can have")
    p.add_argument("--drop-after", type=int, help="die after sending this many bytes of a RETR")
    p.add_argument("--stall-after", type=int, help="stop answering after this many bytes of a RETR")
    p.add_argument("--silent", action="store_true", help="accept connections, never answer")
    return p.parse_args()


def silent_server(host):
    s = socket.socket()
    s.bind((host, 0))
    s.listen(16)
    print("READY %d" % s.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = s.accept()
        held.append(conn)


class SabotagedFile:
    """A file whose reads end the server (drop) or freeze it (stall) midway."""

    def __init__(self, f, after, drop):
        self.f, self.after, self.drop, self.sent = f, after, drop, 0
        self.name = f.name
        self.closed = False

    def read(self, n):
        if self.sent >= self.after:
            if self.drop:
                os._exit(0)
            time.sleep(3600)
        data = self.f.read(min(n, self.after - self.sent))
        self.sent += len(data)
        return data

    def close(self):
        self.closed = True
        self.f.close()


def main():
    args = parse_args()
    if args.silent:
        silent_server(args.host)
        return

    class FS(AbstractedFS):
        def listdir(self, path):
            return sorted(super().listdir(path))  # listings in name order, for stable tests

        def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
            if args.hostile:
                for name in HOSTILE_NAMES:
                    yield ("type=file;size=4; %s\r\n" % name).encode("utf8")
            if args.unusable:
                for name in UNUSABLE_NAMES:
                    yield ("type=file;size=4;modify=20240314150405; %s\r\n" % name).encode("utf8")
            yield from super().format_mlsx(basedir, listing, perms, facts, ignore_err)

        def open(self, filename, mode):
            f = super().open(filename, mode)
            limit = args.drop_after if args.drop_after is not None else args.stall_after
            if "r" in mode and limit is not None:
                return SabotagedFile(f, limit, args.drop_after is not None)
            return f

    base = TLS_FTPHandler if args.cert else FTPHandler

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            if args.cmdlog:
                with open(args.cmdlog, "a") as log:
                    log.write(cmd + "\n")
            if args.no_epsv and cmd == "EPSV":
                self.respond("500 Command not understood.")
                return
            if args.no_feat and cmd == "FEAT":
                self.respond("500 Command not understood.")
                return
            super().pre_process_command(line, cmd, arg)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.abstracted_fs = FS
    Handler.banner = "vemo test server ready"
    Handler.auth_failed_timeout = 0
    if args.masquerade:
        Handler.masquerade_address = args.masquerade
    if args.cert:
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    server = FTPServer((args.host, 0), Handler)
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    sys.exit(main())
