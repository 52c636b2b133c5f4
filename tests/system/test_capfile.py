"""Reading capture files with "-r": what the agent says about a capture,
with nothing sent and no file of the install directory changed; the same
computers and alerts as the same frames replayed on a namespace LAN; and
the GUI over the tables at the end."""

import hashlib
import json
import os
import re
import signal
import subprocess
import time
from pathlib import Path

from scapy.all import IP, UDP, Raw, wrpcap

from conftest import AGENT, Agent, Lan, REPO, community_file, wait_iface_up

CORPUS = REPO / "tests" / "corpus"
DATA = REPO / "tests" / "data"


def read(*args, env=None, cwd=None, timeout=60):
    e = dict(os.environ, TZ="UTC")
    e.pop("TARVIK_DIR", None)
    e.update(env or {})
    return subprocess.run([str(AGENT), *args], env=e, cwd=cwd, capture_output=True, text=True, timeout=timeout)


def snapshot(d):
    """Every entry under d with its kind, size, time and content digest."""
    out = {}
    for p in sorted(Path(d).rglob("*")):
        st = p.lstat()
        digest = hashlib.sha256(p.read_bytes()).hexdigest() if p.is_file() and not p.is_symlink() else ""
        out[str(p.relative_to(d))] = (st.st_mode, st.st_size, st.st_mtime_ns, digest)
    return out


