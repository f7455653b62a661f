#!/usr/bin/python3
"""A small SMTP server for tests, built on aiosmtpd.

It listens on loopback, optionally offers STARTTLS and requires AUTH PLAIN,
and stores every accepted message in a folder:
  <n>.from  the envelope sender
  <n>.opts  the MAIL FROM parameters, separated by blanks
  <n>.rcpt  the envelope recipients, one per line
  <n>.eml   the DATA bytes exactly as received (after dot-unstuffing)
The .eml file appears last (by rename), so its presence means the message is
complete. Every AUTH attempt adds "<user> ok|bad" to auth.log.
"READY <port>" is printed on stdout once the server listens.
"""

import argparse
import asyncio
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class StoreHandler:
    def __init__(self, folder, reject_rcpt):
        self.folder = folder
        self.reject_rcpt = set(reject_rcpt)
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.reject_rcpt:
            return f"550 5.1.1 <{address}>: Recipient address rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".from", "w") as f:
            f.write(envelope.mail_from)
        with open(base + ".opts", "w") as f:
            f.write(" ".join(envelope.mail_options))
        with open(base + ".rcpt", "w") as f:
            f.write("".join(r + "\n" for r in envelope.rcpt_tos))
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 Message accepted for delivery"


def make_authenticator(folder, user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        login = auth_data.login.decode(errors="replace") if isinstance(auth_data, LoginPassword) else "?"
        with open(os.path.join(folder, "auth.log"), "a") as f:
            f.write(f"{login} {'ok' if ok else 'bad'}\n")
        return AuthResult(success=ok, handled=False)
    return authenticate


class NoEhloSMTP(SMTP):
    """A server of the old kind that knows HELO only."""

    async def smtp_EHLO(self, arg):
        await self.push("502 5.5.1 Error: command not implemented")


async def silent(reader, writer):
    """Accepts a connection and never answers."""
    try:
        while await reader.read(4096):
            pass
    finally:
        writer.close()


async def hang_up(reader, writer):
    """Accepts a connection and closes it at once."""
    writer.close()


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--maildir", required=True)
    p.add_argument("--cert", help="server certificate (PEM); offers STARTTLS")
    p.add_argument("--key", help="private key of --cert")
    p.add_argument("--user", help="require AUTH PLAIN with this user")
    p.add_argument("--password", default="")
    p.add_argument("--auth-require-tls", action="store_true")
    p.add_argument("--reject-rcpt", action="append", default=[])
    p.add_argument("--silent", action="store_true", help="accept but never answer")
    p.add_argument("--hang-up", action="store_true", help="close each connection at once")
    p.add_argument("--no-ehlo", action="store_true", help="reject EHLO, accept HELO")
    return p.parse_args()


async def main():
    args = parse_args()
    # Tests provoke failed handshakes and auth without TLS on purpose.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    loop = asyncio.get_running_loop()
    if args.silent or args.hang_up:
        server = await asyncio.start_server(silent if args.silent else hang_up, args.host, args.port)
    else:
        tls = None
        if args.cert:
            tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            tls.load_cert_chain(args.cert, args.key)
        handler = StoreHandler(args.maildir, args.reject_rcpt)
        options = dict(tls_context=tls, hostname="testmail", decode_data=False)
        if args.user:
            options.update(auth_required=True, auth_require_tls=args.auth_require_tls,
                           authenticator=make_authenticator(args.maildir, args.user, args.password))
        factory = NoEhloSMTP if args.no_ehlo else SMTP
        server = await loop.create_server(lambda: factory(handler, **options), args.host, args.port)
    port = server.sockets[0].getsockname()[1]
    print(f"READY {port}", flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
