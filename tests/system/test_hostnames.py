"""Names people recognise, on a LAN of namespaces: the maker of a card from
its MAC address, "(random MAC)" for a locally administered one, a name a real
avahi-daemon publishes over mDNS, and crafted mDNS and LLMNR answers."""

import re
import subprocess
import time

import pytest
from scapy.all import DNS, DNSRR, IP, UDP, Ether

from conftest import Lan, curl, end_process, lan_run, log_text, send_frame, wait_until

PORT = 8097
PASSWORD = "names-29"
PREFIX = Lan.PREFIX
OUI = "/usr/share/ieee-data/oui.csv"

DBUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={sock}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
"""
# Only what avahi-publish adds is published: the daemon's own host name would
# name the computer first.
AVAHI_CONF = """[server]
host-name=avahi-own
use-ipv4=yes
use-ipv6=no
allow-interfaces=lan0
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=no
publish-hinfo=no
publish-workstation=no
"""


def gui(host, path):
    r = curl(host, "-u", f"admin:{PASSWORD}", f"http://127.0.0.1:{PORT}/{path}")
    assert r.returncode == 0, r.stderr
    return r.stdout.decode(errors="replace")


def a_maker():
    """A listed prefix and its maker, one whose name is plain text."""
    for line in open(OUI, encoding="utf-8", errors="replace"):
        m = re.match(r"MA-L,([0-9A-F]{6}),([A-Za-z][A-Za-z0-9 ]{2,20}),", line)
        if m and not int(m.group(1)[:2], 16) & 3:
            p = m.group(1)
            return f"{p[0:2]}:{p[2:4]}:{p[4:6]}".lower(), m.group(2).strip()
    pytest.fail("no plain maker in the list")


def node_line(agent, ip):
    return next((l for l in agent.console("nodes") if f"IP: {ip} " in l), "")


@pytest.fixture(scope="module")
def named(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("names")
    with lan_run() as run:
        lan = run.lan
        router = lan.add_host("router", 1)
        host = lan.add_host("agent", 10, gateway=1)
        avahi = lan.add_host("avahi", 30)
        crafted = lan.add_host("crafted", 31)
        maker = lan.add_host("maker", 32)
        prefix, org = a_maker()
        maker.exec("ip", "link", "set", "lan0", "address", prefix + ":00:00:32")
        (tmp / "install").mkdir()
        agent = run.start_agent(host, tmp / "install", PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
        yield agent, host, router, avahi, crafted, maker, org, tmp


def test_makers_and_random_addresses_show_where_there_is_no_name(named):
    agent, host, router, avahi, crafted, maker, org, tmp = named

    def shown():
        for h in (router, maker):
            h.exec("ping", "-c", "1", "-W", "1", host.ip, check=False)
        page = gui(host, "netmap.htm")
        return f"({org})" in page and "(random MAC)" in page and page

    wait_until(shown, 15, "makers on the map")
    assert f"({org})" in node_line(agent, maker.ip)
    # veth addresses are locally administered.
    assert "(random MAC)" in node_line(agent, router.ip)


def test_avahi_published_name_and_service_name_its_host(named):
    agent, host, router, avahi, crafted, maker, org, tmp = named
    sock = tmp / "bus"
    (tmp / "dbus.conf").write_text(DBUS_CONF.format(sock=sock))
    (tmp / "avahi.conf").write_text(AVAHI_CONF)
    procs = []
    try:
        procs.append(avahi.popen(["dbus-daemon", f"--config-file={tmp / 'dbus.conf'}", "--nofork", "--nopidfile"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(sock.exists, 5, "no bus")
        procs.append(avahi.popen(["env", f"DBUS_SYSTEM_BUS_ADDRESS=unix:path={sock}", "avahi-daemon",
                                  "-f", str(tmp / "avahi.conf"), "--no-chroot", "--no-drop-root", "--no-rlimits"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        procs.append(avahi.popen(["env", f"DBUS_SYSTEM_BUS_ADDRESS=unix:path={sock}", "avahi-publish", "-a", "-R",
                                  "tvbox.local", avahi.ip], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: "(tvbox)" in node_line(agent, avahi.ip), 15, "the name in nodes")
        assert re.search(r">\s*tvbox\s*</td>", gui(host, "netmap.htm"))
        # A service offered on that name: its instance name is what people know the box by.
        procs.append(avahi.popen(["env", f"DBUS_SYSTEM_BUS_ADDRESS=unix:path={sock}", "avahi-publish-service",
                                  "-H", "tvbox.local", "Living <b>Room</b> TV", "_airplay._tcp", "7000"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: "(Living <b>Room</b> TV)" in node_line(agent, avahi.ip), 15, "the instance name in nodes")
        assert re.search(r">\s*Living &lt;b&gt;Room&lt;/b&gt; TV\s*</td>", gui(host, "netmap.htm"))
    finally:
        for p in reversed(procs):
            end_process(p)


def test_crafted_mdns_and_llmnr_answers(named):
    agent, host, router, avahi, crafted, maker, org, tmp = named
    mac = crafted.mac
    crafted.exec("ping", "-c", "1", "-W", "1", host.ip, check=False)
    # Answers for another address name nobody.
    other = Ether(src=mac, dst="01:00:5e:00:00:fb") / IP(src=crafted.ip, dst="224.0.0.251") / \
        UDP(sport=5353, dport=5353) / DNS(qr=1, aa=1, an=DNSRR(rrname="thief.local", type="A", rdata=maker.ip))
    send_frame(crafted, other)
    script = Ether(src=mac, dst="01:00:5e:00:00:fb") / IP(src=crafted.ip, dst="224.0.0.251") / \
        UDP(sport=5353, dport=5353) / \
        DNS(qr=1, aa=1, an=DNSRR(rrname="<script>x</script>.local", type="A", rdata=crafted.ip))
    send_frame(crafted, script)
    wait_until(lambda: "<script>x</script>" in node_line(agent, crafted.ip), 10, "the name in nodes")
    page = gui(host, "netmap.htm")
    assert "&lt;script&gt;x&lt;/script&gt;" in page and "<script>x" not in page
    assert "thief" not in "\n".join(agent.console("nodes"))
    # An LLMNR answer, sent to the asker from port 5355.
    llmnr = Ether(src=mac) / IP(src=crafted.ip, dst=host.ip) / UDP(sport=5355, dport=49152) / \
        DNS(qr=1, an=DNSRR(rrname="WINBOX7", type="A", rdata=crafted.ip))
    send_frame(crafted, llmnr)
    wait_until(lambda: "(WINBOX7)" in node_line(agent, crafted.ip), 10, "the name in nodes")


def test_missing_maker_list_is_one_line(netns, start_agent, tmp_path):
    a = start_agent(env={"TARVIK_ADMIN_PASSWORD": PASSWORD, "TARVIK_OUI_FILE": str(tmp_path / "absent.csv")})
    assert a.console("nodes") == ["No computers found on the network yet."]
    wait_until(lambda: "No MAC vendor list" in log_text(a), 5, "no line about the list")
    time.sleep(0.5)
    lines = [l for l in log_text(a).splitlines() if "vendor" in l]
    assert len(lines) == 1 and "No MAC vendor list" in lines[0], lines
    assert a.proc.poll() is None


def test_ssdp_notify_shows_its_server_text_on_the_host_page(named):
    agent, host, router, avahi, crafted, maker, org, tmp = named
    crafted.exec("ping", "-c", "1", "-W", "1", host.ip, check=False)
    text = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n" \
           "SERVER: Linux/6.1 UPnP/1.0 <b>TV</b>/2.4\r\n\r\n"
    pkt = Ether(src=crafted.mac, dst="01:00:5e:7f:ff:fa") / IP(src=crafted.ip, dst="239.255.255.250") / \
        UDP(sport=40001, dport=1900) / text.encode()
    page_of = f"machost.htm?host={crafted.mac.replace(':', '-').upper()}"
    send_frame(crafted, pkt)
    page = wait_until(lambda: (p := gui(host, page_of)) and "UPnP/1.0" in p and p, 10, "no device text")
    assert re.search(r"<th>Device</th><td>Linux/6\.1 UPnP/1\.0 &lt;b&gt;TV&lt;/b&gt;/2\.4</td>", page), page
