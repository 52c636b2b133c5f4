"""Pictures of the user's own: uploads through pixsel.htm's form with curl and
in chromium, the refusals (too big, a bad name, not a picture, no login, no
permission, no form token), a slow upload beside other users of the GUI, and
a computer shown with an uploaded picture."""

import base64
import signal
import subprocess
import time

import pytest

from conftest import http_get, Agent, gui_token, run_browser_script, wait_iface_up, wait_until
from test_hostpages import host_line

PORT = 8099
PASSWORD = "pictures-19"
URL = f"http://127.0.0.1:{PORT}/"
USERS = (f"Username: admin\nUserpass: {PASSWORD}\nPermissions: ffffh\n\n"
         "Username: mapper\nUserpass: map only\nPermissions: 1h\n")
# A 1 by 1 GIF.
GIF = base64.b64decode("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")


def curl(netns, path, *opts, user="admin", password=PASSWORD, timeout=20):
    """Status code and body of one request."""
    auth = ["-u", f"{user}:{password}"] if user else []
    return http_get(netns, PORT, path, *auth, *opts, timeout=timeout)


@pytest.fixture
def agent(start_agent, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    (d / "orva.cfg").write_text(USERS)
    a = start_agent(tarvik_dir=d, port=PORT)
    wait_until(lambda: a.proc.poll() is None and a.netns.exec(
        "curl", "-s", "-o", "/dev/null", "--max-time", "2", URL, check=False).returncode == 0, 20,
        "the web server did not answer")
    return a


def test_uploads_with_curl_and_their_refusals(agent, netns, tmp_path):
    files = tmp_path / "files"
    files.mkdir()
    (files / "printer.gif").write_bytes(GIF)
    (files / "big.gif").write_bytes(GIF + b"\0" * (20 << 20))
    (files / "notes.gif").write_text("<script>alert(1)</script>\n")
    token = gui_token(curl(netns, "pixsel.htm")[1])

    def post(*fields, token=token, **kw):
        opts = [o for f in fields for o in ("-F", f)] + (["-F", f"guitok={token}"] if token else [])
        return curl(netns, "imgload.cgi", *opts, **kw)

    code, page = post(f"filename=@{files / 'printer.gif'}")
    assert code == 200 and 'value="custom/printer.gif"' in page, page[:3000]
    assert (agent.dir / "custom" / "printer.gif").read_bytes() == GIF
    r = subprocess.run(netns.prefix() + ["curl", "-s", "-D", "-", URL + "custom/printer.gif"], capture_output=True)
    head, _, body = r.stdout.partition(b"\r\n\r\n")
    assert body == GIF and b"Content-Type: image/gif" in head

    for what, fields, kw, status, text in [
        ("too big", [f"filename=@{files / 'big.gif'}"], {}, 200, "Upload too large: at most 256 KiB"),
        ("a folder in the name", [f"filename=@{files / 'printer.gif'};filename=../evil.gif"], {}, 200,
         "Bad picture name"),
        ("a hidden name", [f"filename=@{files / 'printer.gif'};filename=.evil.gif"], {}, 200, "Bad picture name"),
        ("not a picture", [f"filename=@{files / 'notes.gif'}"], {}, 200, "Not a picture"),
        ("no file", ["filename="], {}, 200, "No upload file specified"),
        ("no form token", [f"filename=@{files / 'printer.gif'};filename=forged.gif"], {"token": None}, 200,
         "request from another site refused"),
        ("no login", [f"filename=@{files / 'printer.gif'};filename=anon.gif"], {"user": None}, 401,
         "Authentication required"),
        ("no permission", [f"filename=@{files / 'printer.gif'};filename=mapper.gif"],
         {"user": "mapper", "password": "map only"}, 401, "Authentication required"),
    ]:
        code, page = post(*fields, **kw)
        assert code == status and text in page, (what, code, page[:1000])
    assert sorted(p.name for p in (agent.dir / "custom").iterdir()) == ["printer.gif"]
    assert not (agent.dir / "evil.gif").exists() and not (agent.dir.parent / "evil.gif").exists()
    # Refused uploads were answered, not logged one by one.
    assert "web server:" not in (agent.dir / "tarvik.log").read_text(errors="replace")


# Sends the head of an upload and then one byte a second, for as long as the
# server keeps it (at most 30 seconds); prints "closed" when the server ended it.
_SLOW_UPLOAD = r'''
import socket, sys, time
port, auth = int(sys.argv[1]), sys.argv[2]
s = socket.create_connection(("127.0.0.1", port))
s.sendall(("POST /imgload.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + auth +
           "\r\nContent-Type: multipart/form-data; boundary=zz\r\nContent-Length: 200000\r\n\r\n--zz\r\n").encode())
start = time.monotonic()
state = "open"
try:
    while time.monotonic() - start < 30 and state == "open":
        s.send(b"x")
        time.sleep(1)
        s.setblocking(False)
        try:
            if s.recv(4096) == b"":
                state = "closed"
        except BlockingIOError:
            pass
        s.setblocking(True)
except OSError:
    state = "closed"
print(state)
'''


def test_slow_uploads_leave_the_gui_to_other_users(agent, netns, tmp_path):
    auth = base64.b64encode(f"admin:{PASSWORD}".encode()).decode()
    slow = [netns.popen(["/usr/bin/python3", "-c", _SLOW_UPLOAD, str(PORT), auth],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(6)]
    try:
        time.sleep(1)
        # More uploads trickle in than may hold bodies at once; the pages and
        # a small upload still go through meanwhile.
        for _ in range(4):
            assert curl(netns, "index.htm", timeout=5)[0] == 200
            time.sleep(0.5)
        token = gui_token(curl(netns, "pixsel.htm", timeout=5)[1])
        (tmp_path / "small.gif").write_bytes(GIF)
        code, page = curl(netns, "imgload.cgi", "-F", f"filename=@{tmp_path / 'small.gif'}", "-F",
                          f"guitok={token}", timeout=5)
        assert code == 200 and 'value="custom/small.gif"' in page, page[:1000]
        outs = [p.communicate(timeout=40) for p in slow]
    finally:
        for p in slow:
            if p.poll() is None:
                p.kill()
                p.wait()
    # Each was ended by the server (the request's deadline), none left open.
    assert all(p.returncode == 0 for p in slow), outs
    assert [o.strip() for o, _ in outs] == [b"closed"] * len(slow), outs
    log = (agent.dir / "tarvik.log").read_text(errors="replace")
    assert "requests not complete in time" in log
    assert log.count("web server:") < 5, log


def test_a_picture_uploaded_in_the_browser_shows_for_a_computer(lan, tmp_path):
    router = lan.add_host("router", 1)
    watcher = lan.add_host("agent", 10, gateway=1)
    pc = lan.add_host("pc", 20, gateway=1)
    d = tmp_path / "home"
    d.mkdir()
    (d / "orva.cfg").write_text(USERS)
    (d / "network.db").write_text("[home]\n" + host_line("gateway", router.mac, router.ip, origin=0x6106)
                                  + host_line("pc", pc.mac, pc.ip))
    files = tmp_path / "files"
    files.mkdir()
    (files / "nas-box.gif").write_bytes(GIF)
    (files / "fake.png").write_bytes(b"MZ\x90\x00 not a picture")
    agent = Agent(watcher.ns, d, port=PORT)
    try:
        wait_iface_up(agent)
        pc.exec("ping", "-c", "3", "-i", "0.2", router.ip)
        report = run_browser_script(watcher, "pictures.js", [URL.rstrip("/"), "admin", PASSWORD,
                                                             str(files / "nas-box.gif"), str(files / "fake.png")],
                                    tmp_path, timeout=120)
        assert report["goodStatus"] == 200 and report["goodUrl"].endswith("/imgload.cgi"), report
        assert report["listed"] and report["drawnWidth"] == 1, report
        assert report["badStatus"] == 200 and "Not a picture" in report["badText"], report
        assert report["dialogs"] == [] and report["errors"] == [], report
        assert (d / "custom" / "nas-box.gif").read_bytes() == GIF
        assert not (d / "custom" / "fake.png").exists()

        # The computer takes the uploaded picture, and no name of the folder
        # that is not there.
        mac = pc.mac.replace(":", "-").upper()
        token = gui_token(curl(watcher.ns, "pixsel.htm")[1])
        code, page = curl(watcher.ns, f"hostname.cgi?host={mac}&imgfile=custom/nosuch.gif&guitok={token}")
        assert "Unknown picture" in page
        code, page = curl(watcher.ns, f"hostname.cgi?host={mac}&imgfile=custom/nas-box.gif&guitok={token}")
        assert code == 200 and "Error in form" not in page, page[:1000]
        wait_until(lambda: 'custom/nas-box.gif' in curl(watcher.ns, "netmap.htm")[1], 15,
                   "the uploaded picture on the map")
    finally:
        agent.stop(signal.SIGKILL)
