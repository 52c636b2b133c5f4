#!/usr/bin/python3
"""Writes the small crafted captures of tests/corpus/, one per alert or
naming exchange, each with its own time line. Run when a capture is to
change (with --crash NAME FILE, it keeps a fuzz crash input instead); the expected outputs are then made again with scripts/corpus.py
--update and the diff read before it is committed.

Every capture is on the LAN 10.77.0.0/24; the agent is 10.77.0.10 there
(TESTLIST gives -a 10.77.0.10/24), its router 10.77.0.1."""

import sys
from pathlib import Path

from scapy.all import (ARP, BOOTP, DHCP, ICMP, IP, LLC, SNAP, TCP, UDP, Dot3, Ether, IPv6, NBNSHeader,
                       NBNSQueryRequest, NBNSQueryResponse, Raw, wrpcap)

OUT = Path(__file__).resolve().parents[1] / "tests" / "corpus"
START = 1767603600.0  # 2026-01-05 09:00:00 UTC
PREFIX = "10.77.0"
BCAST = "ff:ff:ff:ff:ff:ff"


def mac(n):
    return f"02:42:00:00:00:{n:02x}"


def ip(n):
    return f"{PREFIX}.{n}"


def write(name, timed):
    """timed: (seconds from START, frame) pairs."""
    frames = []
    for t, f in timed:
        f.time = START + t
        frames.append(f)
    wrpcap(str(OUT / f"{name}.pcap"), frames)


def ping(t, a, amac, b, bmac, seq=1):
    return [(t, Ether(src=amac, dst=bmac) / IP(src=a, dst=b) / ICMP(type=8, id=7, seq=seq) / Raw(b"x" * 32)),
            (t + 0.001, Ether(src=bmac, dst=amac) / IP(src=b, dst=a) / ICMP(type=0, id=7, seq=seq) / Raw(b"x" * 32))]


def ping_sweep():
    # A computer of another network on the same wire pings two of the LAN's.
    remote, rmac = "10.99.0.5", mac(0x05)
    return ping(0, remote, rmac, ip(20), mac(0x20)) + ping(1.0, remote, rmac, ip(21), mac(0x21))


def half_open_flood():
    # Known from its first ping on; 200 SYNs to an address nobody answers for,
    # a minute later; then the LAN goes on long enough for them to age out.
    frames = ping(0, ip(30), mac(0x30), ip(1), mac(0x01))
    for i in range(200):
        frames.append((35 + i * 0.002, Ether(src=mac(0x30), dst=mac(0x99)) / IP(src=ip(30), dst=ip(99)) /
                       TCP(sport=20000 + i, dport=80, flags="S", seq=1000 + i)))
    for t in (60, 90, 120):
        frames.append((t, Ether(src=mac(0x01), dst=BCAST) / ARP(op=1, hwsrc=mac(0x01), psrc=ip(1), pdst=ip(30))))
    return frames


def forged_reset():
    lmac, rmac = mac(0x41), mac(0x01)
    local, remote = ip(41), "93.184.216.34"

    def out(t, flags, seq, ack, data=b""):
        return (t, Ether(src=lmac, dst=rmac) / IP(src=local, dst=remote) /
                TCP(sport=40000, dport=80, flags=flags, seq=seq, ack=ack) / Raw(data))

    def back(t, flags, seq, ack):
        return (t, Ether(src=rmac, dst=lmac) / IP(src=remote, dst=local, ttl=50) /
                TCP(sport=80, dport=40000, flags=flags, seq=seq, ack=ack))

    # The far end takes 400 ms to answer; a reset a moment after the request
    # left is no answer from there.
    return [out(0, "S", 1000, 0), back(0.4, "SA", 5000, 1001), out(0.401, "A", 1001, 5001),
            back(0.8, "A", 5001, 1001), out(0.9, "PA", 1001, 5001, b"GET / HTTP/1.0\r\n\r\n"),
            back(0.901, "R", 5001, 1019)]