def test_a_given_install_directory_is_read_and_left_as_it_was(tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    # A limit the office hour passes at once: the settings are read.
    (d / "orva.cfg").write_text("Max conns: 20\n")
    (d / "tarvik.log").write_text("an old line\n")
    before = snapshot(d)
    r = read("-r", str(DATA / "real.pcap"), env={"TARVIK_DIR": str(d)})
    assert r.returncode == 0, r.stderr
    assert "ALERT conns: Too many connections, exceeding system limit" in r.stdout
    assert snapshot(d) == before


def test_without_an_install_directory_a_temporary_one_is_made_and_removed(tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    r = read("-r", str(CORPUS / "dhcp_naming.pcap"), "-a", "10.77.0.10/24", "--json",
             env={"TMPDIR": str(tmp)}, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert list(tmp.iterdir()) == []
    records = [json.loads(line) for line in r.stdout.splitlines()]
    assert {"type": "log", "time": "2026-01-05 09:00:05.020",
            "text": "DHCP code 12 replacing client name alpha with beta"} in records
    names = {c["mac"]: c["name"] for c in records if c["type"] == "computer"}
    assert names["02:42:00:00:00:66"] == "beta", names
    # The same frames as pcapng say the same.
    from scapy.all import rdpcap
    from scapy.utils import PcapNgWriter
    ng = tmp_path / "dhcp.pcapng"
    w = PcapNgWriter(str(ng))
    for f in rdpcap(str(CORPUS / "dhcp_naming.pcap")):
        w.write(f)
    w.close()
    r2 = read("-r", str(ng), "-a", "10.77.0.10/24", "--json", env={"TMPDIR": str(tmp)}, cwd=tmp_path)
    assert r2.returncode == 0 and r2.stdout == r.stdout, r2.stdout + r2.stderr


def test_the_vendor_list_is_read_as_live_and_its_absence_said_once(tmp_path):
    capture = str(DATA / "arp-changed.pcap")
    # The system's list, as the live agent reads it: Dell's prefix 00:13:72.
    r = read("-r", capture, env={"TARVIK_OUI_FILE": ""})
    assert r.returncode == 0, r.stderr
    assert re.search(r"^  00:13:72:61:2f:02  17\.34\.51\.68 +\(Dell Inc\.\) ", r.stdout, re.M), r.stdout
    assert "No MAC vendor list" not in r.stderr
    j = read("-r", capture, "--json", env={"TARVIK_OUI_FILE": ""})
    computers = {c["mac"]: c for c in map(json.loads, j.stdout.splitlines()) if c["type"] == "computer"}
    assert computers["00:13:72:61:2f:02"]["vendor"] == "(Dell Inc.)"
    assert computers["00:13:72:61:2f:02"]["name"] == ""

    missing = tmp_path / "none.csv"
    r = read("-r", capture, env={"TARVIK_OUI_FILE": str(missing)})
    assert r.returncode == 0, r.stderr
    assert r.stderr.count(f"No MAC vendor list ({missing}): vendors are not shown") == 1, r.stderr
    assert re.search(r"^  00:13:72:61:2f:02  17\.34\.51\.68 +- ", r.stdout, re.M), r.stdout
    assert "vendor list" not in r.stdout


def test_what_cannot_be_read_ends_with_one_line_and_exit_code_1(tmp_path):
    raw = tmp_path / "raw.pcap"
    wrpcap(str(raw), [IP(src="10.0.0.1", dst="10.0.0.2") / UDP() / Raw(b"x")], linktype=101)
    garbage = tmp_path / "garbage.pcap"
    garbage.write_bytes(b"not a capture at all")
    cases = [
        (["-r", str(raw)], "not Ethernet", 1),
        (["-r", str(tmp_path / "missing.pcap")], "No such file", 1),
        (["-r", str(garbage)], "garbage.pcap", 1),
        (["-r", str(CORPUS / "ping_sweep.pcap"), "-a", "10.77.0.300/24"], "-a 10.77.0.300/24", 1),
        (["-r"], "-r needs a value", 2),  # a wrong command line
    ]
    for args, text, code in cases:
        r = read(*args, cwd=tmp_path)
        assert r.returncode == code, (args, r.stdout, r.stderr)
        lines = r.stderr.strip().splitlines()
        assert len(lines) == 1 and text in lines[0], (args, r.stderr)
        assert "== summary" not in r.stdout, args


# The live agent's own LAN (its real router, not in the replayed captures)
# is not recorded: that alert is about the agent's LAN, not the captures.
OWN_LAN_ALERT = "on a LAN which is not recordedin the database"


def live_alerts(lines):
    return sorted(re.sub(r"^console ALERT: ", "", l).rstrip() for l in lines
                  if l.startswith("console ALERT: ") and OWN_LAN_ALERT not in l)


def test_replayed_live_and_read_from_the_file_the_same_computers_and_alerts(tmp_path):
    captures = [CORPUS / "ping_sweep.pcap", CORPUS / "two_claim_one_address.pcap"]
    offline = read(*[a for c in captures for a in ("-r", str(c))], "-a", "10.77.0.10/24")
    assert offline.returncode == 0, offline.stderr
    off_hosts = set(re.findall(r"^  (02:42:00:00:00:[0-9a-f]{2})  ([\d.]+)", offline.stdout, re.M))
    off_alerts = sorted(re.findall(r"^\S+ \S+ ALERT \w+: (.*)$", offline.stdout, re.M))
    assert off_alerts and off_hosts

    lan = Lan()
    agent = None
    try:
        lan.add_host("router", 1)
        host = lan.add_host("agent", 10, gateway=1)
        replayer = lan.add_host("replayer", None)
        agent = Agent(host.ns, tmp_path / "live", port=None)
        wait_iface_up(agent)
        with agent.ctl.cond:
            start = len(agent.ctl.lines)
        for c in captures:
            replayer.exec("tcpreplay", "-q", "-i", replayer.dev, str(c), timeout=30)
        deadline = time.monotonic() + 10
        while True:
            nodes = "\n".join(agent.console("nodes"))
            live_hosts = set(re.findall(r"Ethernet: (02:42:00:00:00:[0-9a-f]{2}) IP: ([\d.]+)", nodes))
            with agent.ctl.cond:
                lines = agent.ctl.lines[start:]
            if (live_hosts == off_hosts and live_alerts(lines) == off_alerts) or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        assert live_hosts == off_hosts, nodes
        assert live_alerts(lines) == off_alerts, lines
    finally:
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()


def test_with_a_port_the_gui_shows_the_tables_at_the_end_until_ctrl_c(netns, tmp_path):
    port, password = 8099, "capture-pass"
    e = dict(os.environ, TZ="UTC", TARVIK_ADMIN_PASSWORD=password, TMPDIR=str(tmp_path))
    e.pop("TARVIK_DIR", None)
    p = netns.popen([str(AGENT), "-r", str(CORPUS / "netbios_answer.pcap"), "-a", "10.77.0.10/24", "-p", str(port)],
                    env=e, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 15
        while True:
            r = netns.exec("curl", "-s", "--max-time", "2", "-u", f"admin:{password}",
                           f"http://127.0.0.1:{port}/netmap.htm", check=False)
            if r.returncode == 0 or time.monotonic() > deadline:
                break
            assert p.poll() is None, p.stderr.read()
            time.sleep(0.2)
        assert r.returncode == 0, r.stderr
        assert "FILESRV" in r.stdout, r.stdout[:2000]
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=10)
        assert p.returncode == 0, err
        assert "FILESRV" in out
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()


def test_a_blocked_connection_is_reported_as_would_cut_and_nothing_leaves(netns, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    (d / "local.cdb").write_bytes(community_file(
        ["type: Port\r\nport: 80\r\nprotocol: TCP\r\ndirection: both   \r\nStatus: Blocked\r\nReason: Ads\r\n"]))
    before = snapshot(d)
    # This computer is the capture's 10.77.0.41: a reset toward it would go up its own stack.
    # No IPv6 (router solicitations would be frames counted below).
    for scope in ("all", "default"):
        netns.exec("sysctl", "-q", "-w", f"net.ipv6.conf.{scope}.disable_ipv6=1", check=False)
    netns.exec("ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1")
    netns.exec("ip", "addr", "add", "10.77.0.41/24", "dev", "v0")
    for dev in ("lo", "v0", "v1"):
        netns.exec("ip", "link", "set", dev, "up")
    dump = netns.popen(["tcpdump", "-i", "any", "-n", "-U", "-w", str(tmp_path / "out.pcap")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        lines = [dump.stderr.readline() for _ in range(2)]
        assert any(b"listening on" in l for l in lines), lines
        e = dict(os.environ, TZ="UTC", TARVIK_DIR=str(d))
        r = netns.exec(str(AGENT), "-r", str(CORPUS / "forged_reset.pcap"), "-a", "10.77.0.41/24",
                       env=e, check=False, timeout=30)
        time.sleep(0.5)
    finally:
        dump.send_signal(signal.SIGINT)
        dump.wait(10)
    assert r.returncode == 0, r.stderr
    would = [l for l in r.stdout.splitlines() if "would cut:" in l]
    assert would == ["2026-01-05 09:00:00.000 log: would cut: reset to 10.77.0.41:40000 from 93.184.216.34:80 "
                     "(not sent: reading a capture file)"], r.stdout
    assert "ports 40000<->80 could not be cut." in r.stdout
    assert "frames the agent would have sent: " in r.stdout
    assert rdpcap_count(tmp_path / "out.pcap") == 0
    assert snapshot(d) == before


def rdpcap_count(path):
    from scapy.all import rdpcap
    return len(rdpcap(str(path)))
