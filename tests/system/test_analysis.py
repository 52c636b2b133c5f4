"""Traffic analysis on a LAN of namespaces: the frame counters, connection
states, and the alerts that real tools and crafted frames raise.

One agent watches the LAN for the whole module. The rules that take time
(a SYN flood counts only against a host known for a minute, a new computer
only after the first five minutes) are checked on the capture's clock by
the regression corpus (tests/corpus: half_open_flood, new_computer); here
the real tools' side of them is checked without waiting."""

import re
import signal
import subprocess
import time

import pytest
from scapy.all import ARP, IP, LLC, SNAP, TCP, UDP, Dot3, Ether, ICMP, IPv6, Raw  # noqa: F401

from conftest import Agent, Lan, wait_iface_up

AGENT_IP = "10.77.0.10"
PREFIX = Lan.PREFIX

# Sends hex frames given on stdin (one per line, "DELAY HEX") out of a device.
_SENDER = r'''
import socket, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((sys.argv[1], 0))
for line in sys.stdin:
    delay, frame = line.split()
    time.sleep(float(delay))
    s.send(bytes.fromhex(frame))
'''


def send(host, frames):
    """Puts frames (bytes, or (delay, bytes)) on the wire from host's veth."""
    lines = []
    for f in frames:
        delay, f = f if isinstance(f, tuple) else (0, f)
        lines.append(f"{delay} {bytes(f).hex()}\n")
    host.exec("/usr/bin/python3", "-c", _SENDER, host.dev, input="".join(lines), timeout=60)


def mac(n):
    return f"02:42:00:00:00:{n:02x}"


class Watch:
    """The agent of the module, with its LAN."""

    def __init__(self, lan, agent, host):
        self.lan, self.agent, self.host = lan, agent, host
        self.started = time.monotonic()

    @property
    def ctl(self):
        return self.agent.ctl

    def mark(self):
        with self.ctl.cond:
            return len(self.ctl.lines)

    def wait_console(self, text, start=0, timeout=15.0):
        return self.ctl.wait_for(lambda l: l.startswith("console ") and text in l, timeout, start)

    def iface(self):
        counts = {}
        for line in self.agent.console("iface"):
            for label, value in re.findall(r"\t([^\t:]+): *(\d+)", line):
                counts[label.strip()] = int(value)
        return counts


@pytest.fixture(scope="module")
def watch(tmp_path_factory):
    lan = Lan()
    agent = None
    try:
        lan.add_host("router", 1)
        host = lan.add_host("agent", 10, gateway=1, nameserver=1)
        lan.add_host("crafter", None)
        # A computer of another network on the same wire: everything local is on-link for it.
        remote = lan.add_host("remote", None)
        remote.exec("ip", "addr", "add", "10.99.0.5/24", "dev", remote.dev)
        remote.exec("ip", "route", "add", f"{PREFIX}.0/24", "dev", remote.dev)
        lan.add_host("flooder", 30, gateway=1)
        lan.add_host("server", 20, gateway=1)
        lan.add_host("client", 21, gateway=1)
        agent = Agent(host.ns, tmp_path_factory.mktemp("analysis"), port=8088)
        wait_iface_up(agent)
        yield Watch(lan, agent, host)
    finally:
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()


def test_each_kind_of_frame_lands_in_its_counter(watch):
    c = watch.lan.hosts["crafter"]
    src = mac(0x60)
    ip = IP(src=f"{PREFIX}.60", dst=AGENT_IP) / UDP(sport=4000, dport=4001) / Raw(b"x" * 20)
    arp = ARP(op=1, hwsrc=src, psrc=f"{PREFIX}.60", pdst=AGENT_IP)
    frames = [
        Ether(src=src, dst="ff:ff:ff:ff:ff:ff") / ip,                                  # Ethernet II IPv4
        Ether(src=src, dst="ff:ff:ff:ff:ff:ff") / arp,                                 # Ethernet II ARP
        Dot3(src=src, dst="01:80:c2:00:00:00") / LLC(dsap=0x42, ssap=0x42, ctrl=3) / Raw(b"\0" * 35),
        Dot3(src=src, dst="ff:ff:ff:ff:ff:ff") / LLC() / SNAP(code=0x0800) / ip,         # SNAP IPv4
        Dot3(src=src, dst="ff:ff:ff:ff:ff:ff") / LLC() / SNAP(code=0x0806) / arp,        # SNAP ARP
        Dot3(src=src, dst="ff:ff:ff:ff:ff:ff") / LLC() / SNAP(code=0x86DD) / IPv6(),     # SNAP IPv6
        Ether(src=src, dst="ff:ff:ff:ff:ff:ff", type=0xFFFF) / ip,                     # raw, IPv4 inside
        Ether(src=src, dst="ff:ff:ff:ff:ff:ff", type=0xFFFF) / Raw(b"\xff\xff" + b"\0" * 40),
        Ether(src=src, dst="ff:ff:ff:ff:ff:ff", type=0x88B5) / Raw(b"\0" * 46),        # unknown type
    ]
    before = watch.iface()
    start = watch.mark()
    send(c, frames)
    watch.wait_console("Not SNAP, type==0x42", start)
    deadline = time.monotonic() + 10
    while True:
        after = watch.iface()
        delta = {k: after[k] - before.get(k, 0) for k in after}
        if delta["Total received pkts"] >= 9 or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    assert delta["IP pkts"] >= 2  # II and SNAP; the raw one counts only as FFFF
    assert delta["ARP pkts"] >= 2
    assert delta["802.3 pkts"] == 4
    assert delta["FFFF type pkts"] == 2
    assert delta["unknown MAC type"] == 1
    assert delta["802.3 pkts w/unknown MAC type"] == 1
    nodes = "\n".join(watch.agent.console("nodes"))
    assert "Ethernet: 02:42:00:00:00:60 IP: 10.77.0.60" in nodes, nodes


