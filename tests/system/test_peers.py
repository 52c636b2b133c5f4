"""Agents on one LAN of namespaces find each other: the start announcement
as a third computer captures it, the answers, the link on the network map,
the console's peer commands, a wrong key, malformed and forged
announcements, and the OFFLINE announcement at the end."""

import hashlib
import signal
import struct
import time

import pytest

from conftest import Agent, Capture, Lan, wait_for_file

KEY = b"Tv8kP2qMx4"  # the default shared key
PASSWORD = "peer-pages-28"
PORT_A, PORT_B, PORT_C = 8281, 8282, 8283


def digest(msg, key=KEY):
    return hashlib.md5(msg[:12] + bytes(16) + msg[28:48] + key).digest()


def announcements(packets, src_ip):
    """The peer-port payloads that src_ip sent, with their destination."""
    from scapy.all import IP, UDP
    out = []
    for p in packets:
        if IP in p and UDP in p and p[IP].src == src_ip and p[UDP].dport == 628:
            out.append((p[IP].dst, bytes(p[UDP].payload)))
    return out


# Sent from the watcher: a 47-byte datagram, a mode of 200, then 10,000
# forged announcements with distinct instances and the right key, half from
# the watcher, half from 100 made-up addresses.
FLOOD = r'''
import sys, struct, hashlib
from scapy.all import Ether, IP, UDP, Raw, conf
key = b"Tv8kP2qMx4"
def msg(inst, mode, addr):
    body = struct.pack("!III16s8s4sHHI", 0x02000006, inst, 1, bytes(16), bytes(8), bytes(addr), 8089, 0, mode)
    return body[:12] + hashlib.md5(body + key).digest() + body[28:]
dst_mac, src_mac = sys.argv[1], sys.argv[2]
frames = [Ether(src=src_mac, dst=dst_mac) / IP(src="10.77.0.30", dst="10.77.0.10") / UDP(sport=628, dport=628) /
          Raw(msg(0x62000000, 5, [10, 77, 0, 30])[:47]),
          Ether(src=src_mac, dst=dst_mac) / IP(src="10.77.0.30", dst="10.77.0.10") / UDP(sport=628, dport=628) /
          Raw(msg(0x62000001, 200, [10, 77, 0, 30]))]
for i in range(10000):
    src = "10.77.0.30" if i % 2 else f"10.77.0.{100 + i % 100}"
    frames.append(Ether(src=src_mac, dst=dst_mac) / IP(src=src, dst="10.77.0.10") / UDP(sport=628, dport=628) /
                  Raw(msg(0x63000000 + i, 5, [int(x) for x in src.split(".")])))
s = conf.L2socket(iface="lan0")
for f in frames:
    s.send(f)
'''


def log_of(agent):
    return agent.dir / "tarvik.log"


def fetch(host, port, path):
    r = host.exec("curl", "-s", "--max-time", "10", "-u", f"admin:{PASSWORD}",
                  f"http://127.0.0.1:{port}/{path}", check=False, timeout=20)
    return r.stdout if r.returncode == 0 else None


