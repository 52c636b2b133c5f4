"""Cutting over IPv6 on a LAN of namespaces. The agent runs on the computer
that makes the connections (::10); a router (::1) holds the far addresses on
its loopback and serves them: 2001:db8:99::21 is what dnsmasq (on ::2)
answers for the blocked name blocked6.test, 2001:db8:99::22 is not blocked.
Both answer web pages (python3 -m http.server), and line servers on port 23
and the blocked port 2323."""

import re
import signal
import subprocess

import pytest
from scapy.all import IPv6, TCP, Ether

from conftest import Agent, Capture, Lan, curl, gui_fetch, log_text, ready, wait_iface_up, wait_log, wait_until
from test_connpages import rows
from test_cutting import LINE_SERVER, community_file

PORT = 8098
PASSWORD = "ipv6-cut-30"
P6 = Lan.PREFIX6
AGENT6, ROUTER6 = f"{P6}::10", f"{P6}::1"
BLOCKED6, OPEN6 = "2001:db8:99::21", "2001:db8:99::22"
NAME = "blocked6.test"

RECORDS = [
    f"type: DomainName\r\ndomain_name: {NAME}\r\nStatus: Blocked\r\nReason: Ads\r\n",
    "type: Port\r\nport: 2323\r\nprotocol: TCP\r\ndirection: both   \r\nStatus: Blocked\r\nReason: Hacking\r\n",
    "type: FilePath\r\npattern: /ads/*\r\nStatus: Blocked\r\nReason: Ads\r\n",
]

DNSMASQ_CONF = f"""no-resolv
no-hosts
bind-interfaces
listen-address={Lan.PREFIX}.2
user=root
address=/{NAME}/{BLOCKED6}
"""

# The line server of the IPv4 tests on an IPv6 socket, on the port given.
LINE_SERVER6 = LINE_SERVER.replace("socket.socket()", "socket.socket(socket.AF_INET6)").replace(
    "(sys.argv[1], 23)", "(sys.argv[1], int(sys.argv[2]))")
assert LINE_SERVER6.count("AF_INET6") == 1 and "int(sys.argv[2])" in LINE_SERVER6


