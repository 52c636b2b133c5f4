#!/usr/bin/python3
"""Writes every frame of the given captures as one seed file each."""
import hashlib
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seen = set()
for path in sys.argv[2:]:
    with open(path, "rb") as f:
        head = f.read(24)
        endian = "<" if head[:4] in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
        while True:
            rec = f.read(16)
            if len(rec) < 16:
                break
            _, _, incl, _ = struct.unpack(endian + "IIII", rec)
            frame = f.read(incl)
            h = hashlib.sha1(frame).hexdigest()
            if h not in seen:
                seen.add(h)
                with open(os.path.join(out, h), "wb") as s:
                    s.write(frame)
print(len(seen), "seeds")
