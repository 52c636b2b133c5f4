"""The two doors to other tools: the "metrics" page scraped by a real
Prometheus and checked by promtool, and the JSON lines of events.jsonl after
real traffic on a LAN of namespaces. The agent runs on .10; .20 serves pages;
.30 is a blocked address."""

import json
import re
import subprocess
import time
import urllib.parse
from pathlib import Path

import pytest

from conftest import Lan, blocked_ip_record, community_file, curl, end_process, lan_run, token_for, wait_for_file

PORT = 8097
PROM_PORT = 9097
HERE = Path(__file__).resolve().parent
PREFIX = Lan.PREFIX
AGENT_IP, SERVER_IP, BLOCKED_IP = (f"{PREFIX}.{n}" for n in (10, 20, 30))
SCRAPER, SCRAPER_PW = "scraper", "scrape-pw-1"
VIEWER, VIEWER_PW = "viewer", "viewer-pw-2"
EDITOR, EDITOR_PW = "editor", "editor-pw-3"
TEST_TEXT = ("Big long string to test alarms display of strings without embedded linefeeds, "
             "on any other text formatting.")
RFC3339 = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")

# Two accounts: one with only the metrics bit, one with every bit of the
# user page's profiles but that one. Clear-text passwords are digested on read.
CONFIG = (f"Username: {SCRAPER}\nUserpass: {SCRAPER_PW}\nPermissions: 10000h\n"
          f"Username: {VIEWER}\nUserpass: {VIEWER_PW}\nPermissions: ffffh\n"
          f"Username: {EDITOR}\nUserpass: {EDITOR_PW}\nPermissions: 100h\n")


def metrics(host, user=SCRAPER, password=SCRAPER_PW):
    """Status, content type and body of the page."""
    auth = ["-u", f"{user}:{password}"] if user else []
    r = curl(host, *auth, "-w", "\n%{http_code} %{content_type}", f"http://127.0.0.1:{PORT}/metrics")
    assert r.returncode == 0, r.stderr
    body, _, tail = r.stdout.decode().rpartition("\n")
    code, _, ctype = tail.partition(" ")
    return int(code), ctype, body


