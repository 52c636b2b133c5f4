"""The agent as an unprivileged user with only the capabilities it needs:
it captures, cuts a blocked connection and serves its GUI on port 88; with
one of them missing it says which in one line and ends."""

import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import Agent, Lan, blocked_ip_record, community_file, wait_for_file, wait_iface_up

HERE = Path(__file__).resolve().parent
PASSWORD = "least-privilege-26"
CAPS = "+net_raw,+net_admin,+net_bind_service"


def as_nobody(caps):
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
            f"--inh-caps={caps}", f"--ambient-caps={caps}", "--"]


@pytest.fixture
def nobody_dir():
    # Under /tmp itself: the test's own directory is reachable by root only.
    d = Path(tempfile.mkdtemp(prefix="tarvik-nobody-"))
    d.chmod(0o755)
    shutil.chown(d, "nobody", "nogroup")
    try:
        yield d
    finally:
        shutil.rmtree(d, ignore_errors=True)


def test_capabilities_alone_are_enough(nobody_dir):
    lan = Lan()
    agent = None
    blocked_srv = None
    try:
        host = lan.add_host("agent", 10)
        blocked = lan.add_host("blocked", 30)
        blocked_srv = blocked.popen(["/usr/bin/python3", str(HERE / "pages_server.py"), blocked.ip, "80", "0"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        assert blocked_srv.stdout.readline().strip() == b"ready"
        record = blocked_ip_record(blocked.ip)
        (nobody_dir / "local.cdb").write_bytes(community_file([record]))
        shutil.chown(nobody_dir / "local.cdb", "nobody", "nogroup")
        agent = Agent(host.ns, nobody_dir, port=88, env={"TARVIK_ADMIN_PASSWORD": PASSWORD},
                      prefix=as_nobody(CAPS))
        deadline = time.monotonic() + 20
        while True:
            r = host.exec("curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u", f"admin:{PASSWORD}",
                          "http://127.0.0.1:88/index.htm", check=False)
            if r.stdout == "200":
                break
            assert agent.proc.poll() is None, agent.output()
            assert time.monotonic() < deadline, r.stdout
            time.sleep(0.2)
        wait_iface_up(agent)  # the GUI answers before the adapters are open
        owner = subprocess.run(["stat", "-c", "%U", str(nobody_dir / "tarvik.log")], capture_output=True, text=True)
        assert owner.stdout.strip() == "nobody"

        r = host.exec("curl", "-s", "--max-time", "10", f"http://{blocked.ip}/", check=False)
        assert "REAL-CONTENT-END" not in r.stdout
        assert re.search(r"blankpage\.htm\?conn=\d+", r.stdout), r.stdout
        wait_for_file(nobody_dir / "tarvik.log", lambda t: f"IP address {blocked.ip} blocked;" in t)
        iface = agent.console("iface")
        received = next(l for l in iface if "Total received pkts" in l)
        assert int(received.split(":")[1]) > 0, iface
    finally:
        if agent:
            agent.stop()
        if blocked_srv:
            blocked_srv.kill()
            blocked_srv.wait()
        lan.remove()


@pytest.mark.parametrize("caps,missing", [
    ("+net_admin,+net_bind_service", "CAP_NET_RAW missing"),
    ("+net_raw,+net_admin", "CAP_NET_BIND_SERVICE missing: web port 88 is below 1024"),
])
def test_a_missing_capability_is_named_at_start(netns, nobody_dir, caps, missing):
    a = Agent(netns, nobody_dir, port=88, prefix=as_nobody(caps))
    assert a.wait(10) == 1
    out, err = a.output()
    lines = [l for l in err.splitlines() if l]
    assert lines == [l for l in lines if "Startup Problem" in l] and len(lines) == 1, err
    assert missing in lines[0], err
