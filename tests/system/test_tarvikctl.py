"""tarvikctl against a real agent: a console command's output, the events
of an alert, a plain message, and its answers for no agent, no permission and
a silent socket."""

import socket
import subprocess
import time

from conftest import BUILD

CTL = BUILD / "tarvikctl"


def ctl(agent_dir, *args, timeout=20, user=None):
    cmd = [str(CTL), "-d", str(agent_dir), *args]
    if user:
        cmd = ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups"] + cmd
    return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)


def test_console_events_and_menu(start_agent):
    a = start_agent(port=8271)
    a.ctl  # connected: the agent is up
    r = ctl(a.dir, "console", "threads")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("Status of threads"), r.stdout
    assert "Orvagent> " not in r.stdout

    events = subprocess.Popen([str(CTL), "-d", str(a.dir), "events"], stdout=subprocess.PIPE, text=True)
    try:
        time.sleep(0.5)
        assert ctl(a.dir, "console", "atest").stdout == 'Sent test "text" alarm\n'
        deadline = time.monotonic() + 10
        seen = []
        while time.monotonic() < deadline:
            line = events.stdout.readline()
            seen.append(line)
            if line.startswith("popup ") and "Big long string" in line:
                break
        assert seen[-1].startswith("popup ") and "Big long string" in seen[-1], seen
    finally:
        events.kill()
        events.wait()

    assert ctl(a.dir, "power", "1").returncode == 0  # sent, and the agent goes on
    assert ctl(a.dir, "console", "system").stdout.startswith("Rev: ")
    a.stop()
    r = ctl(a.dir, "console", "threads")
    assert r.returncode == 3 and "no agent running in" in r.stderr, (r.returncode, r.stderr)


def test_usage_permission_and_time_out(start_agent, tmp_path):
    assert ctl(tmp_path, "frobnicate").returncode == 2
    assert ctl(tmp_path, "menu", "x").returncode == 2
    assert ctl(tmp_path, "console").returncode == 2

    a = start_agent(port=8272)
    a.ctl
    r = ctl(a.dir, "console", "threads", user="nobody")
    assert r.returncode == 4 and "no permission" in r.stderr, (r.returncode, r.stderr)

    # A socket that takes the connection and never answers.
    silent = tmp_path / "silent"
    silent.mkdir()
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    srv.bind(str(silent / "ui.sock"))
    srv.listen(1)
    try:
        r = subprocess.run([str(CTL), "-d", str(silent), "-t", "1", "console", "threads"],
                           capture_output=True, text=True, timeout=20)
        assert r.returncode == 5 and "no answer from the console within 1 s" in r.stderr, (r.returncode, r.stderr)
    finally:
        srv.close()
