"""A real SMTP server for the mail tests, run inside a namespace on its
loopback: every message it takes is written to OUTDIR as one JSON file (the
envelope's sender and recipients and the message text), numbered in order.

    python3 smtp_server.py PORT OUTDIR
"""

import json
import os
import sys
import threading

from aiosmtpd.controller import Controller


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
                       "data": envelope.original_content.decode("ascii", "replace")}, f)
        os.rename(path + ".tmp", path)
        return "250 OK"


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    # A fixed name: the namespace has no resolver to find its own.
    c = Controller(Keeper(outdir), hostname="127.0.0.1", port=port, server_hostname="smtp.test")
    c.start()
    print("ready", flush=True)
    sys.stdin.read()  # runs until the test closes the pipe or ends it
    c.stop()


if __name__ == "__main__":
    main()
