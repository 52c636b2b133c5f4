"""tarvikctl against a real agent: a console command's output, the events
of an alert, a plain message, and its answers for no agent, no permission and
a silent socket."""

import socket
import subprocess
import threading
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


def first_events(agent_dir, last):
    """The event lines a new client gets, up to the first that last accepts."""
    p = subprocess.Popen([str(CTL), "-d", str(agent_dir), "events"], stdout=subprocess.PIPE, text=True)
    stop = threading.Timer(10, p.kill)  # the output ends, whatever comes
    stop.start()
    lines = []
    try:
        for line in p.stdout:
            lines.append(line)
            if last(line):
                return lines
    finally:
        stop.cancel()
        p.kill()
        p.wait()
    raise AssertionError(lines)


def test_a_late_client_sees_the_tray_and_what_is_still_open(start_agent):
    """A first start without a chosen password: a client that connects after
    the start still gets the password box (and the tray state, and an open
    pop-up); the terminal shows the GUI's address and the password in one
    block apart from the trace lines."""
    a = start_agent(port=8273, env={"TARVIK_ADMIN_PASSWORD": ""})
    a.ctl.console("atest")
    first = first_events(a.dir, lambda l: l.startswith("popup ") and "Big long string" in l)
    assert first[0].startswith("tray "), first
    box = [l for l in first if l.startswith("msgbox ")]
    assert box and 'the web GUI\'s user \\"admin\\" has the password' in box[0], first
    password = box[0].split("has the password ")[1].split(" ")[0]
    assert [l for l in first if l.startswith("popup ") and "Big long string" in l], first

    # Answered, the box is closed for every later client.
    a.ctl.send(f"answer {box[0].split()[1]} 1")
    time.sleep(0.5)
    lines = first_events(a.dir, lambda l: l.startswith("popup ") and "Big long string" in l)
    assert not [l for l in lines if "has the password" in l], lines

    a.stop()
    out, _ = a.output()
    block = out[out.index("Orvagent is running."):]
    assert "http://127.0.0.1:8273/" in block.splitlines()[0], block
    assert f"user: admin   password: {password}" in block, block
