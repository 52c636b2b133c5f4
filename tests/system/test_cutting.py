"""Cutting connections against real programs on a LAN of namespaces. The
agent runs on the computer that makes the connections (.10); the servers are
other computers: .20 (a line server on the blocked port 23, and web pages),
.30 (a blocked address), .40 (a page with a listed "no" word)."""

import re
import subprocess
import time
from pathlib import Path

import pytest
from scapy.all import IP, TCP, Ether

from conftest import Capture, Lan, blocked_ip_record, community_file, curl, gui_fetch, lan_run, log_text, ready, run_browser_script, wait_log

PORT = 8094
PASSWORD = "cutting-10"
HERE = Path(__file__).resolve().parent
PREFIX = Lan.PREFIX
AGENT_IP, SERVER_IP, BLOCKED_IP, CONTENT_IP = (f"{PREFIX}.{n}" for n in (10, 20, 30, 40))

RECORDS = [
    "type: Port\r\nport: 23\r\nprotocol: TCP\r\ndirection: both   \r\nStatus: Blocked\r\nReason: Hacking\r\n",
    blocked_ip_record(BLOCKED_IP),
    "type: FilePath\r\npattern: /ads/*\r\nStatus: Blocked\r\nReason: Ads\r\n",
    "type: Word\r\nword: forbidden\r\nweight: no\r\nStatus: Blocked\r\nReason: Content\r\n",
]

# Accepts one connection on port 23, greets it and reports how it ended.
LINE_SERVER = r'''
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 23))
s.listen(5)
print("ready", flush=True)
s.settimeout(15)
try:
    c, _ = s.accept()
except socket.timeout:
    print("no connection", flush=True)
    sys.exit(0)
print("accepted", flush=True)
c.settimeout(15)
try:
    c.sendall(b"login: ")
    while True:
        if not c.recv(100):
            print("closed", flush=True)
            break
except ConnectionResetError:
    print("reset", flush=True)
except socket.timeout:
    print("still open", flush=True)
'''


def gui(host, path, data=None):
    return gui_fetch(host, PORT, PASSWORD, path, data)



