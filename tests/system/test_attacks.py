"""Attacks made by the real tools on a LAN of namespaces, and what the agent
says about them: port scans by nmap, a SYN flood from spoofed sources by
hping3, ARP spoofing and a MAC flood by dsniff's arpspoof and macof; and the
everyday traffic that must raise nothing.

One agent watches the LAN for the whole module, with small host-table limits
so that a flood reaches them in a moment."""

import re
import signal
import time

import pytest

from conftest import Agent, Lan, wait_iface_up

PREFIX = Lan.PREFIX
AGENT_IP = f"{PREFIX}.10"
MAX_MAC_HOSTS = 300
MAX_IP_HOSTS = 2000


class Watch:
    def __init__(self, lan, agent):
        self.lan, self.agent = lan, agent

    @property
    def ctl(self):
        return self.agent.ctl

    def mark(self):
        with self.ctl.cond:
            return len(self.ctl.lines)

    def alerts(self, start):
        with self.ctl.cond:
            return [l[len("console ALERT: "):] for l in self.ctl.lines[start:] if l.startswith("console ALERT: ")]

    def wait_alert(self, text, start, timeout=15.0):
        return self.ctl.wait_for(lambda l: l.startswith("console ALERT: ") and text in l, timeout, start)

    def table_size(self, which):
        load = " ".join(self.agent.console(f"hashload {which}", timeout=30))
        return sum(int(n) for n in re.findall(r"\d+\[(\d+)\]", load))


@pytest.fixture(scope="module")
def watch(tmp_path_factory):
    lan = Lan()
    agent = None
    try:
        lan.add_host("router", 1)
        host = lan.add_host("agent", 10, gateway=1)
        lan.add_host("server", 20, gateway=1)
        lan.add_host("client", 21, gateway=1)
        lan.add_host("other", 22, gateway=1)
        lan.add_host("attacker", 30, gateway=1)
        remote = lan.add_host("remote", None)
        remote.exec("ip", "addr", "add", "10.99.0.5/24", "dev", remote.dev)
        remote.exec("ip", "route", "add", f"{PREFIX}.0/24", "dev", remote.dev)
        d = tmp_path_factory.mktemp("attacks")
        (d / "orva.cfg").write_text(f"Max MAC hosts: {MAX_MAC_HOSTS}\nMax IP hosts: {MAX_IP_HOSTS}\n")
        agent = Agent(host.ns, d, port=8090)
        wait_iface_up(agent)
        yield Watch(lan, agent)
    finally:
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()


def test_local_computers_pinging_one_remote_address_raise_nothing(watch):
    remote = watch.lan.hosts["remote"]
    for name in ("client", "other"):
        h = watch.lan.hosts[name]
        h.exec("ip", "route", "add", "10.99.0.5/32", "dev", h.dev)
        h.exec("ip", "neigh", "replace", "10.99.0.5", "lladdr", remote.mac, "dev", h.dev)
        remote.exec("ip", "neigh", "replace", h.ip, "lladdr", h.mac, "dev", remote.dev)
    start = watch.mark()
    for name in ("client", "other"):
        r = watch.lan.hosts[name].exec("ping", "-c", "10", "-i", "0.2", "-W", "1", "10.99.0.5", check=False)
        assert " 0% packet loss" in r.stdout, r.stdout
    # The replies reach the agent's tables within a moment; give it two seconds.
    time.sleep(2)
    conns = [r for r in watch.agent.console("conns") if "10.99.0.5" in r]
    assert len(conns) == 2, conns  # both exchanges were seen
    assert not [a for a in watch.alerts(start) if "scan" in a], watch.alerts(start)


