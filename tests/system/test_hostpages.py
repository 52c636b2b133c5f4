"""The host pages on a LAN of namespaces: the LAN and Internet lists, one
address's figures, and its whois answer from whois servers on the LAN (one
referring to the other, both silent for one address), while the GUI goes on
answering other requests."""

import re
import signal
import subprocess
import time
from urllib.parse import quote

import pytest

from conftest import Agent, Lan, run_browser_script, wait_for_file, wait_iface_up, wait_until

PORT = 8098
PASSWORD = "host-pages-19"
PREFIX = Lan.PREFIX

# A whois server: the first refers every address query to the second, which
# answers; both keep a connection for SILENT unanswered.
WHOIS = r'''
import socket, sys, threading
ip, mode, silent = sys.argv[1], sys.argv[2], sys.argv[3]
ls = socket.socket()
ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind((ip, 43))
ls.listen(8)
print("ready", flush=True)
held = []
while True:
    c, _ = ls.accept()
    q = b""
    while not q.endswith(b"\n"):
        b = c.recv(1)
        if not b:
            break
        q += b
    text = q.decode(errors="replace").strip()
    if text == silent:
        held.append(c)
        continue
    if mode == "refer":
        c.sendall(b"% first server\r\nWhois Server: " + sys.argv[4].encode() + b"\r\n")
    else:
        c.sendall(("NetRange: " + text + "\r\nOrgName: Second <b>Org</b> 100%s\r\n").encode())
    c.close()
'''


def fetch(host, path):
    r = host.exec("curl", "-s", "--max-time", "10", "-u", f"admin:{PASSWORD}",
                  f"http://127.0.0.1:{PORT}/{path}", check=False, timeout=20)
    assert r.returncode == 0, (path, r.returncode, r.stderr)
    return r.stdout


@pytest.fixture
def hostlan(lan, tmp_path):
    router = lan.add_host("router", 1)
    watcher = lan.add_host("agent", 10, gateway=1)
    pc = lan.add_host("pc", 20, gateway=1)
    first = lan.add_host("whois1", 30)
    second = lan.add_host("whois2", 31)
    silent = f"{PREFIX}.21"
    servers = [first.popen(["/usr/bin/python3", "-c", WHOIS, first.ip, "refer", silent, second.ip],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL),
               second.popen(["/usr/bin/python3", "-c", WHOIS, second.ip, "answer", silent],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)]
    for s in servers:
        assert s.stdout.readline().strip() == b"ready"
    (tmp_path / "install").mkdir()
    (tmp_path / "install" / "orva.cfg").write_text(
        f"Username: admin\nUserpass: {PASSWORD}\nPermissions: ffffh\n\n"
        f"Whois server: {first.ip}\nWhois port: 43\nWhois type: IP\n")
    agent = Agent(watcher.ns, tmp_path / "install", port=PORT)
    try:
        wait_until(lambda: agent.proc.poll() is None and watcher.exec(
            "curl", "-s", "-o", "/dev/null", "--max-time", "2", f"http://127.0.0.1:{PORT}/", check=False).returncode == 0,
                   20, "the web server did not answer")
        yield agent, watcher, router, pc
    finally:
        agent.stop(signal.SIGKILL)
        for s in servers:
            s.kill()
            s.wait()


