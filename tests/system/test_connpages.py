"""The connection pages on a LAN of namespaces: the list filtered by kind and
host with real TCP, UDP and ICMP traffic, the kill of a live TCP session with
the list's kill button in a real browser, and bad or stale connection references."""

import re
import signal
import subprocess
import time

import pytest

from conftest import TOKEN_PAGE, Agent, gui_token, run_browser_script, with_token

PORT = 8094
PASSWORD = "conn-pages-13"
TCP_PORT = 5555
UDP_PORT = 7777

ROW = re.compile(
    r'<tr class="(?:networktint|blanktint)" ><td>([\d.a-f:]+)<->([\d.a-f:]+)</td>\n<td>(\d+)<->(\d+)</td>\n'
    r'<td class="[^"]*" align=right >\d+</td>\n<td class="[^"]*" align=right >\d+</td>\n<td>[^<]*</td>\n'
    r'<td>(\w+)</td>\n<td>([^<]*)</td>\n<td><a href="connview.htm\?index=(\d+)&ptr=(\d+)" >')

# The two ends of an interactive session: the server answers the client's
# line, then both read until their socket ends and say how it ended.
SESSION_END = r'''
try:
    while c.recv(100):
        pass
    print("closed", flush=True)
except ConnectionResetError as e:
    print("reset:", e, flush=True)
'''
SERVER = r'''
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen(1)
c, _ = s.accept()
c.recv(100)
c.sendall(b"hi\n")
''' + SESSION_END
CLIENT = r'''
import socket, sys, time
for _ in range(100):
    try:
        c = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=10)
        break
    except ConnectionRefusedError:
        time.sleep(0.1)
c.sendall(b"hello\n")
print(c.recv(100).decode().strip(), flush=True)
c.settimeout(None)
''' + SESSION_END

# A UDP echo of one datagram.
UDP_ECHO = r'''
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
s.settimeout(30)
d, a = s.recvfrom(100)
s.sendto(d, a)
'''

UDP_SEND = r'''
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(2)
s.sendto(b"ping", (sys.argv[1], int(sys.argv[2])))
try:
    s.recvfrom(100)
except OSError:
    pass
'''


def fetch(host, path, data=None, headers=()):
    if ".cgi" in path:
        token = gui_token(fetch(host, TOKEN_PAGE))
        if data is not None:
            data += "&guitok=" + token
        else:
            path = with_token(path, token)
    cmd = ["curl", "-s", "--max-time", "10", "-u", f"admin:{PASSWORD}"]
    for h in headers:
        cmd += ["-H", h]
    if data is not None:
        cmd += ["--data", data]
    r = host.exec(*cmd, f"http://127.0.0.1:{PORT}/{path}", check=False, timeout=20)
    assert r.returncode == 0, (path, r.returncode, r.stderr)
    return r.stdout


def rows(page):
    return [dict(a=m[0], b=m[1], pa=int(m[2]), pb=int(m[3]), kind=m[4], state=m[5], index=m[6], ptr=m[7])
            for m in ROW.findall(page)]


def stop(proc):
    if proc.poll() is None:
        proc.kill()
    proc.wait()