def two_claim_one_address():
    return [(i * 0.5, Ether(src=mac(n), dst=BCAST) / IP(src=ip(50), dst=ip(255)) /
             UDP(sport=5000, dport=5000) / Raw(b"hi")) for i, n in enumerate((0x50, 0x50, 0x51))]


def bcast_udp(t, n):
    return (t, Ether(src=mac(n), dst=BCAST) / IP(src=ip(n), dst=ip(255)) / UDP(sport=9, dport=9) / Raw(b"hello"))


def new_computer():
    # A computer new within the first five minutes is not reported (every
    # computer is new then); one that appears after them is.
    return [bcast_udp(0, 0x40), bcast_udp(10, 0x41), bcast_udp(200, 0x40), bcast_udp(305, 0x70)]


def dhcp(t, src, dst, smac, dmac, op, xid, chaddr, options, yiaddr="0.0.0.0"):
    sport, dport = (68, 67) if op == 1 else (67, 68)
    return (t, Ether(src=smac, dst=dmac) / IP(src=src, dst=dst) / UDP(sport=sport, dport=dport) /
            BOOTP(op=op, xid=xid, chaddr=bytes.fromhex(chaddr.replace(":", "")) + b"\0" * 10, yiaddr=yiaddr) /
            DHCP(options=options + ["end"]))


def dhcp_naming():
    # One client asks for a lease as "alpha", then renames itself "beta".
    c, cm, s, sm = "0.0.0.0", mac(0x66), ip(1), mac(0x01)
    given = ip(100)
    server = [("server_id", s), ("lease_time", 3600), ("subnet_mask", "255.255.255.0"), ("router", s)]
    frames = []
    t = 0
    for xid, name in ((0x1111, "alpha"), (0x2222, "beta")):
        frames += [
            dhcp(t, c, "255.255.255.255", cm, BCAST, 1, xid, cm, [("message-type", "discover"), ("hostname", name)]),
            dhcp(t + 0.01, s, given, sm, cm, 2, xid, cm, [("message-type", "offer")] + server, yiaddr=given),
            dhcp(t + 0.02, c, "255.255.255.255", cm, BCAST, 1, xid, cm,
                 [("message-type", "request"), ("requested_addr", given), ("server_id", s), ("hostname", name)]),
            dhcp(t + 0.03, s, given, sm, cm, 2, xid, cm, [("message-type", "ack")] + server, yiaddr=given),
        ]
        t += 5
    return frames


def netbios_answer():
    q = (Ether(src=mac(0x21), dst=BCAST) / IP(src=ip(21), dst=ip(255)) / UDP(sport=137, dport=137) /
         NBNSHeader(NAME_TRN_ID=0x42, RESPONSE=0, OPCODE=0, NM_FLAGS=0x11, QDCOUNT=1) / NBNSQueryRequest(QUESTION_NAME="FILESRV"))
    a = (Ether(src=mac(0x20), dst=mac(0x21)) / IP(src=ip(20), dst=ip(21)) / UDP(sport=137, dport=137) /
         NBNSHeader(NAME_TRN_ID=0x42, RESPONSE=1, OPCODE=0, NM_FLAGS=0x50, QDCOUNT=0, ANCOUNT=1) /
         NBNSQueryResponse(RR_NAME="FILESRV"))
    a[NBNSQueryResponse].ADDR_ENTRY[0].NB_ADDRESS = ip(20)
    return [(0, q), (0.01, a)]