def test_lists_figures_and_whois(hostlan):
    agent, watcher, router, pc = hostlan
    wait_iface_up(agent)
    # The pc talks to the agent's computer and, through the router, to a
    # remote address.
    pc.exec("ping", "-c", "3", "-i", "0.2", watcher.ip)
    router.exec("ip", "addr", "add", "198.51.100.7/32", "dev", "lo")
    web = router.popen(["/usr/bin/python3", "-m", "http.server", "8000", "--bind", "198.51.100.7"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: pc.exec("curl", "-s", "-o", "/dev/null", "--max-time", "2",
                                   "http://198.51.100.7:8000/", check=False).returncode == 0, 15, "the remote server")
    finally:
        web.kill()
        web.wait()
    lanlist = wait_until(lambda: (lambda t: f"{PREFIX}.20" in t and t)(fetch(watcher, "machosts.htm")),
                         15, "the pc in machosts.htm")
    assert "No Hosts detected yet." not in lanlist
    inet = wait_until(lambda: (lambda t: "198.51.100.7" in t and t)(fetch(watcher, "iphosts.htm")),
                      15, "the remote address in iphosts.htm")
    assert f"{PREFIX}.20<" not in inet and f"{PREFIX}.10<" not in inet
    row = inet.split("<td>198.51.100.7", 1)[1]
    assert int(row.split("align=right >", 1)[1].split("<", 1)[0]) >= 4

    # The figures, and the answer of the referred server, as text.
    page = fetch(watcher, f"hostinfo.htm?host={pc.ip}&iptype=on")
    assert "Whois lookup in progress" in page
    done = wait_until(lambda: (lambda t: "From whois server" in t and t)(
        fetch(watcher, f"hostinfo.htm?host={pc.ip}&iptype=on")), 10, "the whois answer")
    info = done.split("<table class=\"facts\">", 1)[1]
    packets = int(info.split("<tr><th>Packets</th><td>", 1)[1].split("<", 1)[0])
    assert packets >= 6
    assert "minutes," in info
    assert f"From whois server: {PREFIX}.31<br>NetRange: {pc.ip}<br>" \
           "OrgName: Second &lt;b&gt;Org&lt;/b&gt; 100%s<br>" in done

    # Both servers silent: the page goes on loading, other pages answer at
    # once meanwhile, and at the end the page says none responded.
    quiet = f"hostinfo.htm?host={PREFIX}.21&iptype=on"
    assert "Whois lookup in progress" in fetch(watcher, quiet)
    assert "</html>" in fetch(watcher, "machosts.htm")
    assert "Whois lookup in progress" in fetch(watcher, quiet)
    end = wait_until(lambda: (lambda t: "in progress" not in t and t)(fetch(watcher, quiet)), 15,
                     "the end of the silent lookup")
    assert "Whois error: No whois servers responded" in end


def host_line(name, mac, ip, image="unknown.gif", origin=0x6005):
    return f"{name:<20} {mac.replace(':', '')}  {ip}   0   -1   {image}   00000000   {origin:08x} \n"


def test_rename_picture_and_bar_survive_a_restart(lan, tmp_path):
    router = lan.add_host("router", 1)
    watcher = lan.add_host("agent", 10, gateway=1)
    pc = lan.add_host("pc", 20, gateway=1)
    d = tmp_path / "home"
    d.mkdir()
    (d / "orva.cfg").write_text(f"Username: admin\nUserpass: {PASSWORD}\nPermissions: ffffh\n")
    (d / "network.db").write_text("[home]\n" + host_line("gateway", router.mac, router.ip, origin=0x6106)
                                  + host_line("pc", pc.mac, pc.ip))
    mac = pc.mac.replace(":", "-").upper()
    evil = "Box<script>alert(1)</script>\"'"
    agents = []
    try:
        for round_ in range(2):
            agent = Agent(watcher.ns, d, port=PORT)
            agents.append(agent)
            wait_iface_up(agent)
            pc.exec("ping", "-c", "3", "-i", "0.2", router.ip)
            if round_ == 0:
                token = re.search(r'name="guitok" value="([0-9a-f]{32})"', fetch(watcher, "setnet.htm")).group(1)
                refused = fetch(watcher, f"hostname.cgi?host={mac}&imgfile=..%2Ftarvik.log&guitok={token}")
                assert "Unknown picture" in refused
                done = fetch(watcher, f"hostname.cgi?host={mac}&newname={quote(evil)}&imgfile=laptop.gif"
                                      f"&guitok={token}")
                assert "Box&lt;script&gt;" in done, done[:2000]
                # Only LAN traffic ticked: the bar shows it so.
                bar = fetch(watcher, f"netbar.cgi?lan_activity_displayed=on&guitok={token}")
                assert re.search(r'name="lan_activity_displayed"[^>]*checked', bar, re.I), bar
                assert not re.search(r'name="tarvik_activity_displayed"[^>]*checked', bar, re.I), bar
                wait_for_file(d / "network.db", lambda t: "Box<script>" in t, timeout=25)
                agent.stop(signal.SIGKILL)
        page = wait_until(lambda: (lambda t: "Box&lt;script&gt;" in t and t)(fetch(watcher, "netmap.htm")), 15,
                          "the new name on the map after a restart")
        assert "<script>alert" not in page
        assert "laptop.gif" in page
        menu = fetch(watcher, "velmora_menu_var.js")
        assert "Box\\x3cscript\\x3ealert(1)\\x3c/script\\x3e\\\"\\'" in menu, menu
        assert f"connmap.htm?host={mac}" in menu
    finally:
        for a in agents:
            a.stop(signal.SIGKILL)


def test_a_user_renames_a_computer_in_the_browser(hostlan, tmp_path):
    agent, watcher, router, pc = hostlan
    wait_iface_up(agent)
    pc.exec("ping", "-c", "3", "-i", "0.2", watcher.ip)
    mac = pc.mac.replace(":", "-").upper()
    wait_until(lambda: mac in fetch(watcher, "netmap.htm") or f"{PREFIX}.20" in fetch(watcher, "netmap.htm"), 15,
               "the pc on the map")
    evil = "Desk<script>alert(1)</script>\"'<img src=x onerror=alert(2)>"
    report = run_browser_script(watcher, "rename.js",
                                [f"http://127.0.0.1:{PORT}", "admin", PASSWORD, mac, evil, "laptop.gif"],
                                tmp_path, timeout=120)
    assert report["hostStatus"] == 200 and report["savedStatus"] == 200 and report["mapStatus"] == 200, report
    assert report["savedShowsName"] and report["mapShowsName"], report
    assert "laptop.gif" in report["mapPictures"], report
    assert report["dialogs"] == [] and report["errors"] == [], report
