"""Which LAN is this, on a LAN of namespaces with a real router namespace:
the router found from its ARP reply and a change of router after a standby,
a seeded network.db recognised from its router, hosts saved within 20 s,
names from DHCP that cannot break the file, the unrecorded-LAN alert once,
and the power events' tick adjustment."""

import re
import signal
import time

import pytest

from conftest import Agent, wait_for_file

PORT = 8097
PASSWORD = "lan-pages-17"


def fetch(host, path):
    r = host.exec("curl", "-s", "--max-time", "10", "-u", f"admin:{PASSWORD}",
                  f"http://127.0.0.1:{PORT}/{path}", check=False, timeout=20)
    return r.stdout if r.returncode == 0 else None


def start(watcher, d, **kw):
    d.mkdir(exist_ok=True)
    a = Agent(watcher.ns, d, port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD}, **kw)
    a.ctl  # connected from the start: every console line is collected
    return a


def console_text(agent):
    with agent.ctl.cond:
        return "\n".join(l[len("console "):] for l in agent.ctl.lines if l.startswith("console "))


def wait_console(agent, pattern, timeout=15.0, start=0):
    rx = re.compile(pattern)
    return agent.ctl.wait_for(lambda l: l.startswith("console ") and rx.search(l) is not None, timeout, start)


def log_of(agent):
    try:
        return (agent.dir / "tarvik.log").read_text(errors="replace")
    except FileNotFoundError:
        return ""


def wait_log(agent, pattern, timeout=15.0, after=0):
    """Waits for a trace line in the agent's log, past offset after; returns
    the log's length then."""
    rx = re.compile(pattern)
    text = wait_for_file(agent.dir / "tarvik.log", lambda t: rx.search(t, after) is not None, timeout)
    return len(text)


def ticks(agent):
    for line in agent.console("system"):
        m = re.search(r"Up for \d+ seconds \((\d+) ticks\)", line)
        if m:
            return int(m.group(1))
    raise AssertionError("no ticks in the system listing")


def received(agent):
    for line in agent.console("iface 1"):
        m = re.search(r"Total received pkts:\s+(\d+)", line)
        if m:
            return int(m.group(1))
    raise AssertionError("no receive count")


def host_line(name, mac, ip, image="unknown.gif", flags=0, origin=0x6005):
    return f"{name:<20} {mac.replace(':', '')}  {ip}   0   -1   {image}   {flags:08x}   {origin:08x} \n"


@pytest.fixture
def net(lan, tmp_path):
    router = lan.add_host("router", 1)
    watcher = lan.add_host("agent", 10, gateway=1)
    agents = []

    def agent(d=None, **kw):
        a = start(watcher, d or tmp_path / f"install{len(agents)}", **kw)
        agents.append(a)
        return a

    yield lan, router, watcher, agent
    for a in agents:
        a.stop(signal.SIGKILL)


def test_the_router_is_found_and_a_new_router_after_a_standby_changes_it(net):
    lan, router, watcher, agent = net
    a = agent()
    wait_log(a, r"Initial set of router on net 0; IP: 10\.77\.0\.1, mac: ")
    mark = wait_log(a, r"New router confidence: 220  old: 0")
    # Another LAN's router: another MAC address and address, and this
    # computer's default route through it.
    router.exec("ip", "link", "set", router.dev, "address", "02:17:00:00:00:02")
    router.exec("ip", "addr", "flush", "dev", router.dev)
    router.exec("ip", "addr", "add", "10.77.0.2/24", "dev", router.dev)
    watcher.exec("ip", "route", "replace", "default", "via", "10.77.0.2", "dev", watcher.dev)
    mark = wait_log(a, r"with router 10\.77\.0\.2 from registry", after=mark)
    router.exec("ping", "-c", "2", "-i", "0.2", watcher.ip)
    # The resume reads the settings again: the owner of the router's address
    # is proposed with 240.
    a.ctl.send("power 4")
    a.ctl.send("power 7")
    wait_log(a, r"Changing router on net 0 - New IP: 10\.77\.0\.2, old IP: 10\.77\.0\.1", after=mark)
    wait_log(a, r"New router MAC 02 17 00 - 00 00 02", after=mark)
    wait_log(a, r"New router confidence: 240  old: 2[13]9", after=mark)
    # The question waits on the main thread: capture goes on meanwhile.
    before = received(a)
    router.exec("ping", "-c", "3", "-i", "0.2", watcher.ip)
    deadline = time.monotonic() + 10
    while received(a) <= before:
        assert time.monotonic() < deadline, "no frames counted while the question waits"
        time.sleep(0.2)
    assert a.proc.poll() is None
    # The new router answers with its own MAC address: the same LAN now.
    assert a.console("ckcheck") == ['tv_checknet says "same net"']