@pytest.fixture(scope="module")
def cutlan(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("cutting")
    with lan_run() as run:
        hosts = {n: run.lan.add_host(n, int(ip.rsplit(".", 1)[1])) for n, ip in
                 (("agent", AGENT_IP), ("server", SERVER_IP), ("blocked", BLOCKED_IP), ("content", CONTENT_IP))}
        for name in ("server", "blocked", "content"):
            run.serve_pages(hosts[name])
        install = tmp / "install"
        install.mkdir()
        (install / "local.cdb").write_bytes(community_file(RECORDS))
        # Content scanning on, besides the default flags.
        (install / "orva.cfg").write_text("Config flags: 13C0h\n")
        agent = run.start_agent(hosts["agent"], install, PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
        # The agent learns every computer before the first cut.
        for name in ("server", "blocked", "content"):
            hosts[name].exec("ping", "-c", "2", "-i", "0.2", AGENT_IP)
        yield agent, hosts, tmp


def check_checksums(pkt):
    """Both checksums as a fresh computation gives them."""
    again = Ether(bytes(pkt))
    del again[IP].chksum
    del again[TCP].chksum
    again = Ether(bytes(again))
    assert pkt[IP].chksum == again[IP].chksum
    assert pkt[TCP].chksum == again[TCP].chksum


def test_blocked_port_resets_both_ends_with_exact_segments(cutlan):
    agent, hosts, tmp = cutlan
    client, server = hosts["agent"], hosts["server"]
    line = server.popen(["/usr/bin/python3", "-c", LINE_SERVER, server.ip], stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL)
    try:
        ready(line)
        cap = Capture(server, tmp / "port23.pcap", "lan0", "tcp port 23")
        # The client keeps its input open: only the cut ends it.
        c = client.popen(["curl", "-v", "-s", "-S", "--max-time", "10", f"telnet://{server.ip}:23"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        start = time.monotonic()
        _, err = c.communicate(timeout=15)
        took = time.monotonic() - start
        ended = line.communicate(timeout=20)[0].decode().splitlines()
        packets = cap.packets()
    finally:
        line.kill()
        line.wait()
    print(f"client reset after {took:.3f} s")
    assert b"Connection reset by peer" in err, (err, [(p.summary(), p.time) for p in packets])
    # Either the server's connection was reset, or it never got past the handshake.
    assert ended in (["accepted", "reset"], ["no connection"]), ended
    assert server.exec("ss", "-Htn", "state", "established", "( sport = :23 )").stdout.strip() == ""
    m = wait_log(agent, r"port 23 blocked; connection (\S+)<->(\S+), ports (\d+)<->23 was cut\.")
    assert m, log_text(agent)[-2000:]
    assert (m.group(1), m.group(2)) == (AGENT_IP, SERVER_IP)
    assert len(re.findall(r"port 23 blocked", log_text(agent))) == 1

    # The forged resets that reached the server: DF clear (the kernel's own set it).
    syn = next(p for p in packets if p[TCP].flags == "S" and p[IP].src == AGENT_IP)
    forged = [p for p in packets if p[IP].src == AGENT_IP and p[TCP].flags.R and not p[IP].flags.DF]
    assert 1 <= len(forged) <= 4, [p.summary() for p in packets]
    first = forged[0]
    assert first[Ether].src == client.mac and first[Ether].dst == server.mac
    assert (first[IP].version, first[IP].ihl, first[IP].tos, first[IP].len) == (4, 5, 0, 40)
    assert (first[IP].frag, first[IP].ttl, first[IP].proto, first[IP].dst) == (0, 64, 6, SERVER_IP)
    assert (first[TCP].sport, first[TCP].dport) == (syn[TCP].sport, 23)
    assert first[TCP].seq == syn[TCP].seq + 1
    synack = [p for p in packets if p[TCP].flags == "SA"]
    assert first[TCP].ack in ([0] + [p[TCP].seq + 1 for p in synack])
    assert (first[TCP].dataofs, int(first[TCP].flags), first[TCP].window, first[TCP].urgptr) == (5, 0x04, 0, 0)
    assert len(first[TCP].payload) == 0
    for p in forged:
        check_checksums(p)
    ids = [p[IP].id for p in forged]
    assert ids == sorted(ids) and len(set(ids)) == len(ids)


def test_blocked_address_gets_the_redirect_and_the_browser_shows_why(cutlan, tmp_path):
    agent, hosts, tmp = cutlan
    client = hosts["agent"]
    cap = Capture(client, tmp / "redirect.pcap", "lo", f"tcp and host {BLOCKED_IP}")
    r = curl(client, f"http://{BLOCKED_IP}/")
    packets = cap.packets()
    body = r.stdout.decode(errors="replace")
    assert "REAL-CONTENT-END" not in body
    m = re.search(r'location\.href="http://([\d.]+):(\d+)/blankpage\.htm\?conn=(\d+)"', body)
    assert m, (body, r.stderr)
    assert (m.group(1), int(m.group(2))) == (AGENT_IP, PORT)
    assert f'/iframebk.htm?conn={m.group(3)}"' in body
    logged = wait_log(agent, rf"IP address {re.escape(BLOCKED_IP)} blocked; connection (\S+)<->(\S+), "
                             rf"ports (\d+)<->80 \(Ads\)\.")
    assert logged and logged.group(1, 2) == (AGENT_IP, BLOCKED_IP), log_text(agent)[-2000:]

    # The redirect as the agent's own stack received it: from the server's
    # address and port, FIN+PSH+ACK, 512 bytes of page and zeros.
    page = [p for p in packets if IP in p and p[IP].src == BLOCKED_IP and len(p[TCP].payload) == 512]
    assert page, [p.summary() for p in packets]
    seg = page[0]
    assert (seg[IP].dst, seg[TCP].sport, int(seg[TCP].flags), seg[TCP].window) == (AGENT_IP, 80, 0x19, 4444)
    data = bytes(seg[TCP].payload)
    text = data.rstrip(b"\0")
    assert text.startswith(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head>") or \
        text.startswith(b"<head>")
    assert set(data[len(text):]) <= {0}
    check_checksums(Ether() / seg[IP])

    # A real browser follows the redirect to the blocked page, which says why.
    report = run_browser_script(client.ns, "blocked.js", [f"http://{BLOCKED_IP}/"], tmp_path, timeout=90)
    assert re.search(r"/blankpage\.htm\?conn=\d+$", report["url"]), report
    assert f"IP {BLOCKED_IP}" in report["text"] and "Reason: Ads" in report["text"], report
    assert report["errors"] == [], report


def test_url_pattern_cuts_only_the_matching_request_on_one_connection(cutlan):
    agent, hosts, tmp = cutlan
    client = hosts["agent"]
    r = curl(client, "-v", f"http://{SERVER_IP}/news.html", f"http://{SERVER_IP}/ads/x.html")
    out, err = r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")
    assert "NEWS-END" in out, (out, err)
    assert "ADS-CONTENT" not in out
    assert re.search(r"Re-using existing connection|Reusing existing", err), err
    m = wait_log(agent, r'URL matching "/ads/" blocked, connection between (\S+)<->(\S+), ports (\d+)<->80 was cut\.')
    assert m and m.group(1, 2) == (AGENT_IP, SERVER_IP), log_text(agent)[-2000:]
    # The news page alone is not cut.
    r = curl(client, f"http://{SERVER_IP}/news.html")
    assert r.returncode == 0 and b"NEWS-END" in r.stdout


def test_page_with_a_no_word_is_cut_mid_transfer_and_its_server_listed(cutlan):
    agent, hosts, tmp = cutlan
    client = hosts["agent"]
    r = curl(client, f"http://{CONTENT_IP}/bad.html")
    assert r.returncode != 0, r.stdout[-200:]
    assert b"BAD-END" not in r.stdout
    m = wait_log(agent, r'page "http://(\S+)/bad\.html" blocked, due to content, score:-?\d+ words:\d+')
    assert m, log_text(agent)[-2000:]
    assert agent.console("dbwrite") == ["Wrote database file local.cdb."]
    text = (agent.dir / "local.cdb").read_bytes().decode()
    assert re.search(rf"type: IPAddress\r\nip_address: {re.escape(CONTENT_IP)}\r\n(domain_name: \S+\r\n)?"
                     r"Status: Blocked\r\nReason: Content\r\n", text), text


def test_whitelisting_lets_the_address_through_and_blocking_cuts_again(cutlan):
    agent, hosts, tmp = cutlan
    client = hosts["agent"]
    page = gui(client, "unblock.cgi", f"timing=perm&minutes=10&blkhost={BLOCKED_IP}")
    assert "Form Error" not in page, page
    r = curl(client, f"http://{BLOCKED_IP}/")
    assert r.returncode == 0 and b"REAL-CONTENT-END" in r.stdout, r.stderr
    gui(client, "unblock.cgi", f"timing=block&minutes=0&blkhost={BLOCKED_IP}")
    r = curl(client, f"http://{BLOCKED_IP}/")
    assert b"REAL-CONTENT-END" not in r.stdout and b"blankpage.htm?conn=" in r.stdout
