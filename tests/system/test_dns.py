"""Names from DNS on a LAN of namespaces: dnsmasq serves names on .2 and .3,
dig and curl run on the agent's computer (.10), and the router (.1) holds
the remote addresses (198.51.100.0/24, 10.1.1.1, 192.168.5.5) and serves a
web page on all of them."""

import re
import subprocess
import time

import pytest
from scapy.all import DNS, DNSQR, DNSRR, IP, UDP, Ether

from conftest import Capture, Lan, curl, gui_fetch, lan_run, log_text, send_frame, wait_until

PORT = 8096
PASSWORD = "dns-18"
PREFIX = Lan.PREFIX
ROUTER_IP, DNS1_IP, DNS2_IP, AGENT_IP = (f"{PREFIX}.{n}" for n in (1, 2, 3, 10))
UNASKED_IP = f"{PREFIX}.6"
WEB_IP = "198.51.100.7"        # adsite.test and tracker.test, both blocked
KNOWN_IP = "198.51.100.9"      # www.known.test
PTR_IP = "198.51.100.12"       # its PTR record names it
UNNAMED = ["198.51.100.8", "198.51.100.11"]
PRIVATE = ["10.1.1.1", "192.168.5.5"]

DNSMASQ_CONF = """no-resolv
no-hosts
bind-interfaces
listen-address={ip}
user=root
address=/www.known.test/198.51.100.9
address=/adsite.test/198.51.100.7
address=/tracker.test/198.51.100.7
address=/missing.test/
ptr-record=12.100.51.198.in-addr.arpa,ptr-named.test
"""



def gui(host, path, data=None):
    return gui_fetch(host, PORT, PASSWORD, path, data)


def dig(host, server, *args):
    r = host.exec("dig", f"@{server}", "+tries=1", "+time=3", *args, check=False, timeout=15)
    return r.stdout





