"""A small web server for the cutting tests and the race benchmark, run
inside a namespace: HTTP/1.1 with keep-alive and Content-Length, an optional
think time before each answer, and one page sent slowly in pieces.

    python3 pages_server.py ADDRESS PORT THINK_MS
"""

import socketserver
import sys
import time
from http.server import BaseHTTPRequestHandler

WORDS = b"the quick brown fox jumps over the lazy dog and runs into the woods "

PAGES = {
    "/news.html": b"<html><body><p>News of the day: all is well.</p> NEWS-END</body></html>",
    "/ads/x.html": b"<html><body>ADS-CONTENT</body></html>",
    # About 20 KB of text, its end marked.
    "/page.html": b"<html><body><p>" + WORDS * 300 + b"</p>REAL-CONTENT-END</body></html>",
    # A listed word after about 4 KB of text, then 16 KB more.
    "/bad.html": b"<html><body><p>" + WORDS * 60 + b" forbidden " + WORDS * 240 + b"</p>BAD-END</body></html>",
}
PAGES["/"] = PAGES["/page.html"]
TRICKLED = {"/bad.html"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        body = PAGES.get(self.path)
        if THINK:
            time.sleep(THINK)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.path in TRICKLED:
            for i in range(0, len(body), 1024):
                self.wfile.write(body[i:i + 1024])
                self.wfile.flush()
                time.sleep(0.03)
        else:
            self.wfile.write(body)
        print("served", self.path, flush=True)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    THINK = int(sys.argv[3]) / 1000.0
    with Server((sys.argv[1], int(sys.argv[2])), Handler) as srv:
        print("ready", flush=True)
        srv.serve_forever()
else:
    THINK = 0.0
