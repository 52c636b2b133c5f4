"""faultpost, the built binary, against a report server on 127.0.0.1.

Every run gets a fresh working directory holding the files it should send,
answers the dialog on standard input, and then every byte that reached the
server is compared with the stream faultpost must send.
"""

import os
import select
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

BUILD = Path(os.environ.get("TARVIK_BUILD", Path(__file__).resolve().parents[2] / "build"))
FAULTPOST = BUILD / "faultpost"

DIALOG_TEXT = (
    "We're sorry, but Helmagent has crashed. Please help us to debug the problem by "
    'clicking "OK" below. This will send a trouble report to our servers. This report '
    "won't contain any personal information about you or your computer, just the problem."
)
SUPPORT = "crash-help@lan.test"
FAILURE_BOX = (
    "Error handler failed: Ouch, the Troubleshooter failed too. Please email the \n"
    'file "dumplog.txt" (which should be in your Helmagent \n'
    f"program folder) to {SUPPORT}.\n"
)


def report_header(length):
    return b"Helmagent Exception report\r\nProblem; Length=%d\r\n" % length


def log_header(length):
    return b"\r\nHelmagent log file; Length=%d\r\n" % length


def pattern(size, salt=0):
    """Every byte value, NULs and CR LF included, in a period of 257 that no chunk size divides."""
    block = bytes((i + salt) % 256 for i in range(257))
    return (block * (size // len(block) + 1))[:size]


class ReportServer:
    """Accepts connections and keeps, per connection, the bytes it sent up to EOF.

    rcvbuf gives a small window; hold delays the first read, so that the sender
    fills its socket; limit closes the connection after that many bytes, while
    the sender is still sending.
    """

    def __init__(self, rcvbuf=None, hold=0.0, limit=None):
        self.read_size = 4096
        self.hold = hold
        self.limit = limit
        self.connections = []
        self.finished = False
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            # Set before listen() so the accepted socket starts with the small window.
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.address = "127.0.0.1:%d" % self.sock.getsockname()[1]
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            ready, _, _ = select.select([self.sock], [], [], 0.05)
            if ready:
                self._take(self.sock.accept()[0])

    def _take(self, conn):
        conn.setblocking(True)
        time.sleep(self.hold)
        data = bytearray()
        with conn:
            while self.limit is None or len(data) < self.limit:
                want = self.read_size if self.limit is None else min(self.read_size, self.limit - len(data))
                chunk = conn.recv(want)
                if not chunk:
                    break
                data += chunk
        self.connections.append(bytes(data))

    def finish(self):
        """Call after faultpost has exited: whatever it connected is accepted or queued by now."""
        self._stop.set()
        self._thread.join()
        self.sock.setblocking(False)
        while True:
            try:
                conn, _ = self.sock.accept()
            except BlockingIOError:
                break
            self._take(conn)
        self.sock.close()
        self.finished = True
        return self.connections


@pytest.fixture
def server():
    servers = []

    def start(**kwargs):
        servers.append(ReportServer(**kwargs))
        return servers[-1]

    yield start
    for s in servers:
        if not s.finished:
            s.finish()


@pytest.fixture(scope="module", autouse=True)
def built():
    if not FAULTPOST.is_file():
        pytest.fail(f"{FAULTPOST} is missing: build the faultpost target first")


def run(cwd, answers, server_address):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TARVIK_")}
    env["TARVIK_REPORT_SERVER"] = server_address
    env["TARVIK_SUPPORT_EMAIL"] = SUPPORT
    # The time-out only stops a hung binary from hanging the suite.
    proc = subprocess.run([str(FAULTPOST)], cwd=cwd, input=answers, env=env,
                          capture_output=True, timeout=120)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def write(dir_path, report=None, log=None):
    if report is not None:
        (dir_path / "dumplog.txt").write_bytes(report)
    if log is not None:
        (dir_path / "agent.log").write_bytes(log)


def test_ok_sends_report_and_log_over_one_connection(tmp_path, server):
    srv = server()
    report, log = pattern(5000), pattern(3001, salt=3)
    write(tmp_path, report, log)
    rc, out, err = run(tmp_path, b"ok\n", srv.address)
    assert srv.finish() == [report_header(5000) + report + log_header(3001) + log]
    assert out.startswith("Helmagent Troubleshooter\n")
    assert DIALOG_TEXT in out
    assert "Error handler failed" not in err
    assert rc == 0


@pytest.mark.parametrize("report", [pattern(700), b""], ids=["report", "empty-report"])
def test_without_log_the_stream_ends_after_the_report(tmp_path, server, report):
    srv = server()
    write(tmp_path, report)
    rc, _, err = run(tmp_path, b"OK\n", srv.address)
    assert srv.finish() == [report_header(len(report)) + report]
    assert err == ""
    assert rc == 0


def test_slow_server_behind_a_small_window_gets_every_byte(tmp_path, server):
    # On loopback the kernel queues about 3 MiB before a send comes back short,
    # so the report is larger than that and the server starts reading late.
    srv = server(rcvbuf=4096, hold=0.3)
    report, log = pattern(4 * 1024 * 1024), pattern(300 * 1024, salt=5)
    write(tmp_path, report, log)
    rc, _, err = run(tmp_path, b"ok\n", srv.address)
    received = srv.finish()
    assert len(received) == 1
    # Compare lengths first so a failure does not print megabytes.
    expected = report_header(len(report)) + report + log_header(len(log)) + log
    assert len(received[0]) == len(expected)
    assert received[0] == expected
    assert err == ""
    assert rc == 0


def refused_address():
    """A port bound but never listening: connects to it are refused."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    return sock, "127.0.0.1:%d" % sock.getsockname()[1]


@pytest.mark.parametrize("case", ["missing-report", "refused", "bad-setting", "report-is-a-directory"])
def test_failure_before_the_report_shows_the_box_and_sends_nothing(tmp_path, server, case):
    srv = server()
    address = srv.address
    holder = None
    if case == "missing-report":
        write(tmp_path, log=pattern(100))
    elif case == "report-is-a-directory":
        (tmp_path / "dumplog.txt").mkdir()
    else:
        write(tmp_path, pattern(2000), pattern(100))
    if case == "refused":
        holder, address = refused_address()
    elif case == "bad-setting":
        address = "report.server.example:626"
    try:
        rc, _, err = run(tmp_path, b"ok\n", address)
    finally:
        if holder:
            holder.close()
    assert srv.finish() == []
    assert FAILURE_BOX in err
    if case == "bad-setting":
        assert 'TARVIK_REPORT_SERVER="report.server.example:626"' in err
    assert rc == 1


def test_failure_while_sending_the_log_ends_without_a_box(tmp_path, server):
    report = pattern(2000)
    log = pattern(16 * 1024 * 1024, salt=1)
    head = report_header(len(report)) + report + log_header(len(log))
    # The server hangs up right after the log's header, far from the log's end:
    # with unread data pending the close resets the connection.
    srv = server(rcvbuf=4096, limit=len(head))
    write(tmp_path, report, log)
    rc, _, err = run(tmp_path, b"ok\n", srv.address)
    assert srv.finish() == [head]
    assert "sending agent.log" in err
    assert "Error handler failed" not in err
    assert rc == 0


@pytest.mark.parametrize("answers", [b"cancel\n", b"Cancel\n", b"", b"what\n", b"what\ncancel\nok\n"],
                         ids=["cancel", "Cancel", "end-of-input", "unknown-then-end", "unknown-then-cancel"])
def test_no_ok_sends_nothing(tmp_path, server, answers):
    srv = server()
    write(tmp_path, pattern(2000), pattern(100))
    rc, out, err = run(tmp_path, answers, srv.address)
    assert srv.finish() == []
    assert err == ""
    if answers.startswith(b"what"):
        assert 'Unknown answer "what"' in out
    assert rc == 0


def test_about_then_ok_shows_the_about_box_and_sends(tmp_path, server):
    srv = server()
    report = pattern(1441)
    write(tmp_path, report)
    rc, out, _ = run(tmp_path, b"ABOUT\nok\n", srv.address)
    assert srv.finish() == [report_header(1441) + report]
    assert "faultpost Version 1.0" in out
    assert out.count("Answer ok, cancel or about:") == 2
    assert rc == 0
