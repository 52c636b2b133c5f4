"""IPv6 on a LAN of namespaces with IPv6 left on: a computer that speaks
only IPv6 is on the node list and the map with its addresses, and the agent
says, in its log and on the blocking pages, what it does not cut over IPv6."""

import signal
import time

import pytest

from conftest import Agent, Lan, log_text, wait_iface_up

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
