#!/usr/bin/python3
"""Writes every frame of the given captures as one seed file each; with
--dns, the DNS message of every IPv4 UDP frame from or to port 53 instead."""
import hashlib
import os
import struct
import sys

args = sys.argv[1:]
dns = args[:1] == ["--dns"]
if dns:
    args = args[1:]
out = args[0]
os.makedirs(out, exist_ok=True)
seen = set()


def dns_message(frame):
    """The UDP payload of an Ethernet II IPv4 frame from or to port 53, cut
    to the UDP length; None for any other frame."""
    if len(frame) < 34 or frame[12:14] != b"\x08\x00" or frame[23] != 17:
        return None
    ihl = (frame[14] & 15) * 4
    udp = frame[14 + ihl:]
    if len(udp) < 8:
        return None
    sport, dport, ulen = struct.unpack(">HHH", udp[:6])
    if 53 not in (sport, dport):
        return None
    return udp[8:max(8, ulen)]


for path in args[1:]:
    with open(path, "rb") as f:
        head = f.read(24)
        endian = "<" if head[:4] in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
        while True:
            rec = f.read(16)
            if len(rec) < 16:
                break
            _, _, incl, _ = struct.unpack(endian + "IIII", rec)
            frame = f.read(incl)
            if dns:
                frame = dns_message(frame)
                if frame is None:
                    continue
            h = hashlib.sha1(frame).hexdigest()
            if h not in seen:
                seen.add(h)
                with open(os.path.join(out, h), "wb") as s:
                    s.write(frame)
print(len(seen), "seeds")
