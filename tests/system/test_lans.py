"""Which LAN is this, on a LAN of namespaces with a real router namespace:
the router found from its ARP reply and a change of router after a standby,
a seeded network.db recognised from its router, hosts saved within 20 s,
names from DHCP that cannot break the file, the unrecorded-LAN alert once,
and the power events' tick adjustment."""

import re
import subprocess
import signal
import time

import pytest

from conftest import Agent, Lan, token_for, wait_for_file, wait_until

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


def standby(a, mark):
    """A standby and its resume; the log's length after the resume line."""
    a.ctl.send("power 4")
    a.ctl.send("power 7")
    return wait_log(a, r"WM_POWER message; long: 0, short :7", after=mark)


def move_router(router, watcher):
    """The router becomes another LAN's: another MAC address and address,
    which it shows the watcher."""
    router.exec("ip", "link", "set", router.dev, "address", "02:17:00:00:00:02")
    router.exec("ip", "addr", "flush", "dev", router.dev)
    router.exec("ip", "addr", "add", "10.77.0.2/24", "dev", router.dev)
    router.exec("ping", "-c", "2", "-i", "0.2", watcher.ip)


def check_capture_goes_on(a, router, watcher):
    """While the question waits on the main thread, frames are still counted."""
    before = received(a)
    router.exec("ping", "-c", "3", "-i", "0.2", watcher.ip)
    deadline = time.monotonic() + 10
    while received(a) <= before:
        assert time.monotonic() < deadline, "no frames counted while the question waits"
        time.sleep(0.2)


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
    # A standby: the resume lowers the router's confidence, so that the
    # router can be confirmed anew.
    mark = standby(a, mark)
    # Another LAN's router, and this computer's default route through it.
    move_router(router, watcher)
    # The settings, read again every three seconds, name the owner of that
    # address the router: a proposal of 240.
    watcher.exec("ip", "route", "replace", "default", "via", "10.77.0.2", "dev", watcher.dev)
    wait_log(a, r"Changing router on net 0 - New IP: 10\.77\.0\.2, old IP: 10\.77\.0\.1", after=mark)
    wait_log(a, r"New router MAC 02 17 00 - 00 00 02", after=mark)
    wait_log(a, r"New router confidence: 240  old: 2[0-3][0-9]", after=mark)
    # The question waits on the main thread: capture goes on meanwhile.
    check_capture_goes_on(a, router, watcher)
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
    mark = len(log_of(a))
    b = agent(d)
    wait_log(b, r'On LAN "home"', timeout=20, after=mark)
    page = None
    deadline = time.monotonic() + 10
    want = ("x[evil]" + "n" * 200)[:32]
    while not page or want not in page:
        assert time.monotonic() < deadline, page
        page = fetch(watcher, "netmap.htm")
        time.sleep(0.3)
    assert "Saved Laptop" in page
    assert "tv_readhost" not in log_of(b)[mark:]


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


UDHCPC_SCRIPT = """#!/bin/sh
case "$1" in
bound|renew)
    ip addr flush dev "$interface"
    ip addr add "$ip/24" dev "$interface"
    ;;
esac
exit 0
"""


