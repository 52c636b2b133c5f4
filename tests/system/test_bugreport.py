"""The problem report: sendbug.cgi's stream to a fake report server on
loopback in the agent's namespace."""
import re
import subprocess
import sys

import pytest

from conftest import gui_token, ready

PORT = 8094
REPORT_PORT = 6261
PASSWORD = "report-it-9"
URL = f"http://127.0.0.1:{PORT}/"
ADMIN = ("-u", f"admin:{PASSWORD}")

# Accepts one connection, takes everything until the sender closes, prints it as hex.
SERVER = r'''
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
print("ready", flush=True)
c, _ = s.accept()
c.settimeout(10)
data = b""
while True:
    d = c.recv(65536)
    if not d:
        break
    data += d
print(data.hex(), flush=True)
'''


def post(netns, path, body, *opts):
    r = subprocess.run(netns.prefix() + ["curl", "-s", "--max-time", "15", "-w", "\n%{http_code}", "--data-raw", body,
                                         *opts, URL + path], capture_output=True, timeout=30)
    assert r.returncode == 0, r.stderr
    text, _, code = r.stdout.decode("latin-1").rpartition("\n")
    return int(code), text


def token(netns, creds=ADMIN):
    r = netns.exec("curl", "-s", "--max-time", "10", *creds, URL + "bugreport.htm", timeout=20)
    return gui_token(r.stdout)


@pytest.fixture
def agent(start_agent, tmp_path, request):
    d = tmp_path / "install"
    d.mkdir()
    (d / "orva.cfg").write_text(f"Username: admin\nUserpass: {PASSWORD}\nPermissions: 1ffffh\n"
                                "Username: viewer\nUserpass: look here\nPermissions: 27h\n")
    (d / "webport.nv").write_bytes(b"port=80\r\nname=\x00bin\n")
    a = start_agent(tarvik_dir=d, port=PORT, env={"TARVIK_REPORT_SERVER": f"127.0.0.1:{request.param}"})
    a.console("threads")
    return a


def sections(data):
    """The head's problem text and the (label, bytes) of each file section."""
    m = re.match(rb"Orvagent bug report, v2\.0\.0\.6  User Name: (.*?)\r\nEmail: (.*?)\r\nProblem; Length=(\d+)\r\n",
                 data)
    assert m, data[:300]
    at = m.end()
    problem = data[at:at + int(m.group(3))]
    at += int(m.group(3))
    assert data[at:at + 2] == b"\r\n"
    at += 2
    files = []
    while at < len(data):
        f = re.compile(rb"\r\n([\w.]+); Length=(\d+)\r\n").match(data, at)
        assert f, data[at:at + 100]
        n = int(f.group(2))
        files.append((f.group(1).decode(), data[f.end():f.end() + n]))
        assert len(files[-1][1]) == n
        at = f.end() + n
    return m.group(1), m.group(2), problem, files


@pytest.mark.parametrize("agent", [REPORT_PORT], indirect=True)
def test_report_stream(agent, netns):
    srv = netns.popen([sys.executable, "-c", SERVER, str(REPORT_PORT)], stdout=subprocess.PIPE)
    try:
        ready(srv)
        body = f"username=Kim+Lee&email=kim%40example.org&email_check=kim%40example.org&problem=fix%2Bthis!&guitok={token(netns)}"
        code, page = post(netns, "sendbug.cgi", body, *ADMIN)
        assert code == 200 and "Your report has been received by our server." in page, page[:500]
        data = bytes.fromhex(srv.communicate(timeout=15)[0].split()[-1].decode())
    finally:
        if srv.poll() is None:
            srv.kill()
    user, email, problem, files = sections(data)
    assert (user, email, problem) == (b"Kim Lee", b"kim@example.org", b"fix this!")
    assert [f[0] for f in files] == ["Webport.nv", "tarvik.log", "tarvikbk.log"]
    assert files[0][1] == b"port=80\r\nname=\x00bin\n"
    # The log grows while it is sent: what was announced is its beginning.
    log = (agent.dir / "tarvik.log").read_bytes()
    assert files[1][1] and log.startswith(files[1][1])
    assert files[2][1] == b""  # no older log yet


@pytest.mark.parametrize("agent", [1], indirect=True)
def test_report_refusals(agent, netns):
    with agent.ctl.cond:
        start = len(agent.ctl.lines)
    ok = "username=a&email=b%40c&problem=x"
    code, page = post(netns, "sendbug.cgi", f"{ok}&guitok={token(netns)}", *ADMIN)
    assert "failed to connect to bug report server" in page, page[:500]
    agent.ctl.wait_for(lambda l: 'error "failed to connect to bug report server" connecting to 127.0.0.1 for bug report'
                       in l, start=start)
    for body, text in ((f"email=b%40c&problem=x", "bad username"), ("username=a%0d%0aX&email=b%40c&problem=x", "bad username"),
                       ("username=a&problem=x", "bad email"), ("username=a&email=b%40c", "bad problem"),
                       ("username=a&email=b%40c&problem=" + "y" * 1001, "bad problem")):
        assert text in post(netns, "sendbug.cgi", f"{body}&guitok={token(netns)}", *ADMIN)[1], body
    assert "request from another site refused" in post(netns, "sendbug.cgi", ok, *ADMIN)[1]
    viewer = ("-u", "viewer:look here")
    assert post(netns, "sendbug.cgi", ok, *viewer)[0] == 401
