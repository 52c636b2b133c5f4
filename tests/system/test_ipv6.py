"""IPv6 on a LAN of namespaces with IPv6 left on: a computer that speaks
only IPv6 is on the node list and the map with its addresses, and the agent
says, in its log and on the blocking pages, what it does not cut over IPv6."""

import signal
import time

import pytest

from conftest import Agent, Lan, log_text, wait_iface_up, wait_until

PORT = 8097
PASSWORD = "ipv6-pages-30"
UNCUT = ("IPv6 is cut by port, by URL pattern and by the IPv6 addresses DNS answers give blocked names; a blocked "
         "IPv4 address and content scoring do not cut over IPv6")


def fetch(host, path):
    r = host.exec("curl", "-s", "--max-time", "10", "-u", f"admin:{PASSWORD}",
                  f"http://127.0.0.1:{PORT}/{path}", check=False, timeout=20)
    return r.stdout if r.returncode == 0 else None


@pytest.fixture
def watched(lan6, tmp_path):
    watcher = lan6.add_host("agent", 10)
    pc6 = lan6.add_host("pc6")  # no IPv4 address at all
    pc6.exec("ip", "-6", "addr", "add", f"{Lan.PREFIX6}::20/64", "dev", pc6.dev, "nodad")
    (tmp_path / "install").mkdir()
    agent = Agent(watcher.ns, tmp_path / "install", port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    try:
        deadline = time.monotonic() + 20
        while fetch(watcher, "netmap.htm") is None:
            assert agent.proc.poll() is None, "the agent ended"
            assert time.monotonic() < deadline, "the web server did not answer"
            time.sleep(0.2)
        wait_iface_up(agent)
        yield agent, watcher, pc6
    finally:
        agent.stop(signal.SIGKILL)


def test_ipv6_only_computer_is_listed_and_mapped_and_uncut_ipv6_is_said(watched):
    agent, watcher, pc6 = watched
    mac = pc6.mac
    line = ""
    deadline = time.monotonic() + 20
    while True:
        pc6.exec("ping", "-6", "-c", "1", "-W", "1", f"{Lan.PREFIX6}::10", check=False)
        # From its link-local address, once that has passed duplicate address detection.
        pc6.exec("ping", "-6", "-c", "1", "-W", "1", f"ff02::1%{pc6.dev}", check=False)
        nodes = "\n".join(agent.console("nodes"))
        line = next((ln for ln in nodes.splitlines() if f"Ethernet: {mac} " in ln), "")
        if (f"{Lan.PREFIX6}::20" in line and " fe80::" in line) or time.monotonic() > deadline:
            break
        # Each listing fills the agent's standard output, which nobody reads.
        time.sleep(0.5)
    # No IPv4 address; its global address and its link-local one, in their RFC 5952 form.
    assert f"Ethernet: {mac} IP: 0.0.0.0 via " in line, nodes
    addrs = line.split(" IPv6: ")[1].split()
    assert f"{Lan.PREFIX6}::20" in addrs, line
    assert any(a.startswith("fe80::") for a in addrs), line
    # The agent's own computer keeps its IPv4 address beside its IPv6 ones.
    own = next(ln for ln in nodes.splitlines() if "IP: 10.77.0.10 " in ln)
    assert f"{Lan.PREFIX6}::10" in own, nodes

    page = fetch(watcher, "netmap.htm")
    assert f'<span class="netmapip6" >{Lan.PREFIX6}::20</span>' in page
    assert mac.replace(":", "-").upper() in page

    # Blocking is not shown as whole: the log at start and the blocking pages say what is left.
    assert UNCUT in log_text(agent)
    bar = fetch(watcher, "blockbar.htm")
    assert f'<div class="ipv6note">{UNCUT}</div>' in bar


# Sends one frame built by scapy from a host of the LAN: argv[1] is the frame in hex.
SEND_FRAME = '''
import sys
from scapy.all import Ether, sendp
sendp(Ether(bytes.fromhex(sys.argv[1])), iface="lan0", count=int(sys.argv[2]), inter=0.2, verbose=False)
'''


def send_from(host, frame, count=1):
    from scapy.all import raw
    host.exec("/usr/bin/python3", "-c", SEND_FRAME, raw(frame).hex(), str(count))


def test_ipv6_only_computer_is_new_and_a_second_mac_for_its_address_is_a_duplicate(watched, lan6):
    """A second MAC advertising an address, and one probing for it, while its holder answers."""
    from scapy.all import Ether, IPv6, ICMPv6ND_NA, ICMPv6NDOptDstLLAddr
    agent, watcher, pc6 = watched
    with agent.ctl.cond:
        start = len(agent.ctl.lines)
    addr = f"{Lan.PREFIX6}::20"
    # A new computer that speaks only IPv6: the new-computer event (its alert
    # waits out the quiet minutes after a start, which the unit tests cover).
    newcomer = lan6.add_host("newcomer")
    newcomer.exec("ip", "-6", "addr", "add", f"{Lan.PREFIX6}::30/64", "dev", newcomer.dev, "nodad")
    from test_metrics_events import events

    def announced():
        newcomer.exec("ping", "-6", "-c", "1", "-W", "1", f"{Lan.PREFIX6}::10", check=False)
        return [e for e in events(agent) if e["type"] == "host_new" and e["mac"] == newcomer.mac]
    new = wait_until(announced, 20, "no new-computer event")
    assert new[0]["ip"] == "0.0.0.0" and new[0]["iface"] == 0, new
    # The first computer speaks, so that it holds its address.
    pc6.exec("ping", "-6", "-c", "1", "-W", "1", f"{Lan.PREFIX6}::10", check=False)

    # A second MAC advertises the address the first one holds.
    attacker = lan6.add_host("attacker")
    na = (Ether(src=attacker.mac, dst="33:33:00:00:00:01") /
          IPv6(src="fe80::bad", dst="ff02::1", hlim=255) /
          ICMPv6ND_NA(tgt=addr, R=0, S=0, O=1) / ICMPv6NDOptDstLLAddr(lladdr=attacker.mac))
    send_from(attacker, na)
    text = f"IPv6 address {addr} claimed in neighbour discovery by MAC {attacker.mac} while MAC {pc6.mac} holds it"
    agent.ctl.wait_for(lambda l: text in l, 10, start)

    # The kernel of another computer probes for the newcomer's address before
    # it takes it (an alert of its own: each address has its repeat pause).
    prober = lan6.add_host("prober")
    newcomer.exec("ping", "-6", "-c", "1", "-W", "1", f"{Lan.PREFIX6}::10", check=False)
    prober.exec("ip", "-6", "addr", "add", f"{Lan.PREFIX6}::30/64", "dev", prober.dev)
    text = (f"IPv6 address {Lan.PREFIX6}::30 probed in duplicate address detection by MAC {prober.mac} "
            f"while MAC {newcomer.mac} holds it")
    agent.ctl.wait_for(lambda l: text in l, 10, start)


def test_router_advertising_itself_is_shown_as_a_router(watched, lan6):
    from scapy.all import Ether, IPv6, ICMPv6ND_RA, ICMPv6NDOptPrefixInfo, ICMPv6NDOptSrcLLAddr
    agent, watcher, pc6 = watched
    router = lan6.add_host("router6")
    page_of = f"machost.htm?host={router.mac.replace(':', '-').upper()}"
    ra = (Ether(src=router.mac, dst="33:33:00:00:00:01") / IPv6(src="fe80::1", dst="ff02::1", hlim=255) /
          ICMPv6ND_RA(routerlifetime=1800) / ICMPv6NDOptSrcLLAddr(lladdr=router.mac) /
          ICMPv6NDOptPrefixInfo(prefix="2001:db8:78::", prefixlen=64))
    # Not a router before it says so.
    send_from(router, Ether(src=router.mac, dst="33:33:00:00:00:01") / IPv6(src="fe80::1", dst="ff02::1"))
    page = None
    deadline = time.monotonic() + 15
    while page is None and time.monotonic() < deadline:
        page = fetch(watcher, page_of)
        time.sleep(0.3)
    assert page and "<th>Router</th><td>No</td>" in page, page
    send_from(router, ra, count=3)
    page = fetch(watcher, page_of)
    assert "<th>Router</th><td>Yes</td>" in page, page
    assert 'src="rte.jpg"' in fetch(watcher, "netmap.htm")
