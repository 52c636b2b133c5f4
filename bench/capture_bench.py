#!/usr/bin/python3
"""Capture benchmark: a peer on a LAN of namespaces replays the real office
capture (62,781 frames) at top speed into the tested computer's veth, while
two receivers take every frame on that veth in the same run: the agent's
capture path (the interfaces' in-process burst test, which counts what the
capture threads hand to the decoder) and `tcpdump -w /dev/null`.

    sudo bench/capture_bench.py [LOOPS]

LOOPS replays the file that many times in one go (default 3). Needs the
unit-test program: TARVIK_BUILD (default build/) or build-san/ with
tarvik_tests in it."""

import os
import re
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "system"))

from conftest import BUILD, Lan, interface_test_lan  # noqa: E402

FRAMES = 62781


def tests_binary():
    for cand in (os.environ.get("TARVIK_TESTS_BIN"), BUILD / "tarvik_tests", REPO / "build-san" / "tarvik_tests"):
        if cand and os.path.exists(cand):
            return str(cand)
    sys.exit("tarvik_tests not found: build with TARVIK_TESTS=ON")


def main():
    loops = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    binary = tests_binary()
    lan = Lan()
    tcpdump = None
    try:
        host, env = interface_test_lan(lan)
        env["TARVIK_LAN_BURST_LOOPS"] = str(loops)
        tcpdump = host.popen(["tcpdump", "-i", host.dev, "-w", "/dev/null"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        tcpdump.stderr.readline()  # "listening on ..."
        with tempfile.TemporaryDirectory() as tmp:
            r = host.exec(binary, "--gtest_filter=NetifLan.BurstAtTopSpeedLosesNoFrame", env=env, cwd=tmp,
                          check=False, timeout=600)
        tcpdump.send_signal(signal.SIGINT)
        _, err = tcpdump.communicate(timeout=30)
        out = r.stdout + r.stderr
        m = re.search(r"burst: (\d+) frames in ([\d.]+) s of sending \((\d+) frames/s\)", out)
        if not m or r.returncode != 0:
            print(out)
            sys.exit("the burst was not received whole")
        sent = FRAMES * loops
        got, secs = int(m.group(1)), float(m.group(2))
        captured = int(re.search(r"(\d+) packets? captured", err).group(1))
        dropped = int(re.search(r"(\d+) packets? dropped by kernel", err).group(1))
        print(f"frames sent at top speed: {sent} in {secs:.3f} s ({sent / secs:,.0f} frames/s)")
        print(f"agent capture:        {got} received, {sent - got} lost "
              f"-> {got / secs:,.0f} frames/s with no loss" if got == sent else
              f"agent capture:        {got} received, {sent - got} lost")
        print(f"tcpdump -w /dev/null: {captured} captured, {dropped} dropped by kernel, "
              f"{sent - captured} short ({captured / secs:,.0f} frames/s)")
    finally:
        if tcpdump and tcpdump.poll() is None:
            tcpdump.kill()
        lan.remove()


if __name__ == "__main__":
    main()
