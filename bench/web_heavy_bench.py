#!/usr/bin/python3
"""The web server under load with a full LAN beside nginx, in one run: the
agent watches a LAN of namespaces on which 240 computers announce themselves
and open 4,800 connections (crafted frames), then wrk fetches the small pages
and the heavy ones (the map of 240 computers, the connection list) from the
agent, and the same bytes as static files from nginx with one worker. Last,
the start page's latency while 50 connections fetch the heavy pages. Run as
root from the repository; needs wrk, nginx (nginx-light) and curl.

    bench/web_heavy_bench.py [BUILD_DIR]      DURATION=5 PAGES=netmap.htm,... CONNS=1,10,50,200
"""

import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))
os.environ.setdefault("TARVIK_BUILD", str(Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else REPO / "build"))
from conftest import Agent, Lan  # noqa: E402

PORT, NGINX_PORT = 8096, 8097
PASSWORD = "heavy-bench-1"
DURATION = int(os.environ.get("DURATION", "5"))
PAGES = os.environ.get("PAGES", "index.htm,urls.htm,netmap.htm,connlist.htm").split(",")
CONNS = [int(c) for c in os.environ.get("CONNS", "1,10,50,200").split(",")]
HOSTS, CONNS_PER_HOST = 240, 20
ROUTER_MAC = bytes([2, 0x42, 0xFF, 0, 0, 1])

SENDER = r'''
import socket, sys
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((sys.argv[1], 0))
for line in sys.stdin:
    s.send(bytes.fromhex(line.strip()))
'''


def ip(a):
    return bytes(int(x) for x in a.split("."))


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(f"!{len(data) // 2}H", data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def arp_request(mac, src, dst):
    frame = b"\xff" * 6 + mac + b"\x08\x06" + b"\x00\x01\x08\x00\x06\x04\x00\x01" + mac + ip(src) + b"\0" * 6 + ip(dst)
    return frame + b"\0" * (60 - len(frame))


def tcp_syn(mac, src, sport, dst, dport):
    tcp = struct.pack("!HHIIBBHHH", sport, dport, 1000, 0, 5 << 4, 0x02, 65535, 0, 0)
    pseudo = ip(src) + ip(dst) + struct.pack("!BBH", 0, 6, len(tcp))
    tcp = tcp[:16] + struct.pack("!H", checksum(pseudo + tcp)) + tcp[18:]
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 1, 0x4000, 64, 6, 0, ip(src), ip(dst))
    hdr = hdr[:10] + struct.pack("!H", checksum(hdr)) + hdr[12:]
    frame = ROUTER_MAC + mac + b"\x08\x00" + hdr + tcp
    return frame + b"\0" * max(0, 60 - len(frame))


def host_ip(n):
    return f"10.80.{1 + n // 200}.{1 + n % 200}"


def host_mac(n):
    return bytes([2, 0x42, 0, 0, n >> 8, n & 0xFF])