@pytest.fixture
def conn_lan(lan, tmp_path):
    agent_host = lan.add_host("agent", 10)
    server = lan.add_host("server", 20)
    peer = lan.add_host("peer", 21)
    (tmp_path / "install").mkdir()
    agent = Agent(agent_host.ns, tmp_path / "install", port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    procs = []
    try:
        deadline = time.monotonic() + 20
        while agent_host.exec("curl", "-s", "-o", "/dev/null", "--max-time", "2", "-u", f"admin:{PASSWORD}",
                              f"http://127.0.0.1:{PORT}/connlist.htm", check=False).returncode != 0:
            assert agent.proc.poll() is None, "the agent ended"
            assert time.monotonic() < deadline, "the web server did not answer"
            time.sleep(0.2)
        yield agent, agent_host, server, peer, procs
    finally:
        for p in procs:
            stop(p)
        agent.stop(signal.SIGKILL)


def test_list_filters_kill_and_bad_references(conn_lan, tmp_path):
    agent, me, server, peer, procs = conn_lan
    # Pings until the agent's capture has started and lists them.
    deadline = time.monotonic() + 15
    while not rows(fetch(me, "connlist.htm?prot=icmp")):
        assert time.monotonic() < deadline, "no ICMP connection listed"
        me.exec("ping", "-c", "1", "-W", "1", peer.ip, check=False, timeout=10)
    srv = server.popen(["/usr/bin/python3", "-c", SERVER, server.ip, str(TCP_PORT)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    procs.append(srv)
    echo = peer.popen(["/usr/bin/python3", "-c", UDP_ECHO, peer.ip, str(UDP_PORT)],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(echo)

    # An interactive session that stays open until it is cut.
    client = me.popen(["/usr/bin/python3", "-c", CLIENT, server.ip, str(TCP_PORT)],
                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    procs.append(client)
    assert client.stdout.readline() == "hi\n"

    me.exec("/usr/bin/python3", "-c", UDP_SEND, peer.ip, str(UDP_PORT), timeout=10)
    me.exec("/usr/bin/python3", "-c", UDP_SEND, server.ip, str(UDP_PORT + 1), timeout=10)

    deadline = time.monotonic() + 15
    while True:
        listed = rows(fetch(me, "connlist.htm"))
        kinds = {r["kind"] for r in listed}
        if {"TCP", "UDP", "ICMP"} <= kinds or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    assert {"TCP", "UDP", "ICMP"} <= kinds, listed

    tcp = rows(fetch(me, "connlist.htm?prot=tcp"))
    assert tcp and all(r["kind"] == "TCP" for r in tcp), tcp
    udp = rows(fetch(me, f"connlist.htm?prot=udp&host={peer.ip}"))
    assert udp and all(r["kind"] == "UDP" and peer.ip in (r["a"], r["b"]) for r in udp), udp
    assert any(r["kind"] == "UDP" and server.ip in (r["a"], r["b"]) for r in listed), "the other UDP exchange"
    caption = fetch(me, f"connlist.htm?prot=udp&host={peer.ip}")
    assert f" (<font color=#7700BB>udp</font>) host <font color=#BB0077>{peer.ip}</font>" in caption

    # Refused tries of the client before the server listened are listed too.
    session = [r for r in tcp if TCP_PORT in (r["pa"], r["pb"]) and r["state"] == "established"]
    assert len(session) == 1, tcp
    index, ptr = session[0]["index"], session[0]["ptr"]
    page = fetch(me, "connlist.htm?prot=tcp")
    assert f"javascript:kill_conn( {index}, {ptr})" in page, page
    detail = fetch(me, f"connview.htm?index={index}&ptr={ptr}")
    assert f"javascript:are_you_sure({index}, {ptr})" in detail and "established" in detail, detail

    # A form sent from another site's page changes nothing.
    refused = fetch(me, "killcn.cgi", data=f"index={index}&ptr={ptr}&referrer=connlist.htm",
                    headers=("Origin: http://elsewhere.example",))
    assert "another site" in refused, refused
    still = [r for r in rows(fetch(me, "connlist.htm?prot=tcp")) if (r["index"], r["ptr"]) == (index, ptr)]
    assert [r["state"] for r in still] == ["established"], still
    assert client.poll() is None and srv.poll() is None

    # The list's kill button in a real browser: asked, confirmed, posted.
    report = run_browser_script(me.ns, "killconn.js", [f"http://127.0.0.1:{PORT}/connlist.htm?prot=tcp", "admin",
                                                       PASSWORD, index, ptr], tmp_path, timeout=90)
    assert report["buttons"] == 1, report
    assert report["questions"] == ["Are you sure you want to kill this connection?"], report
    assert report["url"].endswith("/killcn.cgi") and "Recent Connections on the network:" in report["text"], report
    assert report["errors"] == [], report
    try:
        client.wait(10)
        srv.wait(10)
    except subprocess.TimeoutExpired:
        pass
    assert srv.poll() is not None, "the server's end is reset"
    assert "reset" in srv.stdout.read()
    assert client.poll() is not None, "the client's end, on the agent's computer, is reset"
    assert "Connection reset" in client.stdout.read()

    for data in (f"index={index}&ptr=123456789012", f"index=1024&ptr={ptr}", "index=x&ptr=y"):
        assert "Bad connection" in fetch(me, "killcn.cgi", data=data), data
    # A reference of that bucket that no record holds.
    stale = (999999 << 10) | int(index)
    assert "Connection has timed out." in fetch(me, f"connview.htm?index={index}&ptr={stale}")
    assert "Connection has timed out." in fetch(me, "connview.htm?index=5000&ptr=1")
    assert agent.proc.poll() is None, "the agent keeps running"
    assert "Recent Connections" in fetch(me, "connlist.htm")