def sample(body, name, **labels):
    """The value of one sample of the page."""
    for line in body.splitlines():
        m = re.fullmatch(r"([a-z_]+)(?:\{(.*)\})? (\S+)", line)
        if not m or m.group(1) != name:
            continue
        got = dict(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', m.group(2) or ""))
        if all(got.get(k) == v for k, v in labels.items()):
            return float(m.group(3))
    raise KeyError((name, labels))


def events(agent):
    """Every line of the event log and its backup, oldest first, each parsed."""
    lines = []
    for name in ("events.jsonl.1", "events.jsonl"):
        p = agent.dir / name
        if p.exists():
            lines += p.read_bytes().decode("utf-8").splitlines()
    parsed = [json.loads(l) for l in lines]  # every line one valid object
    for e in parsed:
        assert RFC3339.fullmatch(e["time"]), e
        assert isinstance(e["type"], str), e
    return parsed


def wait_events(agent, pred, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        found = [e for e in events(agent) if pred(e)]
        if found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


@pytest.fixture(scope="module")
def evlan(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("metrics")
    with lan_run() as run:
        hosts = {n: run.lan.add_host(n, int(ip.rsplit(".", 1)[1])) for n, ip in
                 (("agent", AGENT_IP), ("server", SERVER_IP), ("blocked", BLOCKED_IP))}
        for name in ("server", "blocked"):
            run.serve_pages(hosts[name])
        install = tmp / "install"
        install.mkdir()
        (install / "local.cdb").write_bytes(community_file(
            [blocked_ip_record(BLOCKED_IP)]))
        (install / "orva.cfg").write_text(CONFIG)
        agent = run.start_agent(hosts["agent"], install, PORT)
        yield agent, hosts, run.lan


def test_metrics_page_needs_its_own_permission_and_passes_promtool(evlan):
    agent, hosts, _ = evlan
    host = hosts["agent"]
    code, _, _ = metrics(host, user=None)
    assert code == 401
    code, _, _ = metrics(host, SCRAPER, "wrong")
    assert code == 401
    code, _, _ = metrics(host, VIEWER, VIEWER_PW)
    assert code == 401
    wait_for_file(agent.dir / "tarvik.log",
                  lambda t: f"Valid user {VIEWER} (password OK) failed to access file metrics\n" in t)
    # Nor does the metrics bit open the GUI's pages.
    r = curl(host, "-u", f"{SCRAPER}:{SCRAPER_PW}", "-o", "/dev/null", "-w", "%{http_code}",
             f"http://127.0.0.1:{PORT}/index.htm")
    assert r.stdout == b"401"

    hosts["server"].exec("ping", "-c", "3", "-i", "0.2", AGENT_IP)
    code, ctype, body = metrics(host)
    assert code == 200
    assert ctype == "text/plain; version=0.0.4; charset=utf-8"
    check = subprocess.run(["promtool", "check", "metrics"], input=body, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    labels = {"iface": "ndis_0", "adapter": "lan0"}
    assert sample(body, "tarvik_frames_received_total", **labels) >= 3  # at least the pings
    assert sample(body, "tarvik_frames_received_by_type_total", type="ip", **labels) >= 3
    assert sample(body, "tarvik_mac_hosts", **labels) >= 1
    assert sample(body, "tarvik_interface_up", **labels) == 1
    assert sample(body, "tarvik_packet_pool_size", pool="empty") == 100
    assert sample(body, "tarvik_packet_pool_size", pool="small") == 30
    assert sample(body, "tarvik_packet_pool_size", pool="large") == 20
    assert sample(body, "tarvik_blocklist_entries", kind="address") == 1
    assert sample(body, "tarvik_uptime_seconds") >= 0
    assert sample(body, "tarvik_build_info", version="2.0.0.6") == 1
    for alert, entry in (("newmac", "0"), ("interface", "14"), ("interface", "15"), ("forgery", "16")):
        sample(body, "tarvik_alerts_total", alert=alert, entry=entry)
    # The console's own figure is the page's.
    iface = "\n".join(agent.console("iface 1"))
    shown = int(re.search(r"Total received pkts:\s+(\d+)", iface).group(1))
    again = sample(metrics(host)[2], "tarvik_frames_received_total", **labels)
    assert sample(body, "tarvik_frames_received_total", **labels) <= shown <= again


def test_prometheus_scrapes_the_agent_with_the_login(evlan, tmp_path):
    agent, hosts, _ = evlan
    host = hosts["agent"]
    hosts["server"].exec("ping", "-c", "2", "-i", "0.2", AGENT_IP)
    conf = tmp_path / "prometheus.yml"
    conf.write_text(
        "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
        "scrape_configs:\n"
        "  - job_name: tarvik\n    metrics_path: /metrics\n"
        f"    basic_auth:\n      username: {SCRAPER}\n      password: {SCRAPER_PW}\n"
        f"    static_configs:\n      - targets: ['127.0.0.1:{PORT}']\n")
    prom = host.popen(["prometheus", f"--config.file={conf}", f"--storage.tsdb.path={tmp_path / 'tsdb'}",
                       f"--web.listen-address=127.0.0.1:{PROM_PORT}"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        before_t = time.time()
        before = sample(metrics(host)[2], "tarvik_frames_received_total", iface="ndis_0")

        def query(q):
            r = curl(host, f"http://127.0.0.1:{PROM_PORT}/api/v1/query?query=" + urllib.parse.quote(q))
            if r.returncode != 0:
                return []
            reply = json.loads(r.stdout)
            assert reply["status"] == "success", reply
            return reply["data"]["result"]

        deadline = time.monotonic() + 30
        while True:
            got = query("tarvik_frames_received_total")
            if got and float(got[0]["value"][0]) > before_t + 1:
                break
            assert prom.poll() is None, "prometheus ended"
            assert time.monotonic() < deadline, f"no scrape of the agent: {got}"
            time.sleep(0.3)
        after = sample(metrics(host)[2], "tarvik_frames_received_total", iface="ndis_0")
        assert got[0]["metric"]["iface"] == "ndis_0" and got[0]["metric"]["job"] == "tarvik"
        assert before <= float(got[0]["value"][1]) <= after
        up = query('up{job="tarvik"}')
        assert up and up[0]["value"][1] == "1", up
    finally:
        end_process(prom, timeout=10)


DHCP_SENDER = r'''
import sys
from scapy.all import BOOTP, DHCP, IP, UDP, Ether, sendp
mac = sys.argv[1]
name = bytes.fromhex(sys.argv[2])
frame = (Ether(src=mac, dst="ff:ff:ff:ff:ff:ff") / IP(src="0.0.0.0", dst="255.255.255.255") /
         UDP(sport=68, dport=67) /
         BOOTP(chaddr=bytes.fromhex(mac.replace(":", "")), xid=0x2727) /
         DHCP(options=[("message-type", "request"), ("requested_addr", "10.77.0.77"), ("hostname", name), "end"]))
sendp(frame, iface="lan0", verbose=False)
'''


def test_events_of_real_traffic_are_one_json_object_each(evlan):
    agent, hosts, lan = evlan
    client = hosts["agent"]
    # A new computer: the server is seen when it pings.
    hosts["server"].exec("ping", "-c", "2", "-i", "0.2", AGENT_IP)
    new = wait_events(agent, lambda e: e["type"] == "host_new" and e["ip"] == SERVER_IP)
    assert new, events(agent)
    assert new[0]["mac"] == hosts["server"].mac and new[0]["iface"] == 0

    # A blocked fetch: one line for the cut, with both ends and the list.
    r = curl(client, f"http://{BLOCKED_IP}/")
    assert b"blankpage.htm" in r.stdout, r
    cut = wait_events(agent, lambda e: e["type"] == "conn_cut")
    assert len(cut) == 1, cut
    assert (cut[0]["local_ip"], cut[0]["remote_ip"], cut[0]["remote_port"]) == (AGENT_IP, BLOCKED_IP, 80)
    assert (cut[0]["list"], cut[0]["reason"], cut[0]["cut"]) == ("address", "Ads", True)

    # The address unblocked from the GUI, and blocked again: who and what.
    token = token_for(client, PORT, EDITOR, EDITOR_PW, "unblock.htm")  # the editor's own page
    for timing in ("perm", "block"):
        r = curl(client, "-u", f"{EDITOR}:{EDITOR_PW}", "--data",
                 f"timing={timing}&minutes=10&blkhost={BLOCKED_IP}&guitok={token}",
                 f"http://127.0.0.1:{PORT}/unblock.cgi")
        assert r.returncode == 0 and b"Error in form" not in r.stdout, r
    changes = wait_events(agent, lambda e: e["type"] == "list_change")
    assert [(c["user"], c["page"]) for c in changes] == [(EDITOR, "unblock.cgi")] * 2, changes
    assert [c["what"] for c in changes] == [f"timing={t}&minutes=10&blkhost={BLOCKED_IP}" for t in ("perm", "block")]

    # The test alert: one line, its text exactly.
    assert agent.console("atest") == ['Sent test "text" alarm']
    alert = wait_events(agent, lambda e: e["type"] == "alert" and e["alert"] == "text")
    assert len(alert) == 1, alert
    assert (alert[0]["text"], alert[0]["entry"], alert[0]["title"]) == (TEST_TEXT, 8, "Other minor alarms")

    # A DHCP name with quotes, a line feed and bytes above 0x7F (one not UTF-8).
    raw = b'ev"il\nname \xff caf\xc3\xa9'
    mac = "02:27:00:00:00:09"
    sender = lan.add_host("dhcp")
    sender.exec("/usr/bin/python3", "-c", DHCP_SENDER, mac, raw.hex())
    named = wait_events(agent, lambda e: e["type"] == "host_name" and e["mac"] == mac)
    assert named, events(agent)[-5:]
    # Control characters are never stored; the byte that is not UTF-8 is U+FFFD.
    assert named[0]["name"] == 'ev"ilname \ufffd caf\u00e9'
    # New the moment its frame was seen, before the request named it (the
    # "newmac" alert stays quiet in the agent's first 300 seconds).
    new = wait_events(agent, lambda e: e["type"] == "host_new" and e["mac"] == mac)
    assert new and new[0]["name"] == "", new


def test_event_log_rotates_at_its_limit_and_loses_nothing(start_agent, tmp_path):
    d = tmp_path / "agent"
    d.mkdir()
    (d / "orva.cfg").write_text("Event log size: 1KB\nAlertmask: " + "0" * 68 + "\n")
    a = start_agent(tarvik_dir=d, env={"TARVIK_ADMIN_PASSWORD": "rotate-pw"})
    # An old backup is replaced by the first swap.
    (d / "events.jsonl.1").write_text('{"time":"2000-01-01T00:00:00Z","type":"old"}\n')
    for _ in range(5):
        assert a.console("atest") == ['Sent test "text" alarm']
    deadline = time.monotonic() + 10
    while True:
        got = [e for e in events(a) if e["type"] == "alert" and e["alert"] == "text"]
        if len(got) >= 5 or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    assert len(got) == 5 and all(e["text"] == TEST_TEXT for e in got), got
    assert not any(e["type"] == "old" for e in events(a))
    backup, current = (d / n for n in ("events.jsonl.1", "events.jsonl"))
    assert backup.exists() and current.exists()
    # Swapped once it had passed the limit, never in the middle of a line.
    assert backup.stat().st_size > 1024 and backup.read_bytes().endswith(b"}\n")
    assert current.stat().st_size <= 1024 + 600

    # The first start gave "admin" the metrics bit, and its save kept the size set.
    assert "Event log size: 1KB\n" in (d / "orva.cfg").read_text()
    code = a.netns.exec("curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", "admin:rotate-pw",
                        "http://127.0.0.1:8080/metrics").stdout
    assert code == "200"

    # Off in the settings, nothing more is written and the page is not there.
    a.stop()
    (d / "orva.cfg").write_text((d / "orva.cfg").read_text() + "Event log: NO\nMetrics page: NO\n")
    before = backup.read_bytes() + current.read_bytes()
    b = start_agent(tarvik_dir=d)
    b.console("atest")
    b.console("ltest")
    wait_for_file(d / "tarvik.log", lambda t: t.count("counting:") >= 1)
    assert backup.read_bytes() + current.read_bytes() == before
    b_code = b.netns.exec("curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", "admin:rotate-pw",
                          "http://127.0.0.1:8080/metrics").stdout
    assert b_code == "404"
