"""A busy LAN against output nobody takes: the agent's standard output a pipe
that is never read, and a flood of new computers filling the log, must stop
neither the capture nor the alerts. On a busy LAN the capture takes frames
in batches, and a blocked site's frames still wake it at once."""

import re
import signal
import subprocess
import time
from pathlib import Path

from scapy.all import ARP, IP, UDP, Ether, wrpcap

from conftest import REPO, Agent, Lan, blocked_ip_record, community_file, curl, end_process, ready, wait_iface_up, wait_until

REAL_PCAP = REPO / "tests" / "data" / "real.pcap"
LIMIT_ALERT = "console ALERT: Too many connections, exceeding system limit"


def received(agent):
    line = next(l for l in agent.console("iface 1") if "Total received pkts" in l)
    return int(line.split(":")[1])


def replay(host, pcap):
    """Replays pcap at top speed from host; returns the frames sent."""
    r = host.exec("tcpreplay", "--topspeed", "-i", host.dev, str(pcap), timeout=120)
    return int(re.search(r"Successful packets:\s+(\d+)", r.stdout).group(1))


def dropped_lines(agent):
    line = next(l for l in agent.console("queues") if l.startswith("console output;"))
    return int(re.search(r"lines dropped:(\d+)", line).group(1))


def naps(agent):
    """(busy naps, naps the wake filter ended, the wake filter's state)."""
    line = next(l for l in agent.console("queues") if "busy naps" in l)
    m = re.search(r"busy naps (\d+), ended by the wake filter (\d+), wake filter (.+)$", line)
    return int(m.group(1)), int(m.group(2)), m.group(3)


def agent_lan(tmp_path, config=None):
    lan = Lan()
    lan.add_host("router", 1)
    host = lan.add_host("agent", 10, gateway=1)
    sender = lan.add_host("sender", None)
    d = tmp_path / "agent"
    d.mkdir()
    if config:
        (d / "orva.cfg").write_text(config)
    # Its standard output is a pipe that this test never reads.
    agent = Agent(host.ns, d, port=8093)
    return lan, sender, agent


def test_unread_output_stops_no_capture(tmp_path):
    lan, sender, agent = agent_lan(tmp_path)
    try:
        wait_iface_up(agent)
        # Far more than the pipe and the agent's own buffer behind it hold:
        # the rest is dropped, and the console still answers.
        for _ in range(150):
            agent.console("help")
        assert dropped_lines(agent) > 0
        before = received(agent)
        sent = replay(sender, REAL_PCAP)
        assert sent == 62781
        # Every frame reaches the decoder; the few more are the LAN's own.
        got = wait_until(lambda: (lambda n: n >= sent and n)(received(agent) - before), 30,
                         "the replay was not received whole")
        assert got - sent < 100, (got, sent)
        # No lists: no frame is raced for, so the batches are long.
        busy, _, state = naps(agent)
        assert busy > 0 and state == "not needed", naps(agent)
    finally:
        agent.stop(signal.SIGKILL)
        lan.remove()


def test_flood_of_new_hosts_leaves_the_connection_limit_alert(tmp_path):
    lan, sender, agent = agent_lan(tmp_path, "Max conns: 20\n")
    try:
        wait_iface_up(agent)
        with agent.ctl.cond:
            start = len(agent.ctl.lines)
        # Computers never seen before, at top speed: each claims an address
        # another MAC had (a log line and two alerts each, one of them with
        # no repeat suppression), and every third opens a connection of its
        # own, so the limit is passed while log lines and other alerts come
        # far faster than the alerts task delivers them.
        frames = []
        for i in range(1, 3001):
            src = "02:5a:00:%02x:%02x:01" % (i >> 8, i & 0xFF)
            frames.append(Ether(src=src, dst="ff:ff:ff:ff:ff:ff") /
                          ARP(op=2, hwsrc=src, psrc=f"{Lan.PREFIX}.{50 + i % 20}", pdst=f"{Lan.PREFIX}.10"))
            if i % 3 == 0:
                frames.append(Ether(src=src, dst="ff:ff:ff:ff:ff:ff") /
                              IP(src=f"10.80.{i >> 8}.{i & 0xFF}", dst=f"{Lan.PREFIX}.81") / UDP(sport=20000 + i, dport=53))
        pcap = tmp_path / "flood.pcap"
        wrpcap(str(pcap), frames)
        assert replay(sender, pcap) == len(frames)
        agent.ctl.wait_for(lambda l: l.startswith(LIMIT_ALERT), 10, start)
    finally:
        agent.stop(signal.SIGKILL)
        lan.remove()


def test_blocked_fetches_on_a_busy_lan_wake_the_capture(tmp_path):
    lan = Lan()
    agent = server = replay_proc = None
    try:
        client = lan.add_host("agent", 10)
        blocked = lan.add_host("blocked", 30)
        sender = lan.add_host("sender", None)
        server = blocked.popen(["/usr/bin/python3", str(Path(__file__).resolve().parent / "pages_server.py"),
                                blocked.ip, "80", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready(server)
        (tmp_path / "local.cdb").write_bytes(community_file(
            [blocked_ip_record(blocked.ip)]))
        agent = Agent(client.ns, tmp_path, port=8093)
        wait_iface_up(agent)
        blocked.exec("ping", "-c", "2", "-i", "0.2", client.ip)
        replay_proc = sender.popen(["tcpreplay", "--pps=100000", "--loop=0", "-q", "-i", sender.dev, str(REAL_PCAP)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: naps(agent)[0] > 50, 20, "the replay made no busy naps")
        assert naps(agent)[2] == "on"
        ended = naps(agent)[1]
        for _ in range(5):
            out = curl(client, f"http://{blocked.ip}/page.html").stdout
            assert b"blankpage.htm?conn=" in out and b"REAL-CONTENT-END" not in out, out[:300]
            time.sleep(0.05)
        assert naps(agent)[1] > ended, naps(agent)
    finally:
        for helper in (replay_proc, server):
            if helper:
                end_process(helper, signal.SIGKILL)
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()
