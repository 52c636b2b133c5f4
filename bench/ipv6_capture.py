#!/usr/bin/python3
"""Writes an IPv6 capture of a small dual-stack LAN for the decoder benchmark
and the fuzz seeds: neighbour and router discovery, DNS AAAA lookups, TCP
fetches, echo, and datagrams with extension-header chains.
Run: bench/ipv6_capture.py OUT.pcap [CONNECTIONS]"""
import sys

from scapy.all import (DNS, DNSQR, DNSRR, Ether, ICMPv6EchoReply, ICMPv6EchoRequest, ICMPv6ND_NA, ICMPv6ND_NS,
                       ICMPv6ND_RA, ICMPv6ND_RS, ICMPv6NDOptPrefixInfo, ICMPv6NDOptSrcLLAddr, IPv6,
                       IPv6ExtHdrDestOpt, IPv6ExtHdrFragment, IPv6ExtHdrHopByHop, IPv6ExtHdrRouting, Raw, TCP, UDP,
                       wrpcap)

out = sys.argv[1]
conns = int(sys.argv[2]) if len(sys.argv) > 2 else 200
ROUTER = "02:00:00:00:00:01"
ROUTER_LL = "fe80::1"
PREFIX = "2001:db8:1::"
frames = []


def host(i):
    return "02:00:00:00:%02x:%02x" % (i >> 8, i & 255), "fe80::%x" % (i + 16), PREFIX + "%x" % (i + 16)


frames.append(Ether(src=ROUTER, dst="33:33:00:00:00:01") / IPv6(src=ROUTER_LL, dst="ff02::1") /
              ICMPv6ND_RA() / ICMPv6NDOptSrcLLAddr(lladdr=ROUTER) / ICMPv6NDOptPrefixInfo(prefix=PREFIX, prefixlen=64))
for i in range(conns):
    mac, ll, ga = host(i % 20)
    server = "2001:db8:2::%x" % (i % 7 + 1)
    sport = 40000 + i
    if i < 20:
        frames.append(Ether(src=mac, dst="33:33:00:00:00:02") / IPv6(src=ll, dst="ff02::2") / ICMPv6ND_RS())
        frames.append(Ether(src=mac, dst="33:33:ff:00:00:%02x" % (i + 16)) / IPv6(src="::", dst="ff02::1:ff00:%x" % (i + 16)) /
                      ICMPv6ND_NS(tgt=ga))
        frames.append(Ether(src=mac, dst=ROUTER) / IPv6(src=ga, dst=ROUTER_LL) / ICMPv6ND_NA(tgt=ga, R=0, S=1, O=1))
    frames.append(Ether(src=mac, dst=ROUTER) / IPv6(src=ga, dst="2001:db8:1::53") / UDP(sport=sport, dport=53) /
                  DNS(id=i, rd=1, qd=DNSQR(qname="site%d.example" % (i % 7), qtype="AAAA")))
    frames.append(Ether(src=ROUTER, dst=mac) / IPv6(src="2001:db8:1::53", dst=ga) / UDP(sport=53, dport=sport) /
                  DNS(id=i, qr=1, rd=1, ra=1, qd=DNSQR(qname="site%d.example" % (i % 7), qtype="AAAA"),
                      an=DNSRR(rrname="site%d.example" % (i % 7), type="AAAA", rdata=server, ttl=300)))
    c2s = Ether(src=mac, dst=ROUTER) / IPv6(src=ga, dst=server)
    s2c = Ether(src=ROUTER, dst=mac) / IPv6(src=server, dst=ga)
    seq, ack = 1000 * i, 5000 * i
    frames.append(c2s / TCP(sport=sport, dport=80, flags="S", seq=seq))
    frames.append(s2c / TCP(sport=80, dport=sport, flags="SA", seq=ack, ack=seq + 1))
    frames.append(c2s / TCP(sport=sport, dport=80, flags="A", seq=seq + 1, ack=ack + 1))
    req = b"GET /page%d HTTP/1.1\r\nHost: site%d.example\r\n\r\n" % (i, i % 7)
    frames.append(c2s / TCP(sport=sport, dport=80, flags="PA", seq=seq + 1, ack=ack + 1) / Raw(req))
    body = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20\r\n\r\n<html>hello</html>\r\n"
    frames.append(s2c / TCP(sport=80, dport=sport, flags="PA", seq=ack + 1, ack=seq + 1 + len(req)) / Raw(body))
    frames.append(c2s / TCP(sport=sport, dport=80, flags="FA", seq=seq + 1 + len(req), ack=ack + 1 + len(body)))
    frames.append(c2s / ICMPv6EchoRequest(id=i, seq=1, data=b"x" * 56))
    frames.append(s2c / ICMPv6EchoReply(id=i, seq=1, data=b"x" * 56))
    # Extension-header chains as hosts send them: MLD's hop-by-hop, options,
    # a routing header and the two fragments of a large datagram.
    frames.append(c2s / IPv6ExtHdrHopByHop() / IPv6ExtHdrDestOpt() / UDP(sport=sport, dport=5000) / Raw(b"a" * 32))
    frames.append(c2s / IPv6ExtHdrRouting(addresses=[server]) / TCP(sport=sport, dport=22, flags="S"))
    frames.append(c2s / IPv6ExtHdrFragment(offset=0, m=1, id=i) / UDP(sport=sport, dport=5001, len=1608) /
                  Raw(b"b" * 1000))
    frames.append(c2s / IPv6ExtHdrFragment(offset=126, m=0, id=i) / Raw(b"b" * 600))
wrpcap(out, frames)
print(len(frames), "frames")