def test_a_remote_host_pinging_three_local_hosts_is_a_sweep(watch):
    remote = watch.lan.hosts["remote"]
    for name in ("server", "client", "other"):
        t = watch.lan.hosts[name]
        remote.exec("ip", "neigh", "replace", t.ip, "lladdr", t.mac, "dev", remote.dev)
    start = watch.mark()
    for name in ("server", "client", "other"):
        remote.exec("ping", "-c", "1", "-W", "1", watch.lan.hosts[name].ip, check=False)
    watch.wait_alert("IP or port scan detected from 10.99.0.5", start)


@pytest.mark.parametrize("scanner", ["client", "newcomer"])
def test_nmap_syn_scan_raises_scan_naming_the_scanner(watch, scanner):
    if scanner == "newcomer":
        # A computer the agent has never seen scans at once.
        h = watch.lan.add_host("newcomer", 40, gateway=1)
    else:
        h = watch.lan.hosts[scanner]
        h.exec("ping", "-c", "1", "-W", "1", watch.lan.hosts["server"].ip, check=False)
        time.sleep(0.5)
    start = watch.mark()
    h.exec("nmap", "-sS", "-n", "-Pn", "-T4", "--max-retries", "0", "-p", "1-300",
           watch.lan.hosts["server"].ip, timeout=60)
    watch.wait_alert(f"IP or port scan detected from {h.ip}", start, timeout=10)
    scans = [a for a in watch.alerts(start) if "scan detected" in a]
    assert len(scans) == 1, scans  # one scan, one alert


def test_arpspoof_of_the_router_raises_duplicate_address_with_both_macs(watch):
    router, client, attacker = (watch.lan.hosts[n] for n in ("router", "client", "attacker"))
    # The router answers now and then, as a router does.
    client.exec("ping", "-c", "2", "-i", "0.2", "-W", "1", router.ip, check=False)
    start = watch.mark()
    attacker.exec("timeout", "5", "arpspoof", "-i", attacker.dev, "-t", client.ip, router.ip, check=False)
    watch.wait_alert(f"IP address {router.ip} claimed in ARP by MAC {attacker.mac} while MAC {router.mac} holds it",
                     start, timeout=5)
    claims = [a for a in watch.alerts(start) if "claimed in ARP" in a]
    assert len(claims) == 1, claims  # arpspoof repeats itself every two seconds: one alert


def test_macof_leaves_the_mac_table_at_its_limit_and_the_agent_answering(watch):
    attacker = watch.lan.hosts["attacker"]
    start = watch.mark()
    attacker.exec("timeout", "5", "macof", "-i", attacker.dev, "-n", "30000", check=False, timeout=30)
    watch.wait_alert("MAC flood on network ndis_0", start)
    size = watch.table_size("hosts")
    # Trimmed to 7/8 of the limit once a second, filled again by the flood.
    assert MAX_MAC_HOSTS * 7 // 8 - 8 <= size <= MAX_MAC_HOSTS, size
    assert len([a for a in watch.alerts(start) if "MAC flood" in a]) == 1
    # The agent answers, and the LAN's own computers are still known: the
    # made-up addresses, each seen once, go first.
    assert "(up, up)" in watch.agent.console("iface")[0]
    nodes = "\n".join(watch.agent.console("nodes", timeout=30))
    for name in ("router", "server"):
        assert re.search(rf"IP: {re.escape(watch.lan.hosts[name].ip)}\b", nodes), (name, nodes[:2000])


def test_hping3_syn_flood_from_random_sources_names_the_target_and_stays_bounded(watch):
    attacker, server = watch.lan.hosts["attacker"], watch.lan.hosts["server"]
    start = watch.mark()
    attacker.exec("timeout", "3", "hping3", "-q", "-S", "--rand-source", "-p", "80", "-i", "u200", server.ip,
                  check=False, timeout=30)
    watch.wait_alert(f'Apparent "SYN" flood detected from many sources toward {server.ip} port 80', start)
    floods = [a for a in watch.alerts(start) if "flood detected" in a]
    assert len(floods) == 1, floods
    assert watch.table_size("ip") <= MAX_IP_HOSTS
    assert watch.agent.proc.poll() is None
