#!/usr/bin/python3
"""Writes an mDNS capture for the decoder benchmark: computers of the bench's
office LAN (10.64.92.0/22) answering service queries as responders do (PTR,
SRV, TXT in the answers, the target's A record in the additional section),
and plain A announcements. NET puts the computers on another /24 (the fuzz
targets' 192.168.1).
Run: bench/mdns_capture.py OUT.pcap [ANSWERS] [NET]"""
import sys

from scapy.all import DNS, DNSRR, DNSRRSRV, IP, UDP, Ether, wrpcap

out = sys.argv[1]
answers = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
net = sys.argv[3] if len(sys.argv) > 3 else "10.64.93"
SERVICES = ["_airplay._tcp", "_ipp._tcp", "_ssh._tcp", "_sleep-proxy._udp"]
frames = []
for i in range(answers):
    n = i % 40
    mac, ip, host = "08:00:27:00:00:%02x" % n, "%s.%d" % (net, n + 10), "box%d.local" % n
    head = Ether(src=mac, dst="01:00:5e:00:00:fb") / IP(src=ip, dst="224.0.0.251", ttl=255) / UDP(sport=5353, dport=5353)
    if i % 4 == 3:
        frames.append(head / DNS(id=0, qr=1, aa=1, an=DNSRR(rrname=host, type="A", rdata=ip, ttl=120)))
        continue
    svc = SERVICES[i % len(SERVICES)] + ".local"
    inst = "Room %d TV.%s" % (n, svc)
    frames.append(head / DNS(id=0, qr=1, aa=1,
                             an=DNSRR(rrname=svc, type="PTR", rdata=inst, ttl=4500) /
                             DNSRRSRV(rrname=inst, target=host, port=7000, ttl=120) /
                             DNSRR(rrname=inst, type="TXT", rdata="model=x", ttl=4500),
                             ar=DNSRR(rrname=host, type="A", rdata=ip, ttl=120)))
wrpcap(out, frames)