@pytest.fixture(scope="module")
def dnslan(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("dns")
    with lan_run() as run:
        lan = run.lan
        router = lan.add_host("router", 1)
        # The far addresses are the router's own.
        for a in [WEB_IP, KNOWN_IP, PTR_IP] + UNNAMED + PRIVATE:
            router.exec("ip", "addr", "add", f"{a}/32", "dev", "lo")
        run.serve_pages(router, "0.0.0.0")
        servers = {}
        for name, ip in (("dns1", DNS1_IP), ("dns2", DNS2_IP)):
            h = lan.add_host(name, int(ip.rsplit(".", 1)[1]))
            conf = tmp / f"{name}.conf"
            conf.write_text(DNSMASQ_CONF.format(ip=ip))
            run.procs.append(h.popen(["dnsmasq", "--keep-in-foreground", f"--conf-file={conf}", "--pid-file="],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            servers[name] = h
        forger = lan.add_host("forger", 6)
        # The agent's computer knows one name server; the second is learned from traffic.
        host = lan.add_host("agent", 10, gateway=1, nameserver=2)
        install = tmp / "install"
        install.mkdir()
        agent = run.start_agent(host, install, PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
        for h in (router, servers["dns1"], servers["dns2"], forger):
            h.exec("ping", "-c", "1", "-W", "2", AGENT_IP)
        yield agent, host, router, servers, forger, tmp


def dns_slots(agent):
    line = next(l for l in agent.console("tarvik") if "DNS[0]" in l)
    return re.search(r"DNS\[0\]: (\S+)\s+DNS\[1\]: (\S+)", line).groups()


def inlist(agent):
    return "\n".join(agent.console("inlist"))


def forge_answer(forger, src, name, addr):
    """A response from src port 53 to the agent's computer, sent by another
    computer of the LAN."""
    agent_mac = forger.exec("ip", "neigh", "show", AGENT_IP).stdout.split("lladdr ")[1].split()[0]
    send_frame(forger, Ether(dst=agent_mac) / IP(src=src, dst=AGENT_IP) / UDP(sport=53, dport=40000) /
               DNS(id=7, qr=1, rd=1, ra=1, qd=DNSQR(qname=name), an=DNSRR(rrname=name, type="A", ttl=300, rdata=addr)))


def test_answers_name_hosts_and_only_asked_servers_are_remembered(dnslan):
    agent, host, router, servers, forger, tmp = dnslan
    assert dns_slots(agent) == (DNS1_IP, "0.0.0.0")
    # Anyone can answer from port 53: one that was not asked takes no slot.
    forge_answer(forger, UNASKED_IP, "nobody.test", "198.51.100.99")
    # Seen and read: its answer names the host all the same.
    wait_until(lambda: re.search(r"^198\.51\.100\.99 - \d+ - 0 - nobody\.test$", inlist(agent), re.M), 5, inlist(agent))
    assert dns_slots(agent) == (DNS1_IP, "0.0.0.0")

    assert KNOWN_IP in dig(host, DNS2_IP, "www.known.test")
    wait_until(lambda: re.search(rf"^{re.escape(KNOWN_IP)} - \d+ - 0 - www\.known\.test$", inlist(agent), re.M),
             5, inlist(agent))
    assert dns_slots(agent) == (DNS1_IP, DNS2_IP)
    # The query's connection tells what the name is.
    listing = gui(host, "connlist.htm")
    texts = [gui(host, "connview.htm?" + q) for q in set(re.findall(r'connview\.htm\?(index=\d+&ptr=\d+)', listing))]
    assert any(re.search(rf'DNS:</td><td>Name (&quot;|")www\.known\.test(&quot;|") is IP {re.escape(KNOWN_IP)}', t)
               for t in texts), listing

    # A name error changes nothing; a PTR answer names the host.
    assert "NXDOMAIN" in dig(host, DNS1_IP, "missing.test")
    assert "ptr-named.test" in dig(host, DNS1_IP, "-x", PTR_IP)
    wait_until(lambda: re.search(rf"^{re.escape(PTR_IP)} - \d+ - 0 - ptr-named\.test$", inlist(agent), re.M),
             5, inlist(agent))
    assert "missing.test" not in inlist(agent)

    # The map shows the names of the hosts it was talking to.
    host.exec("ping", "-c", "1", "-W", "2", KNOWN_IP)
    assert "www.known.test" in gui(host, f"connmap.htm?host={AGENT_IP}")


def test_unnamed_remote_addresses_get_ptr_queries_in_turn(dnslan):
    agent, host, router, servers, forger, tmp = dnslan
    # Both servers are known before the addresses appear.
    dig(host, DNS2_IP, "www.known.test")
    wait_until(lambda: dns_slots(agent) == (DNS1_IP, DNS2_IP), 5)
    caps = {name: Capture(servers[name], tmp / f"{name}.pcap", "lan0", f"udp dst port 53 and src host {AGENT_IP}")
            for name in servers}
    for a in UNNAMED + PRIVATE:
        host.exec("ping", "-c", "1", "-W", "2", a)
    # The ageing pass looks up every fifth second.
    time.sleep(12)
    # The hub shows every frame to both servers: the destination tells which was asked.
    queries = {}
    for cap in caps.values():
        for p in cap.packets():
            if DNS in p and p[DNS].qr == 0 and p[DNSQR].qtype == 12:
                queries.setdefault(p[DNSQR].qname.decode(), []).append((p[IP].dst, bytes(p[UDP].payload)))
    names = {f"{'.'.join(reversed(a.split('.')))}.in-addr.arpa." for a in UNNAMED}
    for a in PRIVATE:
        assert f"{'.'.join(reversed(a.split('.')))}.in-addr.arpa." not in queries, queries
    assert names <= set(queries), queries
    firsts = sorted((q[0][1][:2], q[0][0], n) for n, q in queries.items() if n in names)
    ids = [int.from_bytes(f[0], "big") for f in firsts]
    # Consecutive identifiers, one query to each server.
    assert ids[1] == ids[0] + 1 and {f[1] for f in firsts} == {DNS1_IP, DNS2_IP}, firsts
    for ident, _, n in firsts:
        labels = b"".join(bytes([len(p)]) + p.encode() for p in n.rstrip(".").split("."))
        want = ident + b"\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00" + labels + b"\x00\x00\x0c\x00\x01"
        got = next(q[1] for q in queries[n] if q[1][:2] == ident)
        assert got == want, (got.hex(), want.hex())


def test_blocked_name_teaches_its_address_and_forged_answers_block_nothing(dnslan):
    agent, host, router, servers, forger, tmp = dnslan
    for name in ("adsite.test", "tracker.test"):
        gui(host, "editurl.cgi", f"urlname={name}&editurl=Save&reason=Ads")
    names = gui(host, "urls.htm")
    assert "adsite.test" in names and "tracker.test" in names, names
    # Before the answer the address passes.
    r = curl(host, f"http://{WEB_IP}/news.html")
    assert b"NEWS-END" in r.stdout, r.stderr

    assert WEB_IP in dig(host, DNS1_IP, "adsite.test")
    time.sleep(0.5)
    r = curl(host, f"http://{WEB_IP}/news.html")
    body = r.stdout.decode(errors="replace")
    assert "NEWS-END" not in body
    assert re.search(r'location\.href="http://[\d.]+:\d+/blankpage\.htm\?conn=\d+"', body), (body, r.stderr)
    wait_until(lambda: re.search(rf"IP address {re.escape(WEB_IP)} blocked; connection .* \(Ads\)\.", log_text(agent)),
             10, log_text(agent)[-2000:])

    # The other blocked name answers the same address: a cross-match, written once.
    assert WEB_IP in dig(host, DNS1_IP, "tracker.test")
    wait_until(lambda: f"tvdn_ckdnp: cross-matched IP address {WEB_IP}" in log_text(agent), 10,
             log_text(agent)[-2000:])
    assert "tvdn_ckdnp: dnp name tracker.test  cip name adsite.test" in log_text(agent)

    # A forged answer from the name server's address naming the router blocks nothing.
    forge_answer(forger, DNS1_IP, "adsite.test", ROUTER_IP)
    wait_until(lambda: re.search(rf"^{re.escape(ROUTER_IP)} - \d+ - 0 - adsite\.test$", inlist(agent), re.M), 5,
             inlist(agent))
    r = curl(host, f"http://{ROUTER_IP}/news.html")
    assert b"NEWS-END" in r.stdout, (r.stdout[-300:], r.stderr)
    assert f"{ROUTER_IP} blocked" not in log_text(agent)