def test_tcp_exchange_moves_through_the_states_and_udp_is_one_connection(watch):
    server, client = watch.lan.hosts["server"], watch.lan.hosts["client"]
    srv = server.popen(["/usr/bin/python3", "-c", r'''
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 7000)); s.listen(1); print("ready", flush=True)
c, _ = s.accept(); c.sendall(c.recv(100).upper()); sys.stdin.readline(); c.close()
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(("0.0.0.0", 7001))
d, a = u.recvfrom(100); u.sendto(d, a)
'''], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert srv.stdout.readline().strip() == "ready"
        cli = client.popen(["/usr/bin/python3", "-c", r'''
import socket, sys
s = socket.create_connection(("10.77.0.20", 7000), timeout=5)
s.sendall(b"hello"); print(s.recv(100).decode(), flush=True)
sys.stdin.readline(); s.close(); print("closed", flush=True)
'''], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert cli.stdout.readline().strip() == "HELLO"
        time.sleep(0.5)
        row = conn_row(watch, "10.77.0.21", "10.77.0.20", 7000)
        assert row and row.split()[-1] == "4", row  # established
        cli.stdin.write("\n"); cli.stdin.flush()
        assert cli.stdout.readline().strip() == "closed"
        srv.stdin.write("\n"); srv.stdin.flush()
        deadline = time.monotonic() + 10
        while True:
            row = conn_row(watch, "10.77.0.21", "10.77.0.20", 7000)
            # FIN from one side, FIN from the other: closing; the last ACK keeps it there.
            if row and row.split()[-1] == "7" or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        assert row and row.split()[-1] == "7", row
        cli.wait(5)
        client.exec("/usr/bin/python3", "-c", r'''
import socket
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(("0.0.0.0", 7002)); u.settimeout(5)
u.sendto(b"ping", ("10.77.0.20", 7001)); print(u.recvfrom(100)[0])
''', timeout=10)
        time.sleep(0.5)
        rows = [r for r in watch.agent.console("conns") if "7002" in r and "7001" in r]
        assert len(rows) == 1, rows
        m = re.search(r"(\d+) <-> (\d+)\s+(\d+)\s+(\d+)", rows[0])
        assert m and int(m.group(3)) > 0 and int(m.group(4)) > 0, rows  # bytes of both ends
    finally:
        srv.kill()
        srv.wait()


def conn_row(watch, a, b, port):
    for r in watch.agent.console("conns"):
        if a in r and b in r and f" {port} " in f" {r.replace('<->', ' ')} ":
            return r
    return None


def test_ping_sweep_from_a_remote_host_raises_scan(watch):
    remote = watch.lan.hosts["remote"]
    # The targets need not answer ARP for a stranger.
    for target in ("server", "client"):
        t = watch.lan.hosts[target]
        remote.exec("ip", "neigh", "replace", t.ip, "lladdr", t.mac, "dev", remote.dev)
    start = watch.mark()
    for target in ("20", "21"):
        remote.exec("ping", "-c", "1", "-W", "1", f"{PREFIX}.{target}", check=False)
    watch.wait_console("ALERT: IP or port scan detected from 10.99.0.5", start)


def test_forged_reset_arriving_too_early_is_reported(watch):
    c = watch.lan.hosts["crafter"]
    lmac, rmac = mac(0x41), mac(0x01)
    local, remote = f"{PREFIX}.41", "93.184.216.34"

    def out(flags, seq, ack, data=b""):
        return Ether(src=lmac, dst=rmac) / IP(src=local, dst=remote) / TCP(
            sport=40000, dport=80, flags=flags, seq=seq, ack=ack) / Raw(data)

    def back(flags, seq, ack):
        return Ether(src=rmac, dst=lmac) / IP(src=remote, dst=local, ttl=50) / TCP(
            sport=80, dport=40000, flags=flags, seq=seq, ack=ack)

    start = watch.mark()
    send(c, [
        out("S", 1000, 0), back("SA", 5000, 1001), out("A", 1001, 5001),
        # The far end takes 400 ms to answer: the measured round trip.
        (0.4, back("A", 5001, 1001)),
        # A reset acknowledging the request a moment after it left is no answer from there.
        (0.1, out("PA", 1001, 5001, b"GET / HTTP/1.0\r\n\r\n")), back("R", 5001, 1019),
    ])
    watch.wait_console("Suspicious RESET packet from remote", start)


def test_two_computers_claiming_one_address(watch):
    c = watch.lan.hosts["crafter"]
    start = watch.mark()
    frames = [Ether(src=mac(n), dst="ff:ff:ff:ff:ff:ff") / IP(src=f"{PREFIX}.50", dst=f"{PREFIX}.255") /
              UDP(sport=5000, dport=5000) / Raw(b"hi") for n in (0x50, 0x50, 0x51)]
    send(c, frames)
    watch.wait_console("Two computers both have IP address  10. 77.  0. 50", start)


def test_popup_port_is_logged(watch):
    c = watch.lan.hosts["crafter"]
    send(c, [Ether(src=mac(0x62), dst="ff:ff:ff:ff:ff:ff") / IP(src=f"{PREFIX}.62", dst=f"{PREFIX}.255") /
             UDP(sport=1025, dport=1026) / Raw(b"message")])
    log = watch.agent.dir / "tarvik.log"
    deadline = time.monotonic() + 10
    while "Microsoft popup, allegedly from IP 10.77.0.62" not in log.read_text(errors="replace"):
        assert time.monotonic() < deadline
        time.sleep(0.2)


def test_dhcp_exchange_names_the_client(watch, tmp_path):
    router = watch.lan.hosts["router"]
    dhcp_client = watch.lan.add_host("dhcpclient", None)
    conf = tmp_path / "dnsmasq.conf"
    conf.write_text(f"interface={router.dev}\nbind-interfaces\nport=0\nno-ping\n"
                    f"dhcp-range={PREFIX}.100,{PREFIX}.150,255.255.255.0,1h\n"
                    f"dhcp-option=3,{PREFIX}.1\ndhcp-leasefile={tmp_path}/leases\n")
    dnsmasq = router.popen(["dnsmasq", "--keep-in-foreground", f"--conf-file={conf}", "--pid-file="],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        start = watch.mark()
        for name in ("alpha", "beta"):
            dhcp_client.exec("udhcpc", "-i", dhcp_client.dev, "-f", "-q", "-n", "-t", "5", "-T", "1",
                             "-x", f"hostname:{name}", "-s", "/bin/true", timeout=30)
        watch.wait_console("DHCP code 12 replacing client name alpha with beta", start)
        nodes = "\n".join(watch.agent.console("nodes"))
        assert "(beta)" in nodes, nodes
    finally:
        dnsmasq.send_signal(signal.SIGTERM)
        dnsmasq.wait(5)


def test_netbios_name_answer_names_the_host(watch, tmp_path):
    server, client = watch.lan.hosts["server"], watch.lan.hosts["client"]
    (tmp_path / "lock").mkdir()
    conf = tmp_path / "smb.conf"
    conf.write_text("[global]\n netbios name = FILESRV\n workgroup = TESTGRP\n"
                    f" interfaces = {server.dev}\n bind interfaces only = yes\n"
                    f" lock directory = {tmp_path}/lock\n state directory = {tmp_path}/lock\n"
                    f" cache directory = {tmp_path}/lock\n private dir = {tmp_path}/lock\n"
                    f" pid directory = {tmp_path}/lock\n log file = {tmp_path}/log.%m\n"
                    " disable netbios = no\n")
    nmbd = server.popen(["nmbd", "-F", "--no-process-group", "--debug-stdout", "-s", str(conf)],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        start = watch.mark()
        deadline = time.monotonic() + 30
        while True:
            r = client.exec("nmblookup", "-B", f"{PREFIX}.255", "FILESRV", check=False, timeout=20)
            if "10.77.0.20 FILESRV" in r.stdout or time.monotonic() > deadline:
                break
            time.sleep(1)
        assert "10.77.0.20 FILESRV" in r.stdout, r.stdout + r.stderr
        watch.wait_console("as FILESRV", start)
        nodes = "\n".join(watch.agent.console("nodes"))
        assert "IP: 10.77.0.20 via" in nodes and "(FILESRV)" in nodes, nodes
    finally:
        nmbd.kill()
        nmbd.wait()


def test_hping3_syns_nobody_answers_stay_half_open_connections(watch):
    # The alert comes once these age out against a host known for a minute:
    # that timing is the corpus case half_open_flood.
    flooder = watch.lan.hosts["flooder"]
    flooder.exec("ip", "neigh", "replace", f"{PREFIX}.99", "lladdr", mac(0x99), "dev", flooder.dev)
    flooder.exec("hping3", "-q", "-S", "-p", "80", "-i", "u2000", "-c", "50", f"{PREFIX}.99",
                 check=False, timeout=60)
    deadline = time.monotonic() + 10
    while True:
        rows = [r for r in watch.agent.console("conns") if "10.77.0.30" in r and "10.77.0.99" in r]
        if len(rows) >= 45 or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    # hping3 counts its source port up: one connection each, all half-open (SYN sent).
    assert len(rows) >= 45, rows
    assert all(r.split()[-1] == "2" for r in rows), rows


def test_a_new_computer_is_listed_at_once(watch):
    # Reported as new only after the agent's first five minutes: the corpus
    # case new_computer has that timing.
    send(watch.lan.hosts["crafter"], [Ether(src=mac(0x70), dst="ff:ff:ff:ff:ff:ff") /
                                      IP(src=f"{PREFIX}.70", dst=f"{PREFIX}.255") / UDP(sport=9, dport=9)])
    deadline = time.monotonic() + 10
    while "Ethernet: 02:42:00:00:00:70 IP: 10.77.0.70" not in (nodes := "\n".join(watch.agent.console("nodes"))):
        assert time.monotonic() < deadline, nodes
        time.sleep(0.2)


def test_syn_scan_neither_crashes_nor_floods_the_tables(watch):
    client = watch.lan.hosts["client"]
    client.exec("nmap", "-sS", "-n", "-Pn", "-T5", "-p", "1-2000", f"{PREFIX}.20", timeout=120)
    assert watch.agent.proc.poll() is None
    lines = watch.agent.console("iface")
    assert lines[0].startswith("ndis_0") and "(up, up)" in lines[0]
    # The scan's probes are tracked like any other segments: one record each,
    # well below the limit.
    load = " ".join(watch.agent.console("hashload conns", timeout=30))
    assert sum(int(n) for n in re.findall(r"\d+\[(\d+)\]", load)) < 10000


def test_the_agents_own_computer_answering_after_the_guard_is_no_new_computer(watch):
    wait = watch.started + 305 - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    agent_host, client = watch.host, watch.lan.hosts["client"]
    old = agent_host.mac
    # The adapter takes another address: its answers come from a MAC the
    # tables have never seen, with the agent's own IPv4 address.
    agent_host.exec("ip", "link", "set", agent_host.dev, "address", "02:42:00:00:00:aa")
    try:
        client.exec("ip", "neigh", "flush", "dev", client.dev)
        start = watch.mark()
        r = client.exec("ping", "-c", "3", "-i", "0.2", "-W", "1", AGENT_IP, check=False)
        assert " 0% packet loss" in r.stdout, r.stdout
        time.sleep(1.5)
        with watch.ctl.cond:
            lines = watch.ctl.lines[start:]
        assert not [l for l in lines if "A new computer has appeared" in l], lines
        nodes = "\n".join(watch.agent.console("nodes"))
        assert "02:42:00:00:00:aa" in nodes, nodes  # the answers were seen
    finally:
        agent_host.exec("ip", "link", "set", agent_host.dev, "address", old)
        client.exec("ip", "neigh", "flush", "dev", client.dev)


def test_connection_limit_is_reported(tmp_path):
    lan = Lan()
    agent = None
    try:
        lan.add_host("router", 1)
        host = lan.add_host("agent", 10, gateway=1)
        crafter = lan.add_host("crafter", None)
        d = tmp_path / "limit"
        d.mkdir()
        (d / "orva.cfg").write_text("Max conns: 20\n")
        agent = Agent(host.ns, d, port=8089)
        wait_iface_up(agent)
        with agent.ctl.cond:
            start = len(agent.ctl.lines)
        send(crafter, [Ether(src=mac(0x80), dst="ff:ff:ff:ff:ff:ff") /
                       IP(src=f"{PREFIX}.80", dst=f"{PREFIX}.81") / UDP(sport=20000 + i, dport=53)
                       for i in range(30)])
        agent.ctl.wait_for(lambda l: l.startswith("console ALERT: Too many connections, exceeding system limit (Max conns 20)"), 15, start)
        rows = [r for r in agent.console("conns") if "10.77.0.80" in r]
        assert len(rows) <= 20, rows
    finally:
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()
