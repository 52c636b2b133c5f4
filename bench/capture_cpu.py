#!/usr/bin/python3
"""CPU per captured frame: the agent against tcpdump on the same veth. Four
peers on a LAN of namespaces replay the real office capture at a fixed rate
each (default 75,000 frames/s, so about 300,000 frames/s together) into the
tested computer's veth, where the agent and `tcpdump -w /dev/null` both
capture. Prints, for each, the frames it took and the CPU time (user and
system, every thread) it spent per frame during the replay.

    sudo bench/capture_cpu.py [RATE_PER_SENDER] [LOOPS] [--blocked]

With --blocked the agent's lists block one address the replay does not
hold, so its capture keeps a wake filter for that address's frames.

Needs the agent: TARVIK_BUILD (default build/)."""

import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))

from conftest import Agent, Lan, blocked_ip_record, community_file, wait_iface_up  # noqa: E402

REAL_PCAP = REPO / "tests" / "data" / "real.pcap"
SENDERS = 4


def cpu_seconds(pid):
    # The scheduler's own run time of every thread, in ns: /proc/PID/stat
    # counts in 10 ms ticks, too coarse for tcpdump's fraction of a second.
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that just ended
    return total / 1e9


def received(agent):
    line = next(l for l in agent.console("iface 1") if "Total received pkts" in l)
    return int(line.split(":")[1])


def main():
    args = [a for a in sys.argv[1:] if a != "--blocked"]
    rate = int(args[0]) if args else 75000
    loops = int(args[1]) if len(args) > 1 else 5
    lan = Lan()
    tmp = Path(tempfile.mkdtemp(prefix="capcpu"))
    agent = tcpdump = None
    try:
        lan.add_host("router", 1)
        host = lan.add_host("agent", 10, gateway=1)
        senders = [lan.add_host(f"sender{i}", None) for i in range(SENDERS)]
        if "--blocked" in sys.argv:
            (tmp / "local.cdb").write_bytes(community_file(
                [blocked_ip_record(f"{Lan.PREFIX}.30")]))
        agent = Agent(host.ns, tmp, port=8097)
        wait_iface_up(agent)
        tcpdump = host.popen(["tcpdump", "-i", host.dev, "-n", "-w", "/dev/null"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        tcpdump.stderr.readline()  # "listening on ..."
        time.sleep(1)
        rx0 = received(agent)
        a0, t0, w0 = cpu_seconds(agent.proc.pid), cpu_seconds(tcpdump.pid), time.monotonic()
        procs = [s.popen(["tcpreplay", f"--pps={rate}", f"--loop={loops}", "-i", s.dev, str(REAL_PCAP)],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) for s in senders]
        sent = 0
        for p in procs:
            out, _ = p.communicate(timeout=600)
            sent += int(re.search(r"Successful packets:\s+(\d+)", out).group(1))
        wall = time.monotonic() - w0
        time.sleep(1)  # what is still in the rings
        a1, t1 = cpu_seconds(agent.proc.pid), cpu_seconds(tcpdump.pid)
        got = received(agent) - rx0
        naps = next((l for l in agent.console("queues") if "busy naps" in l), "(no nap counts)")
        tcpdump.send_signal(signal.SIGINT)
        _, err = tcpdump.communicate(timeout=30)
        captured = int(re.search(r"(\d+) packets? captured", err).group(1))
        dropped = int(re.search(r"(\d+) packets? dropped by kernel", err).group(1))
        print(f"sent {sent} frames in {wall:.2f} s ({sent / wall:,.0f} frames/s from {SENDERS} senders)")
        print(f"agent:   {got} received ({sent - got:+d} short), {a1 - a0:.2f} s CPU, "
              f"{1e6 * (a1 - a0) / max(got, 1):.3f} us per frame")
        print(f"         {naps}")
        print(f"tcpdump: {captured} captured, {dropped} dropped by kernel, {t1 - t0:.2f} s CPU, "
              f"{1e6 * (t1 - t0) / max(captured, 1):.3f} us per frame")
        print(f"ratio agent/tcpdump: {((a1 - a0) / max(got, 1)) / max((t1 - t0) / max(captured, 1), 1e-12):.1f}")
    finally:
        if tcpdump and tcpdump.poll() is None:
            tcpdump.kill()
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()


if __name__ == "__main__":
    main()
