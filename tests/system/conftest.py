"""Fixtures for whole-system tests: network namespaces, the agent started as a
user starts it, and a client of its control socket."""

import itertools
import os
import signal
import socket
import subprocess
import threading
import time
import uuid
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TARVIK_BUILD", REPO / "build"))
AGENT = BUILD / "Orvagent"
PROMPT = "Orvagent> "

_ns_counter = itertools.count()


def run(*cmd, check=True, **kw):
    return subprocess.run(cmd, check=check, capture_output=True, text=True, **kw)


class Netns:
    """A network namespace of the test's own, removed afterwards."""

    def __init__(self, name=None):
        self.name = name or f"tv{os.getpid() % 10000}n{next(_ns_counter)}"
        run("ip", "netns", "add", self.name)
        self.exec("ip", "link", "set", "lo", "up")
        self.exec("sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1", check=False)

    def prefix(self):
        return ["ip", "netns", "exec", self.name]

    def exec(self, *cmd, check=True, **kw):
        return run(*self.prefix(), *cmd, check=check, **kw)

    def popen(self, cmd, **kw):
        return subprocess.Popen(self.prefix() + list(cmd), **kw)

    def remove(self):
        # Anything still running inside would keep interfaces alive.
        pids = run("ip", "netns", "pids", self.name, check=False).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass
        run("ip", "netns", "del", self.name, check=False)


class Ctl:
    """A client of the agent's control socket: sends commands and collects
    every event line in the background."""

    def __init__(self, path, timeout=10.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock.connect(str(path))
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.lines = []
        self.cond = threading.Condition()
        self.closed = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        buf = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                with self.cond:
                    self.closed = True
                    self.cond.notify_all()
                return
            buf += data
            *complete, buf = buf.split(b"\n")
            with self.cond:
                self.lines.extend(x.decode("utf-8", "replace") for x in complete)
                self.cond.notify_all()

    def send(self, line):
        self.sock.sendall(line.encode() + b"\n")

    def wait_for(self, pred, timeout=10.0, start=0):
        """Waits for an event line (from index start on) that pred accepts;
        returns its index."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if pred(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise TimeoutError(f"no matching event; got {self.lines[start:]!r}")
                self.cond.wait(left)

    def console(self, command, timeout=10.0):
        """Types a command into the console and returns its output lines
        (without the echo and the closing prompt)."""
        with self.cond:
            start = len(self.lines)
        self.send(f"key {command}")
        echo = self.wait_for(lambda l: l.startswith("console ") and l.endswith(command), timeout, start)
        end = self.wait_for(lambda l: l == "console " + PROMPT, timeout, echo + 1)
        return [l[len("console "):] for l in self.lines[echo + 1:end]]

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Agent:
    """The agent started as a user starts it, with its own install directory."""

    def __init__(self, netns, tarvik_dir, port=8080, args=("-e",), env=None):
        self.netns = netns
        self.dir = Path(tarvik_dir)
        self.port = port
        e = dict(os.environ, TARVIK_DIR=str(self.dir), TZ="UTC")
        e.update(env or {})
        cmd = [str(AGENT)] + (["-p", str(port)] if port is not None else []) + list(args)
        self.proc = netns.popen(cmd, env=e, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._ctl = None

    @property
    def ctl(self):
        if self._ctl is None:
            self._ctl = Ctl(self.dir / "ui.sock")
        return self._ctl

    def console(self, command, timeout=10.0):
        return self.ctl.console(command, timeout)

    def wait(self, timeout=10.0):
        return self.proc.wait(timeout)

    def stop(self, sig=signal.SIGTERM, timeout=5.0):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self._ctl:
            self._ctl.close()
        return self.proc.returncode

    def output(self):
        """Standard output and standard error, once the agent has ended."""
        out, err = self.proc.communicate(timeout=10)
        return out.decode(errors="replace"), err.decode(errors="replace")


@pytest.fixture
def netns():
    ns = Netns()
    try:
        yield ns
    finally:
        ns.remove()


@pytest.fixture
def start_agent(netns, tmp_path):
    """Starts agents in the test's namespace; every one is stopped afterwards."""
    agents = []

    def start(tarvik_dir=None, **kw):
        d = tarvik_dir or tmp_path / f"agent{len(agents)}"
        a = Agent(kw.pop("ns", netns), d, **kw)
        agents.append(a)
        return a

    yield start
    for a in agents:
        a.stop(signal.SIGKILL)