def frame_kinds():
    # One of each way a frame can come, the odd and the malformed among them.
    src = mac(0x60)
    udp = IP(src=ip(60), dst=ip(10)) / UDP(sport=4000, dport=4001) / Raw(b"x" * 20)
    arp = ARP(op=1, hwsrc=src, psrc=ip(60), pdst=ip(10))
    frag = IP(src=ip(61), dst=ip(62), id=99) / UDP(sport=4000, dport=4002) / Raw(b"y" * 64)
    first, rest = bytes(frag)[:20 + 32], bytes(frag)[20 + 32:]
    first_frag = IP(first)
    first_frag.flags, first_frag.len, first_frag.chksum = "MF", None, None
    second = IP(src=ip(61), dst=ip(62), id=99, proto=17, frag=4) / Raw(rest)
    # A later fragment whose payload would read as a TCP header: no connection may come of it.
    tcp_like = IP(src=ip(63), dst=ip(64), id=7, proto=6, frag=100) / Raw(bytes(TCP(sport=1, dport=2, flags="S")))
    bad_arps = [
        ARP(hwtype=6, hwsrc=src, psrc=ip(65), pdst=ip(10)),   # not Ethernet
        ARP(ptype=0x86DD, hwsrc=src, psrc=ip(65), pdst=ip(10)),  # not IPv4
        ARP(hwlen=8, hwsrc=src, psrc=ip(65), pdst=ip(10)),    # hardware length 8
        ARP(plen=16, hwsrc=src, psrc=ip(65), pdst=ip(10)),    # protocol length 16
    ]
    frames = [
        Ether(src=src, dst=BCAST) / udp,
        Ether(src=src, dst=BCAST) / arp,
        Dot3(src=src, dst="01:80:c2:00:00:00") / LLC(dsap=0x42, ssap=0x42, ctrl=3) / Raw(b"\0" * 35),
        Dot3(src=src, dst="01:80:c2:00:00:00", len=100) / LLC(dsap=0x42, ssap=0x42, ctrl=3) / Raw(b"\0" * 35),
        Dot3(src=src, dst=BCAST) / LLC() / SNAP(code=0x0800) / udp,
        Dot3(src=mac(0x67), dst=BCAST) / LLC() / SNAP(code=0x0806) /
        ARP(op=1, hwsrc=mac(0x67), psrc=ip(67), pdst=ip(10)),
        Dot3(src=src, dst=BCAST) / LLC() / SNAP(code=0x86DD) / IPv6(),
        Ether(src=src, dst=BCAST, type=0xFFFF) / udp,
        Ether(src=src, dst=BCAST, type=0xFFFF) / Raw(b"\xff\xff" + b"\0" * 40),
        Ether(src=src, dst=BCAST, type=0x88B5) / Raw(b"\0" * 46),
        Ether(src=mac(0x62), dst=BCAST) / IP(src=ip(62), dst=ip(255)) / UDP(sport=1025, dport=1026) / Raw(b"message"),
        Ether(src=mac(0x61), dst=mac(0x62)) / first_frag,
        Ether(src=mac(0x61), dst=mac(0x62)) / second,
        Ether(src=mac(0x63), dst=mac(0x64)) / tcp_like,
    ] + [Ether(src=src, dst=BCAST) / a for a in bad_arps]
    return [(i * 0.1, f) for i, f in enumerate(frames)]


CAPTURES = {
    "ping_sweep": ping_sweep,
    "half_open_flood": half_open_flood,
    "forged_reset": forged_reset,
    "two_claim_one_address": two_claim_one_address,
    "new_computer": new_computer,
    "dhcp_naming": dhcp_naming,
    "netbios_answer": netbios_answer,
    "frame_kinds": frame_kinds,
}

def keep_crash(name, path):
    """A fuzz input (one frame, as rx_fuzz takes it) kept in the corpus as
    NAME.pcap with its line in TESTLIST; its expected output is then made
    with scripts/corpus.py --update NAME once the fault is mended."""
    frame = Ether(Path(path).read_bytes())
    write(name, [(0, frame)])
    with open(OUT / "TESTLIST", "a") as t:
        t.write(f"{name:<22} tests/corpus/{name}.pcap -a 192.168.1.5/24\n")
    print(f"tests/corpus/{name}.pcap, and its line in tests/corpus/TESTLIST")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--crash"]:
        if len(sys.argv) != 4:
            sys.exit("usage: scripts/corpus_captures.py --crash NAME CRASH_FILE")
        keep_crash(sys.argv[2], sys.argv[3])
        sys.exit(0)
    names = sys.argv[1:] or list(CAPTURES)
    for n in names:
        write(n, CAPTURES[n]())
        print(f"tests/corpus/{n}.pcap")
