"""A mail server on 127.0.0.1 for the alert tests.

Usage: smtp_server.py OUT_DIR [--cert PEM --key PEM] [--user NAME --password TEXT] [--hang]

Listens on a free port and prints it on the first line of standard output.
With a certificate it offers STARTTLS and requires it before anything else;
with a user it requires sign-in (only over TLS). Every accepted mail is
written to OUT_DIR as mail-N.eml with its envelope in mail-N.json; every
sign-in attempt is appended to OUT_DIR/auth.log with whether TLS was on.
With --hang it accepts connections and never answers. It stops when its
standard input closes.
"""
import argparse
import asyncio
import json
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult


class Recorder:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.out, "mail-%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos, "tls": session.ssl is not None}, f)
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--hang", action="store_true")
    args = parser.parse_args()

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    if args.hang:
        async def silent(reader, writer):
            await reader.read()
        server = loop.run_until_complete(asyncio.start_server(silent, "127.0.0.1", 0))
    else:
        context = None
        if args.cert:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(args.cert, args.key)

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (args.user is not None and auth_data.login.decode() == args.user
                  and auth_data.password.decode() == args.password)
            with open(os.path.join(args.out, "auth.log"), "a") as f:
                f.write("%s tls=%s ok=%s\n" % (mechanism, session.ssl is not None, ok))
            return AuthResult(success=ok)

        recorder = Recorder(args.out)

        def factory():
            return SMTP(recorder, hostname="localhost", tls_context=context, require_starttls=context is not None,
                        authenticator=authenticator if args.user else None, auth_required=args.user is not None,
                        auth_require_tls=True)

        server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))

    port = server.sockets[0].getsockname()[1]
    print(port, flush=True)
    def wait_for_eof():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=wait_for_eof, daemon=True).start()
    loop.run_forever()


if __name__ == "__main__":
    main()
