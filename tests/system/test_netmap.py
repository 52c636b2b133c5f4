"""The network map pages on a LAN of namespaces: the map with every computer
that talked, one computer's connection map, and the errors of the map's
forms for bad input."""

import re
import signal
import subprocess
import time

import pytest

from conftest import BROWSER_DIR, TOKEN_PAGE, Agent, Lan, gui_token, run_browser_script, with_token

PORT = 8093
PASSWORD = "map-pages-11"
PREFIX = Lan.PREFIX


def fetch(host, path, check=True):
    if ".cgi" in path:
        path = with_token(path, gui_token(fetch(host, TOKEN_PAGE)))
    r = host.exec("curl", "-s", "--max-time", "10", "-u", f"admin:{PASSWORD}",
                  f"http://127.0.0.1:{PORT}/{path}", check=False, timeout=20)
    assert r.returncode == 0 or not check, (path, r.returncode, r.stderr)
    return r.stdout if r.returncode == 0 else None


def started(agent, watcher):
    """Waits until the agent's web server answers."""
    deadline = time.monotonic() + 20
    while fetch(watcher, "netmap.htm", check=False) is None:
        assert agent.proc.poll() is None, "the agent ended"
        assert time.monotonic() < deadline, "the web server did not answer"
        time.sleep(0.2)


def mac_arg(mac):
    return mac.replace(":", "-").upper()


@pytest.fixture
def mapped(lan, tmp_path):
    router = lan.add_host("router", 1)
    watcher = lan.add_host("agent", 10, gateway=1)
    server = lan.add_host("server", 20, gateway=1)
    client = lan.add_host("client", 21, gateway=1)
    # Connections between LAN computers are hidden by default.
    (tmp_path / "install").mkdir()
    # Beside admin, a user who may see the map and nothing else.
    (tmp_path / "install" / "orva.cfg").write_text(
        f"Hide mask: 1h\n\nUsername: admin\nUserpass: {PASSWORD}\nPermissions: ffffh\n\n"
        "Username: mapper\nUserpass: map only\nPermissions: 1h\n")
    agent = Agent(watcher.ns, tmp_path / "install", port=PORT)
    try:
        started(agent, watcher)
        yield agent, watcher, router, server, client
    finally:
        agent.stop(signal.SIGKILL)