@pytest.fixture(scope="module")
def cut6(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("cut6")
    lan = Lan(ipv6=True)
    procs = []
    agent = None
    try:
        router = lan.add_host("router", 1)
        for a in (BLOCKED6, OPEN6):
            router.exec("ip", "-6", "addr", "add", f"{a}/128", "dev", "lo")
        site = tmp / "site"
        (site / "ads").mkdir(parents=True)
        (site / "index.html").write_text("<html>REAL-CONTENT-END</html>\n")
        (site / "news.html").write_text("<html>NEWS-END</html>\n")
        (site / "ads" / "x.html").write_text("<html>ADS-CONTENT</html>\n")
        web = router.popen(["/usr/bin/python3", "-m", "http.server", "80", "--bind", "::", "--directory", str(site)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(web)
        dns = lan.add_host("dns", 2)
        conf = tmp / "dnsmasq.conf"
        conf.write_text(DNSMASQ_CONF)
        procs.append(dns.popen(["dnsmasq", "--keep-in-foreground", f"--conf-file={conf}", "--pid-file="],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        host = lan.add_host("agent", 10, nameserver=2)
        host.exec("ip", "-6", "route", "add", "2001:db8:99::/64", "via", ROUTER6)
        install = tmp / "install"
        install.mkdir()
        (install / "local.cdb").write_bytes(community_file(RECORDS))
        agent = Agent(host.ns, install, port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
        wait_until(lambda: curl(host, f"http://127.0.0.1:{PORT}/blankpage.htm").returncode == 0, 20,
                   "the web server did not answer")
        wait_iface_up(agent)
        wait_until(lambda: b"REAL-CONTENT-END" in curl(host, "-6", f"http://[{OPEN6}]/").stdout, 20,
                   "the router's web server did not answer")
        yield agent, host, router, tmp
    finally:
        for p in procs:
            p.kill()
            p.wait()
        if agent:
            agent.stop(signal.SIGKILL)
        lan.remove()


def check_checksum(pkt):
    """The TCP checksum as a fresh computation over the IPv6 pseudo-header gives it."""
    again = Ether(bytes(pkt))
    del again[TCP].chksum
    again = Ether(bytes(again))
    assert pkt[TCP].chksum == again[TCP].chksum, pkt.summary()


def line_cut(host, router, tmp, addr, port):
    """curl -6 to a line server on the router, its input kept open so that
    only a cut ends it: curl's error, how the server saw it end, and the
    server's capture."""
    line = router.popen(["/usr/bin/python3", "-c", LINE_SERVER6, "::", str(port)], stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL)
    try:
        ready(line)
        cap = Capture(router, tmp / f"line{port}.pcap", "lan0", f"ip6 and tcp port {port}")
        c = host.popen(["curl", "-6", "-s", "-S", "--max-time", "8", f"telnet://[{addr}]:{port}"],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        _, err = c.communicate(timeout=15)
        ended = line.communicate(timeout=20)[0].decode().splitlines()
        return err, ended, cap.packets()
    finally:
        line.kill()
        line.wait()


def expect_resets(packets, host, router, addr, port):
    """The forged resets the server got, in the client's name: its MAC is the
    agent's computer's, and each sits at the client's next sequence number."""
    syn = next(p for p in packets if p[TCP].flags == "S" and p[IPv6].src == AGENT6)
    forged = [p for p in packets if p[IPv6].src == AGENT6 and p[TCP].flags.R and p[IPv6].hlim == 64
              and p[TCP].window == 0 and p[TCP].dport == port]
    assert forged, [p.summary() for p in packets]
    first = forged[0]
    assert (first[Ether].src, first[Ether].dst) == (host.mac, router.mac)
    assert (first[IPv6].version, first[IPv6].tc, first[IPv6].fl, first[IPv6].plen, first[IPv6].nh) == (6, 0, 0, 20, 6)
    assert (first[IPv6].dst, first[TCP].sport) == (addr, syn[TCP].sport)
    assert first[TCP].seq == syn[TCP].seq + 1
    assert (first[TCP].dataofs, int(first[TCP].flags), first[TCP].urgptr, len(first[TCP].payload)) == (5, 0x04, 0, 0)
    for p in forged:
        check_checksum(p)


def test_blocked_name_over_ipv6_gets_the_blocked_page_and_the_log_names_its_address(cut6):
    agent, host, router, tmp = cut6
    cap = Capture(host, tmp / "page6.pcap", "lo", f"ip6 and tcp and host {BLOCKED6}")
    r = curl(host, "-6", f"http://{NAME}/")
    packets = cap.packets()
    body = r.stdout.decode(errors="replace")
    assert "REAL-CONTENT-END" not in body, body
    # The agent's web server answers on its IPv4 address: the page sends the browser there.
    m = re.search(r'location\.href="http://([\d.]+):(\d+)/blankpage\.htm\?conn=(\d+)"', body)
    assert m and (m.group(1), int(m.group(2))) == (host.ip, PORT), (body, r.stderr)
    # It names the cut connection, whose record gives the reason.
    assert int(m.group(3)) != 0, body
    info = gui_fetch(host, PORT, PASSWORD, f"blankpage.htm?conn={m.group(3)}")
    assert "Web connection info not found" not in info and "Ads" in info, info
    logged = wait_log(agent, rf"IP address {re.escape(BLOCKED6)} blocked; connection {re.escape(AGENT6)}<->"
                             rf"{re.escape(BLOCKED6)}, ports (\d+)<->80 \(Ads\)\.")
    assert logged, log_text(agent)[-2000:]
    # The page as this computer's stack got it: from the site, FIN+PSH+ACK, 512 bytes.
    page = [p for p in packets if IPv6 in p and p[IPv6].src == BLOCKED6 and len(p[TCP].payload) == 512]
    assert page, [p.summary() for p in packets]
    seg = page[0]
    assert (seg[IPv6].dst, seg[TCP].sport, int(seg[TCP].flags), seg[TCP].window) == (AGENT6, 80, 0x19, 4444)
    check_checksum(Ether() / seg[IPv6])


def test_blocked_address_and_blocked_port_are_reset_at_both_ends(cut6):
    agent, host, router, tmp = cut6
    curl(host, "-6", f"http://{NAME}/")  # the address is learned from the answer
    cases = [(BLOCKED6, 23, rf"IP address {re.escape(BLOCKED6)} blocked; connection {re.escape(AGENT6)}<->"
                            rf"{re.escape(BLOCKED6)}, ports \d+<->23 \(Ads\)\."),
             (OPEN6, 2323, rf"port 2323 blocked; connection {re.escape(AGENT6)}<->{re.escape(OPEN6)}, "
                           rf"ports \d+<->2323 was cut\.")]
    for addr, port, line in cases:
        err, ended, packets = line_cut(host, router, tmp, addr, port)
        assert re.search(rb"Connection reset by peer|Connection refused|Failed to connect", err), err
        # The server's end was reset, or never got past the handshake.
        assert ended in (["accepted", "reset"], ["no connection"]), (port, ended)
        assert router.exec("ss", "-Htn", "state", "established", f"( sport = :{port} )").stdout.strip() == ""
        expect_resets(packets, host, router, addr, port)
        assert wait_log(agent, line), log_text(agent)[-2000:]


def test_unblocked_site_passes_and_a_url_pattern_cuts_only_its_page(cut6):
    agent, host, router, tmp = cut6
    r = curl(host, "-6", f"http://[{OPEN6}]/news.html")
    assert r.returncode == 0 and b"NEWS-END" in r.stdout, r.stderr
    r = curl(host, "-6", f"http://[{OPEN6}]/ads/x.html")
    assert b"ADS-CONTENT" not in r.stdout
    assert re.search(rb"blankpage\.htm\?conn=[1-9]\d*", r.stdout), (r.stdout, r.stderr)
    assert wait_log(agent, rf'URL matching "/ads/" blocked, connection between {re.escape(AGENT6)}<->'
                           rf'{re.escape(OPEN6)}, ports \d+<->80 was cut\.'), log_text(agent)[-2000:]
    r = curl(host, "-6", f"http://[{OPEN6}]/")
    assert r.returncode == 0 and b"REAL-CONTENT-END" in r.stdout, r.stderr


def test_ipv6_connection_is_listed_with_its_addresses_and_killed_at_both_ends(cut6):
    agent, host, router, tmp = cut6
    port = 2424
    line = router.popen(["/usr/bin/python3", "-c", LINE_SERVER6, "::", str(port)], stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL)
    c = None
    try:
        ready(line)
        c = host.popen(["curl", "-6", "-s", "-S", "--max-time", "20", f"telnet://[{OPEN6}]:{port}"],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert line.stdout.readline() == b"accepted\n"

        def live():
            # Filtered by either end's address, in its usual or a longer text.
            listed = rows(gui_fetch(host, PORT, PASSWORD, f"connlist.htm?prot=tcp&host={AGENT6}"))
            by_far = rows(gui_fetch(host, PORT, PASSWORD, "connlist.htm?prot=tcp&host=2001:db8:99:0:0:0:0:22"))
            assert all(OPEN6 in (r["a"], r["b"]) for r in by_far), by_far
            if not any(r["pb"] == port for r in by_far):
                return []
            return [r for r in listed if (r["a"], r["b"], r["pb"]) == (AGENT6, OPEN6, port)
                    and r["state"] == "established"]
        wait_until(lambda: live(), 10, "the IPv6 connection is not listed")
        # An IPv4 address filters out every IPv6 connection.
        by_v4 = rows(gui_fetch(host, PORT, PASSWORD, f"connlist.htm?prot=tcp&host={host.ip}"))
        assert all(":" not in r["a"] + r["b"] for r in by_v4), by_v4
        row = live()[0]
        detail = gui_fetch(host, PORT, PASSWORD, f"connview.htm?index={row['index']}&ptr={row['ptr']}")
        assert f"machost.htm?host={AGENT6}" in detail and f"hostinfo.htm?host={OPEN6}" in detail, detail
        page = gui_fetch(host, PORT, PASSWORD, "killcn.cgi", data=f"index={row['index']}&ptr={row['ptr']}")
        assert "Bad connection" not in page, page
        # The connection's next segment carries the resets both ways.
        c.stdin.write(b"after the kill\n")
        c.stdin.flush()
        _, err = c.communicate(timeout=25)
        assert c.returncode != 0 and re.search(rb"reset|Recv failure|Send failure", err), (c.returncode, err)
        assert line.stdout.readline() == b"reset\n"
        state = [r["state"] for r in rows(gui_fetch(host, PORT, PASSWORD, "connlist.htm?prot=tcp"))
                 if (r["index"], r["ptr"]) == (row["index"], row["ptr"])]
        assert state in ([], ["killed"]), state
    finally:
        for p in (c, line):
            if p and p.poll() is None:
                p.kill()
            if p:
                p.wait()