def test_a_saved_lan_is_recognised_and_its_hosts_kept(net, tmp_path):
    lan, router, watcher, agent = net
    d = tmp_path / "home"
    d.mkdir()
    saved_mac = "02:17:00:00:00:33"
    (d / "network.db").write_text(
        "# test LANs\n[home]\n"
        + host_line("gateway", router.mac, router.ip, "rte.jpg", origin=0x6106)
        + host_line("Saved+Laptop", saved_mac, "10.77.0.33", "laptop.gif")
        + "\n[homework]\n" + host_line("elsewhere", "02:17:00:00:00:44", "10.77.0.44"))
    a = agent(d)
    wait_log(a, r'On LAN "home"', timeout=20)
    page = None
    deadline = time.monotonic() + 10
    while not page or "Saved Laptop" not in page:
        assert time.monotonic() < deadline, page
        page = fetch(watcher, "netmap.htm")
        time.sleep(0.3)
    assert "laptop.gif" in page
    # A new computer talks, with a name from DHCP that is made to break the
    # file: a newline, a section header and 200 characters.
    newcomer = lan.add_host("newcomer", 55, gateway=1)
    evil = "x\n[evil]" + "n" * 200
    script = (
        "from scapy.all import *\n"
        "import sys\n"
        f"mac = '{newcomer.mac}'\n"
        "name = sys.argv[1].encode().decode('unicode_escape').encode()\n"
        "p = (Ether(src=mac, dst='ff:ff:ff:ff:ff:ff') / IP(src='10.77.0.55', dst='255.255.255.255') /\n"
        "     UDP(sport=68, dport=67) / BOOTP(chaddr=mac2str(mac), ciaddr='10.77.0.55') /\n"
        "     DHCP(options=[('message-type', 'request'), ('hostname', name), 'end']))\n"
        f"sendp(p, iface='{newcomer.dev}', verbose=False)\n")
    newcomer.exec("ping", "-c", "2", "-i", "0.2", router.ip)
    newcomer.exec("/usr/bin/python3", "-c", script, evil.replace("\n", "\\n"))
    newcomer.exec("ping", "-c", "1", router.ip)
    text = wait_for_file(d / "network.db", lambda t: newcomer.mac.replace(":", "") in t, timeout=25)
    # Every line is a comment, a section or a whole host line; both sections
    # stay, the other LAN's line too.
    assert "# test LANs" in text and "[home]" in text and "[homework]" in text and "elsewhere" in text
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            assert line in ("[home]", "[homework]"), line
            continue
        assert len(line.split()) == 8, line
    a.stop(signal.SIGKILL)
    # The file loads again: the newcomer comes back with its name's first 32 characters.
    b = agent(d)
    wait_log(b, r'On LAN "home"', timeout=20)
    page = None
    deadline = time.monotonic() + 10
    want = ("x[evil]" + "n" * 200)[:32]
    while not page or want not in page:
        assert time.monotonic() < deadline, page
        page = fetch(watcher, "netmap.htm")
        time.sleep(0.3)
    assert "Saved Laptop" in page
    assert "tv_readhost" not in log_of(b)


def test_an_unrecorded_lan_is_said_once(net, tmp_path):
    lan, router, watcher, agent = net
    d = tmp_path / "fresh"
    a = agent(d)
    wait_log(a, r"New router confidence: 220", timeout=20)
    log = wait_for_file(d / "tarvik.log", lambda t: "not recordedin the database" in t, timeout=15)
    mark = len(a.ctl.lines)
    a.ctl.send("power 4")
    a.ctl.send("power 7")
    wait_console(a, r"WM_POWER message; long: 0, short :7", start=mark)
    router.exec("ping", "-c", "2", "-i", "0.3", watcher.ip)
    time.sleep(2)
    log = (d / "tarvik.log").read_text()
    assert log.count("not recordedin the database") == 1, log
    # The temporary LAN is never written.
    assert not (d / "network.db").exists() or "[temp]" not in (d / "network.db").read_text()


def test_power_events_advance_the_ticks_per_standby(net):
    lan, router, watcher, agent = net
    a = agent()
    wait_log(a, r"New router confidence: 220", timeout=20)
    t0 = ticks(a)
    a.ctl.send("power 4")
    time.sleep(3)
    mark = len(a.ctl.lines)
    a.ctl.send("power 7")
    wait_console(a, r"WM_POWER message; long: 0, short :7", start=mark)
    t1 = ticks(a)
    # Three seconds of standby and three of counting: at least 6 seconds' worth.
    assert t1 - t0 >= 18 * 6, (t0, t1)
    # A second resume inside 54 minutes: only the WM_POWER line.
    mark = len(a.ctl.lines)
    a.ctl.send("power 7")
    wait_console(a, r"WM_POWER message; long: 0, short :7", start=mark)
    t2 = ticks(a)
    t3 = ticks(a)
    assert t2 - t1 < 18 * 6, (t1, t2)
    with a.ctl.cond:
        after = [l for l in a.ctl.lines[mark:] if l.startswith("console ")]
    assert not any("Iface 0 using" in l or "Mode set" in l for l in after), after
    assert t3 >= t2