@pytest.fixture
def peerlan(tmp_path):
    lan = Lan()
    agents = []
    try:
        hosts = {n: lan.add_host(n, i) for n, i in (("a", 10), ("b", 11), ("c", 12), ("watch", 30))}

        def start(name, port, cfg=None):
            d = tmp_path / name
            d.mkdir()
            if cfg:
                (d / "orva.cfg").write_text(cfg)
            a = Agent(hosts[name].ns, d, port=port, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
            agents.append(a)
            return a

        yield lan, hosts, start, tmp_path
    finally:
        for a in agents:
            a.stop(signal.SIGKILL)
        lan.remove()


def test_two_agents_announce_find_each_other_and_say_offline_at_the_end(peerlan):
    lan, hosts, start, tmp = peerlan
    cap = Capture(hosts["watch"], tmp / "peers.pcap", "lan0", "udp port 628")
    a = start("a", PORT_A)
    wait_for_file(log_of(a), lambda t: "Mode set to HOSTONLY" in t, timeout=20)
    b = start("b", PORT_B)
    for agent, other in ((a, "10.77.0.11"), (b, "10.77.0.10")):
        wait_for_file(log_of(agent), lambda t: f"Tarvik detected: IP:{other}." in t, timeout=20)
    # The map of each links the other's box to its GUI.
    deadline = time.monotonic() + 15
    while True:
        page = fetch(hosts["a"], PORT_A, "netmap.htm") or ""
        if "http://10.77.0.11:8282" in page or time.monotonic() > deadline:
            break
        b.console("hello:")  # should the first one have come before a knew b's address
        time.sleep(0.5)
    assert 'title="Tarvik on this machine, click to link" ><a href="http://10.77.0.11:8282"' in page

    blist = a.console("blist")
    state = a.console("tarvik")
    assert state[0].startswith("Network Event flags: 0x") and state[0].endswith("Mode: HOSTONLY"), state
    assert any(l.startswith("Router: ") and "DNS[0]: " in l for l in state), state
    assert a.console("hello:") == ["Sent Tarvik HELLO message"]

    assert b.stop(signal.SIGTERM) == 0
    text = wait_for_file(log_of(b), lambda t: "Mode set to OFFLINE" in t)
    assert "Orvagent shutting down..." in text
    packets = cap.packets()

    sent_a = announcements(packets, "10.77.0.10")
    sent_b = announcements(packets, "10.77.0.11")
    start_a = [m for d, m in sent_a if d == "255.255.255.255"][0]
    assert len(start_a) == 48
    version, instance, proto = struct.unpack("!III", start_a[:12])
    assert (version, proto) == (0x02000006, 1)
    assert start_a[12:28] == digest(start_a)
    assert start_a[28:36] == bytes(8) and start_a[36:40] == bytes([10, 77, 0, 10])
    assert struct.unpack("!HHI", start_a[40:48]) == (PORT_A, 0, 3)  # HOSTONLY
    assert abs(instance - time.time()) < 120  # the second it started
    # Each answered the other's first announcement with one unicast.
    assert len([m for d, m in sent_a if d == "10.77.0.11"]) == 1, sent_a
    answers_b = [m for d, m in sent_b if d == "10.77.0.10"]
    assert len(answers_b) == 1 and len(answers_b[0]) == 48, sent_b
    # The last word of b: OFFLINE, broadcast.
    last_d, last_m = sent_b[-1]
    assert last_d == "255.255.255.255" and struct.unpack("!I", last_m[44:48])[0] == 0
    assert last_m[12:28] == digest(last_m)

    b_instance = struct.unpack("!I", sent_b[0][1][4:8])[0]
    mac_b = hosts["b"].mac.replace(":", "")
    assert blist == [f"MAC:{mac_b[:6]}-{mac_b[6:]}....Inst: 0x{b_instance:x}....Ver: 2.0.0.6."], blist


def test_wrong_key_malformed_and_forged_announcements(peerlan):
    lan, hosts, start, tmp = peerlan
    a = start("a", PORT_A)
    wait_for_file(log_of(a), lambda t: "Mode set to HOSTONLY" in t, timeout=20)
    c = start("c", PORT_C, cfg="Peer key: otherkey00\n")
    mac_c = hosts["c"].mac.replace(":", "").upper()
    wait_for_file(log_of(a), lambda t: f"Bad digest in Tarvik message from {mac_c[:6]}-{mac_c[6:]}" in t,
                  timeout=20)
    assert a.console("blist") == ["no Tarviks in list."]
    c.stop(signal.SIGKILL)

    watch = hosts["watch"]
    cap = Capture(watch, tmp / "answers.pcap", "lan0", "udp port 628 or arp")
    flood = watch.exec("/usr/bin/python3", "-c", FLOOD, hosts["a"].mac, watch.mac, timeout=180)
    assert flood.returncode == 0, flood.stderr
    time.sleep(2)
    packets = cap.packets()
    peers = a.console("blist")
    assert 1 <= len(peers) <= 64, len(peers)
    # Answers to the watcher: at most one per gap of five seconds; to the
    # made-up addresses (which only get as far as an ARP request): a handful.
    to_watch = [m for d, m in announcements(packets, "10.77.0.10") if d == "10.77.0.30"]
    assert 1 <= len(to_watch) <= 5, len(to_watch)
    from scapy.all import ARP
    asked = {p[ARP].pdst for p in packets if ARP in p and p[ARP].op == 1 and p[ARP].psrc == "10.77.0.10"
             and 100 <= int(p[ARP].pdst.rsplit(".", 1)[1]) < 200}
    assert 1 <= len(asked) <= 20, asked
    text = log_of(a).read_text()
    assert text.count("Tarvik detected") <= 10
    assert "Mode set to STANDBY" not in text  # HOSTONLY never falls back
    assert fetch(hosts["a"], PORT_A, "index.htm") is not None  # still answering


def test_two_agents_on_one_computer_tell_themselves_apart(netns, start_agent, tmp_path):
    """Same adapter, same MAC, started together: each takes the other's
    announcements for another agent's, and its own for its own."""
    netns.exec("ip", "link", "add", "d0", "type", "veth", "peer", "name", "d1")
    netns.exec("ip", "addr", "add", "10.88.0.1/24", "dev", "d0")
    for dev in ("d0", "d1"):
        netns.exec("ip", "link", "set", dev, "up")
    one = start_agent(port=8291)
    two = start_agent(port=8292)
    for agent in (one, two):
        wait_for_file(log_of(agent), lambda t: "Mode set to HOSTONLY" in t, timeout=20)
    # Answers between them go by loopback, which is not captured: a broadcast
    # of each, once both listen, is what the other hears.
    for agent in (one, two):
        assert agent.console("hello:") == ["Sent Tarvik HELLO message"]
    for agent in (one, two):
        wait_for_file(log_of(agent), lambda t: "Tarvik detected: IP:10.88.0.1." in t, timeout=20)
    for agent in (one, two):
        assert len(agent.console("blist")) == 1
