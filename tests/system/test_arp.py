"""The agent's ARP table on a LAN of namespaces: its requests as a peer's
capture sees them, the answers it learns, and the sweep of its /24."""

import re
import signal
import struct
import subprocess
import time

import pytest

from conftest import wait_for_file, wait_until


class WireCapture:
    """tcpdump on a LAN host's adapter, writing ARP frames to a file read back
    whole, byte for byte."""

    def __init__(self, host, path):
        self.path = path
        self.proc = host.popen(["tcpdump", "-i", host.dev, "--immediate-mode", "-U", "-n", "-w", str(path), "arp"],
                               stderr=subprocess.PIPE)
        # tcpdump says it listens once the capture is open.
        line = self.proc.stderr.readline().decode(errors="replace")
        assert "listening on" in line, line

    def frames(self):
        try:
            data = self.path.read_bytes()
        except FileNotFoundError:
            return []
        out, off = [], 24
        while off + 16 <= len(data):
            incl = struct.unpack_from("<I", data, off + 8)[0]
            if off + 16 + incl > len(data):
                break
            out.append(data[off + 16:off + 16 + incl])
            off += 16 + incl
        return out

    def requests_from(self, mac):
        """The ARP requests sent by the given MAC address, in wire order."""
        src = bytes.fromhex(mac.replace(":", ""))
        return [f for f in self.frames() if f[6:12] == src and f[12:14] == b"\x08\x06" and f[20:22] == b"\x00\x01"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture
def capture():
    caps = []

    def start(host, path):
        c = WireCapture(host, path)
        caps.append(c)
        return c

    yield start
    for c in caps:
        c.stop()


def ip_bytes(dotted):
    return bytes(int(x) for x in dotted.split("."))


def mac_text(mac):
    b = mac.upper().split(":")
    return " ".join(b[:3]) + " - " + " ".join(b[3:])



def settled(agent, host):
    """Gives the start-up exchange with the router time to end: trace lines
    from the capture thread can land inside the echo of a command typed
    meanwhile. The start-up request can be lost when the capture handle is
    not open yet, and then nothing comes; the wait is only a settling."""
    try:
        wait_for_file(agent.dir / "tarvik.log", lambda t: f"iphost_new: ipaddr={host.ip}, iface:0\n" in t,
                      timeout=3.0)
    except TimeoutError:
        pass


def console_until(agent, command, ok, tries=20):
    """Runs command until its first line is ok: the capture handle opens a
    moment after start-up, and sends fail before that without reaching the wire."""
    for _ in range(tries):
        out = agent.console(command)
        if out and out[0] == ok:
            return out
        time.sleep(0.2)
    return out


def dumparp_row(agent, host):
    pat = re.compile(rf"^{re.escape(host.ip)}   {re.escape(mac_text(host.mac))}    n   \d+ sec\.   \d+ sec\.$")
    try:
        rows = agent.console("dumparp", timeout=3.0)
    except TimeoutError:
        return None  # its echo was cut by a trace line; ask again
    return rows if rows and rows[0] == "  IP            MAC              pending  age  idle" and \
        any(pat.match(r) for r in rows[1:]) else None


def test_sendarp_puts_one_request_on_the_wire_and_learns_the_reply(lan, start_agent, capture, tmp_path):
    router = lan.add_host("router", 1)
    host = lan.add_host("agent", 10, gateway=1)
    cap = capture(router, tmp_path / "router.pcap")
    a = start_agent(ns=host.ns)
    agent_mac = host.mac
    want = (b"\xff" * 6 + bytes.fromhex(agent_mac.replace(":", "")) + b"\x08\x06"
            + bytes.fromhex("0001 0800 06 04 0001") + bytes.fromhex(agent_mac.replace(":", "")) + ip_bytes(host.ip)
            + b"\x00" * 6 + ip_bytes(router.ip))

    settled(a, router)
    before = len(cap.requests_from(agent_mac))
    assert console_until(a, f"sendarp {router.ip}", "ARP sent OK, get result with dumparp") == \
        ["ARP sent OK, get result with dumparp"]
    wait_until(lambda: len(cap.requests_from(agent_mac)) > before, what="the request of sendarp")
    rows = wait_until(lambda: dumparp_row(a, router), what="the router's reply in dumparp")
    sent = cap.requests_from(agent_mac)[before:]
    assert sent == [want], [f.hex() for f in sent]
    assert len(sent[0]) == 42
    assert len(rows) == 2, rows  # nothing unresolved is listed

    assert a.console("sendarp 10.77.0.x")[0].startswith("IP addr format error: ")
    assert a.proc.poll() is None


def test_scanarp_sweeps_the_subnet_in_order_and_finds_a_silent_host(lan, start_agent, capture, tmp_path):
    router = lan.add_host("router", 1)
    silent = lan.add_host("silent", 20)
    host = lan.add_host("agent", 10, gateway=1)
    cap = capture(silent, tmp_path / "silent.pcap")
    a = start_agent(ns=host.ns)
    settled(a, router)
    ok = 'Scanning net 0, use "dumparp" for results .'
    assert console_until(a, "scanarp", ok) == [ok]
    wait_until(lambda: dumparp_row(a, silent), what="the silent host's reply in dumparp")

    def targets():
        return [".".join(str(b) for b in f[38:42]) for f in cap.requests_from(host.mac)]
    targets = wait_until(lambda: (t := targets()) and silent.ip in t and t, what="the request for the silent host")
    # Before the sweep only the start-up request for the router; the sweep
    # then goes up one address at a time, each once.
    first = max(i for i, t in enumerate(targets) if t == "10.77.0.1")
    assert all(t == "10.77.0.1" for t in targets[:first]), targets
    sweep = targets[first:]
    assert len(sweep) >= 20, sweep
    assert sweep == [f"10.77.0.{n}" for n in range(1, len(sweep) + 1)], sweep
    assert a.proc.poll() is None


def test_scan_and_request_are_refused_while_the_interface_is_down(netns, start_agent):
    # No router and no carrier (the far end of the veth stays down): the
    # interface is not up, and no frame, not even the agent's own peer
    # announcement, is seen that would raise it.
    netns.exec("ip", "link", "add", "lan0", "type", "veth", "peer", "name", "far0")
    netns.exec("ip", "addr", "add", "10.77.0.10/24", "dev", "lan0")
    netns.exec("ip", "link", "set", "lan0", "up")
    a = start_agent()
    assert a.console("iface")[0] == "ndis_0 - lan0 (up, down)"
    assert a.console("scanarp") == ["Error -8 starting scan."]
    assert a.console("sendarp 10.77.0.1") == ["Error sending ARP request"]
    assert a.console("dumparp") == ["No entries in table yet"]