def wrk(ns, url, conns, seconds, auth):
    cmd = ["wrk", f"-t{min(2, conns)}", f"-c{conns}", f"-d{seconds}s", "--latency", url]
    if auth:
        cmd[1:1] = ["-H", auth]
    out = ns.exec(*cmd, timeout=seconds + 60).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", out)
    p99_ms = float(p99.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[p99.group(2)] if p99 else float("nan")
    t = re.search(r"Transfer/sec:\s+([\d.]+)(B|KB|MB|GB)", out)
    per_sec = float(t.group(1)) * {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3}[t.group(2)] if t else 0
    size = per_sec / rps if rps else 0
    fails = sum(int(x) for x in re.findall(r"Non-2xx or 3xx responses:\s+(\d+)", out))
    m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    if m:
        fails += sum(int(x) for x in m.groups())
    return rps, p99_ms, fails, size


def main():
    import base64
    auth = "Authorization: Basic " + base64.b64encode(f"admin:{PASSWORD}".encode()).decode()
    work = Path(tempfile.mkdtemp(prefix="web_heavy_bench."))
    lan = Lan()
    agent = nginx = None
    try:
        watcher = lan.add_host("agent", None)
        watcher.exec("ip", "addr", "add", "10.80.0.10/16", "dev", watcher.dev)
        watcher.exec("ip", "route", "add", "default", "via", "10.80.0.1", "dev", watcher.dev)
        crafter = lan.add_host("crafter", None)
        agent = Agent(watcher.ns, work / "agent", port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
        url = f"http://127.0.0.1:{PORT}/"

        def fetch(page):
            r = watcher.exec("curl", "-s", "-f", "--max-time", "20", "-H", auth, url + page, check=False, timeout=30)
            return r.stdout if r.returncode == 0 else None

        deadline = time.monotonic() + 20
        while fetch("index.htm") is None:
            assert time.monotonic() < deadline, "the agent did not answer"
            time.sleep(0.2)
        frames = [arp_request(host_mac(n), host_ip(n), "10.80.0.10") for n in range(HOSTS)]
        frames += [tcp_syn(host_mac(n), host_ip(n), 20000 + k, f"198.51.100.{1 + k}", 80)
                   for n in range(HOSTS) for k in range(CONNS_PER_HOST)]
        text = "".join(f.hex() + "\n" for f in frames)
        deadline = time.monotonic() + 60
        while True:
            crafter.exec("/usr/bin/python3", "-c", SENDER, crafter.dev, input=text, timeout=120)
            hosts = (fetch("netmap.htm") or "").count("connmap.htm?host=02-42-00-00-")
            if hosts >= HOSTS or time.monotonic() > deadline:
                break
            time.sleep(1)
        www = work / "www"
        www.mkdir()
        pages = ["index.htm", "urls.htm", "netmap.htm", "connlist.htm"]
        for p in pages:
            (www / p).write_text(fetch(p) or "")
        print(f"LAN: {hosts} computers on the map; connlist.htm {len((www / 'connlist.htm').read_text())} bytes, "
              f"netmap.htm {len((www / 'netmap.htm').read_text())} bytes")

        os.chmod(work, 0o755)
        os.chmod(www, 0o755)
        for f in www.iterdir():
            os.chmod(f, 0o644)
        conf = work / "nginx.conf"
        conf.write_text(f"""worker_processes 1;
daemon off;
pid {work}/nginx.pid;
error_log {work}/nginx-error.log;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path {work}/tmp-body;
    proxy_temp_path {work}/tmp-proxy;
    fastcgi_temp_path {work}/tmp-fcgi;
    uwsgi_temp_path {work}/tmp-uwsgi;
    scgi_temp_path {work}/tmp-scgi;
    server {{ listen 127.0.0.1:{NGINX_PORT}; root {www}; default_type text/html; }}
}}
""")
        nginx = watcher.popen(["nginx", "-c", str(conf), "-p", str(work)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        status = 0
        print(f"{'page':14} {'conns':>5} {'agent/s':>10} {'nginx/s':>10} {'ratio':>6} {'agent p99':>10} "
              f"{'nginx p99':>10} {'bytes/answer agent, nginx':>26}")
        for p in PAGES:
            # The crafted connections only ever saw a SYN: send them again so that
            # the list still holds them.
            crafter.exec("/usr/bin/python3", "-c", SENDER, crafter.dev, input=text, timeout=120)
            for c in CONNS:
                a = wrk(watcher, url + p, c, DURATION, auth)
                n = wrk(watcher, f"http://127.0.0.1:{NGINX_PORT}/{p}", c, DURATION, None)
                print(f"{p:14} {c:5} {a[0]:10.0f} {n[0]:10.0f} {a[0] / n[0] if n[0] else 0:6.2f} "
                      f"{a[1]:8.2f}ms {n[1]:8.2f}ms {a[3]:12.0f} {n[3]:12.0f}" + (f"  ({a[2]} failed)" if a[2] else ""))
                if a[2]:
                    status = 1
        # The start page while 50 connections fetch the heavy pages.
        load = [watcher.popen(["wrk", "-t1", "-c25", f"-d{DURATION + 2}s", "-H", auth, url + p],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for p in ("netmap.htm", "connlist.htm")]
        time.sleep(1)
        a = wrk(watcher, url + "index.htm", 1, DURATION, auth)
        for w in load:
            w.wait(timeout=60)
        print(f"index.htm beside 50 connections on the heavy pages: {a[0]:.0f}/s, p99 {a[1]:.2f} ms "
              "(target under 10 ms)")
        return status
    finally:
        if nginx:
            nginx.send_signal(signal.SIGTERM)
            nginx.wait()
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()
        subprocess.run(["rm", "-rf", str(work)])


if __name__ == "__main__":
    sys.exit(main())
