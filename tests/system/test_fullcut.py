"""Cutting with the connection table full: "Max conns" set low, the table
filled by crafted datagrams, and a blocked address must still be cut, first
with a record beyond the limit, then, with those used up too, without one."""

import re
import signal
import subprocess
import time
from pathlib import Path

from scapy.all import IP, TCP, UDP, Ether

from conftest import Agent, Capture, Lan, curl, log_text, ready
from test_analysis import send
from conftest import blocked_ip_record, community_file, wait_log

PORT = 8097
PASSWORD = "fullcut-10"
HERE = Path(__file__).resolve().parent
PREFIX = Lan.PREFIX
AGENT_IP, BLOCKED_IP = f"{PREFIX}.10", f"{PREFIX}.30"
MAX_CONNS = 40
RESERVE = 256  # records a blocked connection may take beyond the limit


def records(agent):
    load = " ".join(agent.console("hashload conns", timeout=30))
    return load, sum(int(n) for n in re.findall(r"\d+\[(\d+)\]", load))


def test_blocked_address_is_cut_with_the_connection_table_full(tmp_path):
    lan = Lan()
    agent = server = None
    try:
        client = lan.add_host("agent", 10)
        blocked = lan.add_host("blocked", 30)
        crafter = lan.add_host("crafter", None)
        server = blocked.popen(["/usr/bin/python3", str(HERE / "pages_server.py"), BLOCKED_IP, "80", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready(server)
        (tmp_path / "local.cdb").write_bytes(community_file(
            [blocked_ip_record(BLOCKED_IP)]))
        (tmp_path / "orva.cfg").write_text(f"Max conns: {MAX_CONNS}\n")
        agent = Agent(client.ns, tmp_path, port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
        deadline = time.monotonic() + 20
        while curl(client, f"http://127.0.0.1:{PORT}/blankpage.htm").returncode != 0:
            assert agent.proc.poll() is None, "the agent ended"
            assert time.monotonic() < deadline, "the web server did not answer"
            time.sleep(0.2)
        blocked.exec("ping", "-c", "2", "-i", "0.2", AGENT_IP)
        with agent.ctl.cond:
            start = len(agent.ctl.lines)

        # The table's buckets follow the limit; crafted datagrams fill it.
        send(crafter, [Ether(src="02:42:00:00:00:80", dst="ff:ff:ff:ff:ff:ff") /
                       IP(src=f"{PREFIX}.80", dst=f"{PREFIX}.81") / UDP(sport=20000 + i, dport=53)
                       for i in range(MAX_CONNS + 20)])
        agent.ctl.wait_for(lambda l: l.startswith(
            f"console ALERT: Too many connections, exceeding system limit (Max conns {MAX_CONNS})"), 15, start)
        load, n = records(agent)
        assert "connections table (64 buckets) " in load and n == MAX_CONNS, load

        # A place beyond the limit: cut, and the page names the record.
        r = curl(client, f"http://{BLOCKED_IP}/")
        assert b"REAL-CONTENT-END" not in r.stdout, r.stdout[-300:]
        m = re.search(rb'blankpage\.htm\?conn=(\d+)"', r.stdout)
        assert m and int(m.group(1)) != 0, (r.stdout, r.stderr)
        assert wait_log(agent, rf"IP address {re.escape(BLOCKED_IP)} blocked; connection {re.escape(AGENT_IP)}<->"
                               rf"{re.escape(BLOCKED_IP)}, ports \d+<->80 \(Ads\)\."), log_text(agent)[-2000:]

        # Answers of the blocked address to openings nobody made use up the
        # places beyond the limit; the next fetch is cut without a record.
        send(blocked, [Ether(src=blocked.mac, dst=client.mac) / IP(src=BLOCKED_IP, dst=AGENT_IP) /
                       TCP(sport=80, dport=30000 + i, flags="SA", seq=7000, ack=9000)
                       for i in range(RESERVE + 20)])
        deadline = time.monotonic() + 15
        while records(agent)[1] < MAX_CONNS + RESERVE:
            assert time.monotonic() < deadline, records(agent)
            time.sleep(0.3)
        assert records(agent)[1] == MAX_CONNS + RESERVE
        # The page reaches this computer's own stack on lo. The server's reset
        # may close the socket before curl reads it, so curl's body is not
        # the proof here; the forged page is.
        cap = Capture(client, tmp_path / "page.pcap", "lo", f"tcp and src host {BLOCKED_IP} and src port 80")
        r = curl(client, f"http://{BLOCKED_IP}/")
        pages = [bytes(p[TCP].payload) for p in cap.packets() if len(p[TCP].payload) == 512]
        assert b"REAL-CONTENT-END" not in r.stdout, r.stdout[-300:]
        assert any(b'blankpage.htm?conn=0"' in page for page in pages), (pages, r.stdout, r.stderr)
        assert agent.proc.poll() is None
    finally:
        if server:
            server.kill()
            server.wait()
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()
