"""A real SMTP server for the mail tests, run inside a namespace on its
loopback: every message it takes is written to OUTDIR as one JSON file (the
envelope's sender and recipients, the login it was given and the message
text), numbered in order. With CERT and KEY it offers STARTTLS and takes mail
only encrypted, and after a login as LOGIN:PASSWORD unless that is "-".

    python3 smtp_server.py PORT OUTDIR [CERT KEY LOGIN:PASSWORD|-]
"""

import json
import os
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


class Keeper:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        path = os.path.join(self.outdir, f"{n:04d}.json")
        with open(path + ".tmp", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "login": session.auth_data.login.decode() if session.authenticated else None,
                       "tls": session.ssl is not None,
                       "data": envelope.original_content.decode("ascii", "replace")}, f)
        os.rename(path + ".tmp", path)
        return "250 OK"


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    extra = {}
    if len(sys.argv) > 3:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(sys.argv[3], sys.argv[4])
        login, _, password = sys.argv[5].partition(":")

        def check(server, session, envelope, mechanism, auth_data):
            ok = auth_data.login.decode() == login and auth_data.password.decode() == password
            return AuthResult(success=ok, handled=False, auth_data=auth_data)

        extra = dict(tls_context=ctx, require_starttls=True, auth_required=sys.argv[5] != "-", authenticator=check)
    # A fixed name: the namespace has no resolver to find its own.
    c = Controller(Keeper(outdir), hostname="127.0.0.1", port=port, server_hostname="smtp.test", **extra)
    c.start()
    print("ready", flush=True)
    sys.stdin.read()  # runs until the test closes the pipe or ends it
    c.stop()


if __name__ == "__main__":
    main()
