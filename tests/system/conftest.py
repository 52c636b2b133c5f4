"""Fixtures for whole-system tests: network namespaces, the agent started as a
user starts it, and a client of its control socket."""

import contextlib
import hashlib
import itertools
import os
import re
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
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
    """The agent started as a user starts it, with its own install directory;
    program is the executable started (a copy of the agent, for instance),
    through the command words of prefix (setpriv, for instance)."""

    def __init__(self, netns, tarvik_dir, port=8080, args=("-e",), env=None, program=AGENT, prefix=()):
        self.netns = netns
        self.dir = Path(tarvik_dir)
        self.port = port
        e = dict(os.environ, TARVIK_DIR=str(self.dir), TZ="UTC")
        e.update(env or {})
        cmd = list(prefix) + [str(program)] + (["-p", str(port)] if port is not None else []) + list(args)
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


class Capture:
    """tcpdump on a host's adapter (or on lo) into a file, read back with scapy."""

    def __init__(self, host, path, dev, bpf):
        self.path = path
        self.proc = host.popen(["tcpdump", "-i", dev, "--immediate-mode", "-U", "-n", "-w", str(path), bpf],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        line = self.proc.stderr.readline()
        assert b"listening on" in line, line

    def packets(self):
        time.sleep(0.3)
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(10)
        from scapy.all import rdpcap  # only the tests that capture pay for scapy's start
        return rdpcap(str(self.path))


def wait_until(pred, timeout=15.0, what="condition"):
    """Polls pred until it gives something true, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.1)


def wait_iface_up(agent, timeout=20.0):
    """Waits until the agent's first interface is up, link and all."""
    wait_until(lambda: "(up, up)" in agent.console("iface")[0], timeout, "the agent's interface did not come up")


def log_text(agent):
    return (agent.dir / "tarvik.log").read_text(errors="replace")


def wait_log(agent, pattern, timeout=10):
    """The first match of pattern in the agent's log once it shows, None when
    it has not within timeout seconds."""
    try:
        return wait_until(lambda: re.search(pattern, log_text(agent)), timeout, "log line")
    except TimeoutError:
        return None


def curl(host, *args, timeout=15):
    """curl in a LAN host's namespace, with its options and addresses in the order given."""
    return subprocess.run(host.ns.prefix() + ["curl", "-s", "-S", "--max-time", "10", *args],
                          capture_output=True, timeout=timeout)


def http_get(ns, port, path, *opts, timeout=10):
    """A page from the agent on port in namespace ns, with curl's options:
    (status, body)."""
    r = subprocess.run(ns.prefix() + ["curl", "-s", "--max-time", str(timeout), "-w", "\n%{http_code}", *opts,
                                      f"http://127.0.0.1:{port}/{path}"], capture_output=True, timeout=timeout + 10)
    assert r.returncode == 0, (path, r.returncode, r.stderr)
    body, _, code = r.stdout.decode("latin-1").rpartition("\n")
    return int(code), body


def http_post(ns, port, path, fields, *opts):
    """A form's fields posted url-encoded: (status, body)."""
    from urllib.parse import urlencode
    return http_get(ns, port, path, "--data-raw", urlencode(fields), *opts)


def cfg_row(agent, name):
    """The value of a row of the agent's "orva.cfg"."""
    m = re.search(rf"^{re.escape(name)}: (.*)$", (agent.dir / "orva.cfg").read_text(), re.M)
    assert m, name
    return m.group(1)


def ready(proc):
    """Waits for the "ready" line of a helper server started with a pipe."""
    line = proc.stdout.readline()
    assert line.strip() == b"ready", line


def wait_for_file(path, pred, timeout=10.0):
    """Waits until the text of the file at path satisfies pred; returns the
    text."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            text = Path(path).read_text(errors="replace")
        except (FileNotFoundError, IsADirectoryError):
            text = None
        if text is not None and pred(text):
            return text
        if time.monotonic() > deadline:
            raise TimeoutError(f"{path}: condition not met; text {text!r}")
        time.sleep(0.05)


# An HTTP client run inside a namespace: sends the chunks with a pause between
# them and returns everything the server sent until it closed.
_HTTP_CLIENT = r'''
import json, socket, sys, time
port, pause = int(sys.argv[1]), float(sys.argv[2])
chunks = [bytes.fromhex(c) for c in json.loads(sys.stdin.read())]
deadline = time.monotonic() + 10
while True:
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        break
    except ConnectionRefusedError:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.05)
for i, c in enumerate(chunks):
    if i:
        time.sleep(pause)
    s.sendall(c)
out = b""
while True:
    d = s.recv(65536)
    if not d:
        break
    out += d
sys.stdout.write(out.hex())
'''


def http_exchange(netns, port, *chunks, pause=0.3):
    """Sends raw request bytes to 127.0.0.1:port inside netns and returns the
    raw response."""
    import json
    r = netns.exec("/usr/bin/python3", "-c", _HTTP_CLIENT, str(port), str(pause),
                   input=json.dumps([c.hex() for c in chunks]), timeout=60)
    return bytes.fromhex(r.stdout)


class LanHost:
    """One computer of a Lan: a namespace of its own with one veth on the hub."""

    def __init__(self, lan, name, ns, dev, ip):
        self.lan, self.name, self.ns, self.dev, self.ip = lan, name, ns, dev, ip

    @property
    def mac(self):
        return self.ns.exec("cat", f"/sys/class/net/{self.dev}/address").stdout.strip()

    def exec(self, *cmd, **kw):
        return self.ns.exec(*cmd, **kw)

    def popen(self, cmd, **kw):
        return self.ns.popen(cmd, **kw)


class Lan:
    """A LAN of network namespaces joined by a bridge that acts as a hub, so
    every port sees every frame, as a capture on a shared segment does.
    Offloads are off on every veth (no super-frames) and IPv6 is off (no
    router solicitations among the counted frames). Hosts get addresses in
    PREFIX.0/24; the hub namespace holds only the bridge. With ipv6=True
    IPv6 stays on, and a host with a host number gets PREFIX6::number/64 too
    (no duplicate address detection, so that it is usable at once)."""

    PREFIX = "10.77.0"
    PREFIX6 = "2001:db8:77"

    def __init__(self, ipv6=False):
        self.ipv6 = ipv6
        self.hub = Netns()
        self.namespaces = [self.hub]
        self.resolv_dirs = []
        self.hosts = {}
        self._ports = itertools.count()
        try:
            # New devices (the bridge, its ports) take the default, not "all".
            self.hub.exec("sysctl", "-q", "-w", "net.ipv6.conf.default.disable_ipv6=1", check=False)
            if ipv6:
                # The hub itself stays silent: only the hosts speak IPv6.
                self.hub.exec("sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1", check=False)
            self.hub.exec("ip", "link", "add", "br0", "type", "bridge", "ageing_time", "0", "mcast_snooping", "0")
            self.hub.exec("ip", "link", "set", "br0", "up")
        except Exception:
            self.remove()
            raise

    def new_ns(self):
        ns = Netns()
        self.namespaces.append(ns)
        off = "0" if self.ipv6 else "1"
        ns.exec("sysctl", "-q", "-w", f"net.ipv6.conf.default.disable_ipv6={off}", check=False)
        if self.ipv6:
            ns.exec("sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=0", check=False)
        return ns

    def plug(self, ns, dev="lan0"):
        """Connects a new veth named dev in ns to the hub."""
        port = f"p{next(self._ports)}"
        self.hub.exec("ip", "link", "add", port, "type", "veth", "peer", "name", dev, "netns", ns.name)
        self.hub.exec("ip", "link", "set", port, "master", "br0", "up")
        ns.exec("sysctl", "-q", "-w", f"net.ipv6.conf.{dev}.disable_ipv6={0 if self.ipv6 else 1}", check=False)
        ns.exec("ip", "link", "set", dev, "up")
        for n, d in ((self.hub, port), (ns, dev)):
            n.exec("ethtool", "-K", d, "gro", "off", "tso", "off", "gso", "off", check=False)
        return dev

    def add_host(self, name, host_number=None, ns=None, dev="lan0", gateway=None, nameserver=None,
                 leased=False):
        """A computer on the LAN. host_number gives it the address
        PREFIX.host_number/24 (None: no address); gateway and nameserver are
        host numbers for its default route and its resolv.conf; leased makes
        the address look like a DHCP client's (it has a lifetime)."""
        ns = ns or self.new_ns()
        self.plug(ns, dev)
        ip = f"{self.PREFIX}.{host_number}" if host_number is not None else None
        if ip:
            life = ["valid_lft", "3600", "preferred_lft", "3600"] if leased else []
            ns.exec("ip", "addr", "add", f"{ip}/24", "dev", dev, *life)
        if self.ipv6 and host_number is not None:
            ns.exec("ip", "-6", "addr", "add", f"{self.PREFIX6}::{host_number}/64", "dev", dev, "nodad")
        if gateway is not None:
            ns.exec("ip", "route", "add", "default", "via", f"{self.PREFIX}.{gateway}", "dev", dev)
        if nameserver is not None:
            self.set_resolv(ns, [f"{self.PREFIX}.{nameserver}"])
        h = LanHost(self, name, ns, dev, ip)
        self.hosts[name] = h
        return h

    def set_resolv(self, ns, servers):
        """The resolv.conf that `ip netns exec` shows inside ns."""
        d = Path("/etc/netns") / ns.name
        d.mkdir(parents=True, exist_ok=True)
        if d not in self.resolv_dirs:
            self.resolv_dirs.append(d)
        (d / "resolv.conf").write_text("".join(f"nameserver {s}\n" for s in servers))

    def remove(self):
        for ns in reversed(self.namespaces):
            ns.remove()
        for d in self.resolv_dirs:
            for f in d.iterdir():
                f.unlink()
            d.rmdir()


@pytest.fixture
def lan():
    """An empty LAN (just the hub); tests add the hosts they need."""
    net = Lan()
    try:
        yield net
    finally:
        net.remove()


@pytest.fixture
def lan6():
    """An empty LAN with IPv6 on."""
    net = Lan(ipv6=True)
    try:
        yield net
    finally:
        net.remove()


def interface_test_lan(lan):
    """The LAN of the interfaces' in-process tests (NetifLan in
    tests/netif/lan_test.cpp): a peer at .1 (router and name server) and the
    tested computer at .10 on lan0, with a second adapter lan1 holding a
    leased address of another subnet. Returns the tested host and the
    environment that tells the tests about it."""
    peer = lan.add_host("router", 1)
    host = lan.add_host("agent", 10, gateway=1, nameserver=1)
    lan.plug(host.ns, "lan1")
    host.exec("ip", "addr", "add", "10.78.0.20/24", "dev", "lan1", "valid_lft", "600", "preferred_lft", "600")
    env = dict(os.environ, TZ="UTC", TARVIK_LAN_DEV="lan0", TARVIK_LAN_DEV2="lan1",
               TARVIK_LAN_IP=host.ip, TARVIK_LAN_IP2="10.78.0.20", TARVIK_LAN_ROUTER=peer.ip,
               TARVIK_LAN_PEER_NS=peer.ns.name, TARVIK_LAN_PEER_DEV=peer.dev,
               TARVIK_LAN_PCAPS=str(REPO / "tests" / "data"))
    return host, env


BROWSER_DIR = REPO / "tests" / "browser"

# The token the GUI puts into its forms; a form handler behind the login acts
# only with it.
GUI_TOKEN = re.compile(r'name="guitok" value="([0-9a-f]{32})"')
# A page with a form behind the login, for the tests to take the token from.
TOKEN_PAGE = "setnet.htm"


def gui_token(page_text):
    """The form token in the text of a GUI page with a form."""
    m = GUI_TOKEN.search(page_text)
    assert m, page_text[:500]
    return m.group(1)


def token_for(host, port, user, password, page=TOKEN_PAGE):
    """The form token of user, read from a page with a form that user may open."""
    r = curl(host, "-u", f"{user}:{password}", f"http://127.0.0.1:{port}/{page}")
    assert r.returncode == 0, r.stderr
    return gui_token(r.stdout.decode(errors="replace"))


def gui_fetch(host, port, password, path, data=None, user="admin"):
    """A GUI page as user, from a LAN host; a form post carries the user's token."""
    if data and ".cgi" in path:
        data += "&guitok=" + token_for(host, port, user, password)
    opts = ["-u", f"{user}:{password}"] + (["--data", data] if data else [])
    r = curl(host, *opts, f"http://127.0.0.1:{port}/{path}")
    assert r.returncode == 0, r.stderr
    return r.stdout.decode(errors="replace")


def with_token(path, token):
    """path (a form handler with or without a query) with the token added."""
    return path + ("&" if "?" in path else "?") + "guitok=" + token


def run_browser_script(ns, script, args, home, timeout):
    """Runs one of the Playwright scripts of tests/browser inside ns (the agent
    listens there) and returns the JSON report it prints."""
    import json
    p = ns.popen(["node", script, *args], cwd=BROWSER_DIR, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                 env=dict(os.environ, HOME=str(home)))
    try:
        out, err = p.communicate(timeout=timeout)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    assert p.returncode == 0, err.decode(errors="replace")
    return json.loads(out)


def end_process(proc, sig=signal.SIGTERM, timeout=5.0):
    """Ends a helper program: sig, then a kill when it does not end in time."""
    proc.send_signal(sig)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def blocked_ip_record(ip):
    """The community-file record of an address blocked for "Ads"."""
    return f"type: IPAddress\r\nip_address: {ip}\r\nStatus: Blocked\r\nReason: Ads\r\n"


def community_file(records):
    """A community block-list file as the agent reads it: the records (each
    its "key: value\r\n" lines), their count, and the digest over both as two
    letters a byte of MD5 (low half from "A", high half from "K")."""
    header = "revision: 1\r\nrecords: %d\r\n" % len(records)
    body = header + "\r\n" + "".join(r + "\n" for r in records)
    d = hashlib.md5((header + "".join(records)).encode()).digest()
    digest = "".join(chr(ord("A") + (b & 15)) + chr(ord("K") + (b >> 4)) for b in d)
    return (body + "digest: " + digest + "\r\nEOF\r\n\r\n").encode()


class LanRun:
    """A Lan and what a module's tests start on it (helper programs, agents);
    close() ends them all and removes the LAN."""

    def __init__(self):
        self.lan = Lan()
        self.procs = []
        self.agents = []

    def serve_pages(self, host, addr=None):
        """pages_server.py on port 80 of addr (the host's own address unless
        given), once it is ready."""
        p = host.popen(["/usr/bin/python3", str(HERE / "pages_server.py"), addr or host.ip, "80", "0"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        ready(p)
        return p

    def start_agent(self, host, install, port, env=None, timeout=20.0):
        """The agent on host with the install directory, once its web server
        answers."""
        a = Agent(host.ns, install, port=port, env=env)
        self.agents.append(a)
        deadline = time.monotonic() + timeout
        while curl(host, f"http://127.0.0.1:{port}/blankpage.htm").returncode != 0:
            assert a.proc.poll() is None, "the agent ended"
            assert time.monotonic() < deadline, "the web server did not answer"
            time.sleep(0.2)
        return a

    def close(self):
        for p in self.procs:
            p.kill()
            p.wait()
        for a in self.agents:
            a.stop(signal.SIGKILL)
        self.lan.remove()


@contextlib.contextmanager
def lan_run():
    """A LanRun, closed however the block ends."""
    run = LanRun()
    try:
        yield run
    finally:
        run.close()


def send_frame(host, frame):
    """Puts one frame (a scapy packet, Ethernet header and all) on host's
    adapter as it is."""
    script = (f"from scapy.all import sendp, Ether\n"
              f"sendp(Ether(bytes.fromhex('{bytes(frame).hex()}')), iface='{host.dev}', verbose=False)\n")
    host.exec("/usr/bin/python3", "-c", script)