def test_a_dhcp_lease_that_moves_a_host_is_logged(net, tmp_path):
    lan, router, watcher, agent = net
    conf = tmp_path / "dnsmasq.conf"
    conf.write_text(f"port=0\ninterface={router.dev}\nbind-interfaces\ndhcp-range=10.77.0.100,10.77.0.100,255.255.255.0,1h\n"
                    f"dhcp-leasefile={tmp_path / 'leases'}\ndhcp-authoritative\nno-ping\n")
    server = router.popen(["dnsmasq", "--keep-in-foreground", f"--conf-file={conf}", "--no-resolv"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        a = agent()
        wait_log(a, r"New router confidence: 2[24]0", timeout=20)
        client = lan.add_host("client", 50, gateway=1)
        client.exec("ping", "-c", "4", "-i", "0.2", router.ip)
        script = tmp_path / "udhcpc.sh"
        script.write_text(UDHCPC_SCRIPT)
        script.chmod(0o755)
        client.exec("udhcpc", "-i", client.dev, "-f", "-q", "-n", "-t", "5", "-s", str(script), timeout=30)
        assert "10.77.0.100/24" in client.exec("ip", "addr", "show", client.dev).stdout
        client.exec("ping", "-c", "2", "-i", "0.2", router.ip)
        wait_log(a, r"DHCP reassigned 10\.77\.0\.50 to 10\.77\.0\.100", timeout=10)
    finally:
        server.kill()
        server.wait()


@pytest.fixture
def two_adapters(net):
    """The agent's computer with a second adapter lan1 on a LAN of its own
    (10.78.0.0/24, router .1 answering there)."""
    lan, router, watcher, agent = net
    other = Lan()
    try:
        other.plug(watcher.ns, "lan1")
        watcher.exec("ip", "addr", "add", "10.78.0.10/24", "dev", "lan1")
        watcher.exec("ip", "route", "add", "default", "via", "10.78.0.1", "dev", "lan1", "metric", "200")
        far = other.new_ns()
        other.plug(far, "lan0")
        far.exec("ip", "addr", "add", "10.78.0.1/24", "dev", "lan0")
        yield lan, router, watcher, far, agent
    finally:
        other.remove()


def index_of(agent, addr_commas):
    m = re.search(r"Iface (\d) using Winsock IP address " + addr_commas, log_of(agent))
    assert m, log_of(agent)
    return int(m.group(1))


def test_the_view_follows_traffic_a_down_adapter_and_the_users_choice(two_adapters, tmp_path):
    lan, router, watcher, far, agent = two_adapters
    d = tmp_path / "two"
    a = agent(d)
    wait_log(a, r"Iface \d using Winsock IP address 10,78,0,10", timeout=20)
    second = index_of(a, "10,78,0,10")
    first = index_of(a, "10,77,0,10")
    assert {first, second} == {0, 1}
    mark = len(log_of(a))
    # Busy on the second adapter only: the view moves there.
    far.exec("ping", "-c", "400", "-i", "0.005", "-q", "10.78.0.10", check=False, timeout=30)
    mark = wait_log(a, rf"tv_setiface: viewing iface {second} \(lan1\)", timeout=15, after=mark)
    assert "Autoselect: switching view iface" in log_of(a)
    # The viewed adapter goes down: the lowest working one takes over.
    watcher.exec("ip", "link", "set", "lan1", "down")
    mark = wait_log(a, rf"tv_setiface: viewing iface {first} \(lan0\)", timeout=10, after=mark)
    watcher.exec("ip", "link", "set", "lan1", "up")
    watcher.exec("ip", "route", "replace", "default", "via", "10.78.0.1", "dev", "lan1", "metric", "200")
    # The user's choice through the page; it is saved and survives a restart.
    token = token_for(watcher, PORT, "admin", PASSWORD)
    r = watcher.exec("curl", "-s", "--max-time", "10", "-u", f"admin:{PASSWORD}", "-d", f"view={second}&guitok={token}",
                     f"http://127.0.0.1:{PORT}/viewnet.cgi", check=False, timeout=20)
    assert r.returncode == 0
    wait_log(a, rf"tv_setiface: viewing iface {second} \(lan1\)", timeout=10, after=mark)
    assert f"View iface: {second}\n" in (d / "orva.cfg").read_text()
    a.stop(signal.SIGKILL)
    mark = len(log_of(a))
    b = agent(d)
    wait_log(b, r"Iface \d using Winsock IP address 10,78,0,10", timeout=20, after=mark)
    page = None
    deadline = time.monotonic() + 10
    while page is None:
        assert time.monotonic() < deadline
        page = fetch(watcher, "setnet.htm")
        time.sleep(0.2)
    assert f'value="{second}" CHECKED' in page, page


def test_a_faked_hibernation_to_another_lan_forgets_the_router(net):
    lan, router, watcher, agent = net
    a = agent()
    mark = wait_log(a, r"New router confidence: 2[24]0", timeout=20)
    assert a.console("hibernat 9")[0] == "Please specify LAN status: "
    # ckcheck looks for two seconds; a busy machine may need another look.
    same = ['tv_checknet says "same net"']
    wait_until(lambda: a.console("ckcheck") == same, 15, "ckcheck: same net")
    # The router's address and MAC address changed in the tables: after the
    # resume the check finds the router's address is not the settings' one.
    a.console("hibernat 2")
    mark = wait_log(a, r"tv_clearrouter: iface 0", timeout=10, after=mark)
    # No router known now: the check asks for it, and its answer makes it
    # the router again.
    assert a.console("ckcheck") == ['tv_checknet says "changed net"']
    wait_log(a, r"Initial set of router on net 0; IP: 10\.77\.0\.1", timeout=10, after=mark)
    nodes = "\n".join(a.console("nodes"))
    assert "IP: 10.77.0.2 " in nodes, nodes  # the faked router, moved in the tables
    wait_until(lambda: a.console("ckcheck") == same, 15, "ckcheck: same net again")


def test_the_changed_lan_question_is_asked_and_ok_clears_the_tables_once(net):
    lan, router, watcher, agent = net
    a = agent()
    mark = wait_log(a, r"New router confidence: 2[24]0  old: ")
    mark = standby(a, mark)
    move_router(router, watcher)
    start = len(a.ctl.lines)
    watcher.exec("ip", "route", "replace", "default", "via", "10.77.0.2", "dev", watcher.dev)
    i = a.ctl.wait_for(lambda l: l.startswith("ask ") and '"Restart for changed LAN"' in l, 15, start)
    ask = a.ctl.lines[i]
    assert ask.endswith(" ok,cancel 2"), ask  # Cancel, keeping the tables, is the default
    qid = ask.split()[1]
    # Unanswered: nothing is cleared, and capture goes on.
    check_capture_goes_on(a, router, watcher)
    assert "Changed LAN: clearing the database" not in log_of(a)
    a.ctl.send(f"answer {qid} 1")
    wait_log(a, r"Changed LAN: clearing the database", after=mark)
    a.ctl.send(f"answer {qid} 1")
    assert a.console("ckcheck")  # a round trip through the main loop after both answers
    assert log_of(a).count("Changed LAN: clearing the database") == 1
