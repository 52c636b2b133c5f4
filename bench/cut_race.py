#!/usr/bin/python3
"""Cut race benchmark: how often a cut wins the race against a real server.
On a LAN of namespaces the tested computer (.10) fetches a 20 KB page 40
times from a blocked address (.30), with the server answering at once and
with a think time of 2 ms. A fetch counts as won when the client got the
agent's blocked page instead of the real content. For comparison the same
fetches run with tcpkill (Debian's dsniff) in the agent's place, where a
fetch counts as cut when the real content did not arrive whole.

    sudo bench/cut_race.py [FETCHES] [--replay]

With --replay a third host replays the real office capture at top speed,
over and over, while the fetches run: the cutter races on a busy LAN.

Needs the agent: TARVIK_BUILD (default build/). Installs dsniff if missing."""

import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))

from conftest import Agent, Lan, blocked_ip_record, community_file  # noqa: E402

PORT = 8095
AGENT_IP, BLOCKED_IP = f"{Lan.PREFIX}.10", f"{Lan.PREFIX}.30"
RECORD = blocked_ip_record(BLOCKED_IP)


def fetch(host):
    r = subprocess.run(host.ns.prefix() + ["curl", "-s", "--max-time", "5", f"http://{BLOCKED_IP}/page.html"],
                       capture_output=True, timeout=20)
    out = r.stdout
    if b"REAL-CONTENT-END" in out:
        return "real"
    if b"blankpage.htm?conn=" in out:
        return "blocked"
    return "cut"


def run_fetches(host, n):
    counts = {"real": 0, "blocked": 0, "cut": 0}
    for _ in range(n):
        counts[fetch(host)] += 1
        time.sleep(0.05)
    return counts


def busy(host):
    """A top-speed replay from host until stopped, or None for a quiet LAN."""
    if host is None:
        return None
    return host.popen(["tcpreplay", "--topspeed", "--loop=0", "-q", "-i", host.dev,
                       str(REPO / "tests/data/real.pcap")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def quiet(replay):
    if replay is not None:
        replay.kill()
        replay.wait()


def main():
    args = [a for a in sys.argv[1:] if a != "--replay"]
    n = int(args[0]) if args else 40
    if not shutil.which("tcpkill"):
        subprocess.run(["apt-get", "install", "-y", "dsniff"], check=True, stdout=subprocess.DEVNULL)
    lan = Lan()
    tmp = Path(tempfile.mkdtemp(prefix="cutrace"))
    results = []
    try:
        client = lan.add_host("agent", 10)
        server = lan.add_host("blocked", 30)
        replayer = lan.add_host("replayer", None) if "--replay" in sys.argv else None
        for think in (0, 2):
            srv = server.popen(["/usr/bin/python3", str(REPO / "tests/system/pages_server.py"), server.ip, "80",
                                str(think)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                assert srv.stdout.readline().strip() == b"ready"
                before = run_fetches(client, 3)
                assert before["real"] == 3, before
                install = tmp / f"agent{think}"
                install.mkdir()
                (install / "local.cdb").write_bytes(community_file([RECORD]))
                agent = Agent(client.ns, install, port=PORT, args=())
                try:
                    time.sleep(2)
                    server.exec("ping", "-c", "2", "-i", "0.2", AGENT_IP)
                    replay = busy(replayer)
                    try:
                        results.append(("agent", think, run_fetches(client, n)))
                    finally:
                        quiet(replay)
                finally:
                    agent.stop(signal.SIGKILL)
                kill = client.popen(["tcpkill", "-i", "lan0", "-9", "host", BLOCKED_IP],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    time.sleep(2)
                    replay = busy(replayer)
                    try:
                        results.append(("tcpkill", think, run_fetches(client, n)))
                    finally:
                        quiet(replay)
                finally:
                    kill.send_signal(signal.SIGINT)
                    try:
                        kill.wait(10)
                    except subprocess.TimeoutExpired:  # SIGINT ignored, as in a background job
                        kill.kill()
                        kill.wait()
            finally:
                srv.kill()
                srv.wait()
    finally:
        lan.remove()
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"{'cutter':8} {'think':>5} {'fetches':>7} {'blocked page':>12} {'cut':>4} {'real':>4}  won")
    for who, think, c in results:
        won = c["blocked"] if who == "agent" else c["blocked"] + c["cut"]
        print(f"{who:8} {think:>3}ms {n:>7} {c['blocked']:>12} {c['cut']:>4} {c['real']:>4}  {100.0 * won / n:.1f} %")


if __name__ == "__main__":
    main()