def test_map_connection_map_and_form_errors(mapped):
    agent, watcher, router, server, client = mapped
    srv = server.popen(["/usr/bin/python3", "-m", "http.server", "8000", "--bind", server.ip],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # A connection that stays open while the map is read.
        hold = client.popen(["/usr/bin/python3", "-c", r'''
import socket, sys, time
for _ in range(100):
    try:
        s = socket.create_connection((sys.argv[1], 8000))
        break
    except OSError:
        time.sleep(0.1)
time.sleep(30)
''', server.ip], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            want = {h.ip: h.mac for h in (server, client)}
            deadline = time.monotonic() + 15
            while True:
                # Until the agent's adapter is up it sees nothing: talk until the map has them.
                for h in (router, server, client):
                    h.exec("ping", "-c", "1", "-W", "1", watcher.ip, check=False)
                page = fetch(watcher, "netmap.htm")
                if all(f"{ip}</span>" in page for ip in want) or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            assert "No hosts discovered yet" not in page
            for ip, mac in want.items():
                assert f"<font size=-1 >{ip}</span>" in page, (ip, page[:3000])
                assert f"connmap.htm?host={mac_arg(mac)}" in page, mac
                assert f"machost.htm?host={mac_arg(mac)}" in page, mac
            boxes = re.findall(r'<img src="([^"]+)" width=70 height=50', page)
            assert len(boxes) >= len(want) and all(b.endswith((".gif", ".jpg")) for b in boxes), boxes
            # Every box carries a name row (tt_locname) before its address.
            assert page.count("tt_locname") == page.count("tt_macaddr") >= len(want)

            deadline = time.monotonic() + 10
            while True:
                cmap = fetch(watcher, f"connmap.htm?host={mac_arg(client.mac)}")
                if "HTTP-Proxy" in cmap or time.monotonic() > deadline:
                    break
                time.sleep(0.5)
            assert "HTTP-Proxy connection - active" in cmap, cmap[-3000:]
            assert f"<font size=-1 >{server.ip}</span>" in cmap
            assert "lan1.gif" in cmap and "connview.htm?index=" in cmap
            assert "cnorange.gif" in cmap
        finally:
            hold.kill()
            hold.wait()
    finally:
        srv.kill()
        srv.wait()

    for path, error in [("viewnet.cgi", "No view option"),
                        ("viewnet.cgi?view=zz", "HTML error - bad view iface"),
                        ("del_hide.cgi", "del_hide: missing MAC"),
                        ("del_hide.cgi?host=zz-11", "del_hide: bad MAC"),
                        ("del_hide.cgi?host=02-00-00-00-00-99", "del_hide: bad MAC")]:
        body = fetch(watcher, path)
        assert f"Error in form: {error}" in body, (path, body)

    # Deleting a computer asks for the bit of the page that offers it
    # (killconn): a user of the map alone is refused and the computer stays.
    token = gui_token(fetch(watcher, TOKEN_PAGE))
    r = watcher.exec("curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", "mapper:map only",
                     f"http://127.0.0.1:{PORT}/del_hide.cgi?host={mac_arg(server.mac)}&guitok={token}", timeout=20)
    assert r.stdout == "401"
    assert f"connmap.htm?host={mac_arg(server.mac)}" in fetch(watcher, "netmap.htm")
    # Deleting a computer takes it off the map.
    gone = fetch(watcher, f"del_hide.cgi?host={mac_arg(server.mac)}")
    assert "Network Map" in gone
    assert f"connmap.htm?host={mac_arg(server.mac)}" not in fetch(watcher, "netmap.htm")


def test_an_empty_lan_has_no_hosts(lan, tmp_path):
    watcher = lan.add_host("agent", None)
    agent = Agent(watcher.ns, tmp_path / "install", port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    try:
        started(agent, watcher)
        page = fetch(watcher, "netmap.htm")
        assert "No hosts discovered yet" in page, page[-2000:]
    finally:
        agent.stop(signal.SIGKILL)


# Puts the hex frames given on stdin (one a line) on the wire from a device.
_SENDER = r'''
import socket, sys
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((sys.argv[1], 0))
for line in sys.stdin:
    s.send(bytes.fromhex(line.strip()))
'''


def arp_request(mac, src_ip, dst_ip):
    ip = lambda a: bytes(int(x) for x in a.split("."))  # noqa: E731
    frame = (b"\xff" * 6 + mac + b"\x08\x06" + b"\x00\x01\x08\x00\x06\x04\x00\x01" + mac + ip(src_ip)
             + b"\x00" * 6 + ip(dst_ip))
    return frame + b"\x00" * (60 - len(frame))


def test_a_map_of_250_hosts_in_chromium(lan, tmp_path):
    import shutil
    assert shutil.which("chromium"), "chromium is not installed (scripts/packages.sh)"
    assert (BROWSER_DIR / "node_modules" / "playwright-core").is_dir(), "run npm ci in tests/browser"
    # A /16, so that 250 computers and the agent share one network.
    watcher = lan.add_host("agent", None)
    watcher.exec("ip", "addr", "add", "10.80.0.10/16", "dev", watcher.dev)
    watcher.exec("ip", "route", "add", "default", "via", "10.80.0.1", "dev", watcher.dev)
    crafter = lan.add_host("crafter", None)
    agent = Agent(watcher.ns, tmp_path / "install", port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    try:
        started(agent, watcher)
        frames = "".join(arp_request(bytes([2, 0x42, 0, 0, n >> 8, n & 0xFF]),
                                     f"10.80.{1 + n // 200}.{1 + n % 200}", "10.80.0.10").hex() + "\n"
                         for n in range(250))
        deadline = time.monotonic() + 30
        while True:
            crafter.exec("/usr/bin/python3", "-c", _SENDER, crafter.dev, input=frames, timeout=60)
            page = fetch(watcher, "netmap.htm")
            drawn = page.count("connmap.htm?host=02-42-00-00-")
            if drawn >= 250 or time.monotonic() > deadline:
                break
            time.sleep(1)
        assert drawn == 250, drawn

        report = run_browser_script(watcher, "map.js", [f"http://127.0.0.1:{PORT}/netmap.htm", "admin", PASSWORD],
                                    tmp_path, timeout=120)
        assert report["status"] == 200
        assert report["title"] == "Network Map"
        assert report["boxes"] >= 250
        assert report["hovered"]
        assert report["errors"] == []
    finally:
        agent.stop(signal.SIGKILL)
