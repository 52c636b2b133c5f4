"""The desktop companion tarvik-tray with a real agent, on a real X display
(Xvfb) with a tray host (trayer): its icon in the tray, the tooltip on
suspend, the menu, a pop-up window whose "Disable Alert" button is clicked,
reconnection, and the socket's group for a user who is not root. A
screenshot of the desktop is kept under build/test-artefacts."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest

from conftest import BUILD, wait_for_file, wait_until
import xwdpng

TRAY = BUILD / "tarvik-tray"
ARTEFACTS = BUILD / "test-artefacts"
WINDOW = re.compile(r'(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)): \(([^)]*)\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)'
                    r'\s+\+(-?\d+)\+(-?\d+)')
# Each alert's mask: e-mail, pop-up, console, audio; only "text" (entry 8) pops up.
ONLY_TEXT_POPS = "1011" * 8 + "1111" + "1011" * 8
TEXT_DISABLED = "1011" * 17
# The pop-up's buttons: one size, in the last row, ending at the margin.
POPUP_MARGIN, BUTTON_W, BUTTON_H = 10, 120, 28



class Desktop:
    """An X server of the test's own with a tray host in a panel."""

    def __init__(self):
        self.procs = []
        x = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-ac"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(x)
        self.display = ":" + x.stdout.readline().decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.procs.append(subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
             "--SetDockType", "true", "--transparent", "false"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: self.find(name="panel"), what="trayer's panel")

    def windows(self):
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, text=True).stdout
        found = []
        for m in WINDOW.finditer(out):
            found.append(dict(id=m.group(1), name=m.group(2) or "", cls=m.group(3), w=int(m.group(4)),
                              h=int(m.group(5)), x=int(m.group(8)), y=int(m.group(9))))
        return found

    def find(self, name=None, pred=lambda w: True):
        return [w for w in self.windows() if (name is None or w["name"] == name) and pred(w)]

    def tray_icon(self):
        """The companion's icon window inside the panel, once it is embedded."""
        panels = self.find(name="panel")
        if not panels:
            return None
        p = panels[0]
        icons = self.find(name="tarvik-tray", pred=lambda w: w["w"] > 8 and p["x"] <= w["x"] < p["x"] + p["w"]
                          and p["y"] <= w["y"] < p["y"] + p["h"])
        return icons[0] if icons else None

    def xdo(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True)

    def screenshot(self, path):
        dump = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True, check=True).stdout
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(xwdpng.xwd_to_png(dump))

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


class Companion:
    """tarvik-tray, its standard error read in the background."""

    def __init__(self, desktop, socket_path, user=None):
        cmd = [str(TRAY), "--socket", str(socket_path), "--verbose"]
        env = dict(desktop.env, XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="tray-xdg-"))
        if user is not None:
            os.chown(env["XDG_RUNTIME_DIR"], user, user)
            env["HOME"] = env["XDG_RUNTIME_DIR"]
            cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"] + cmd
        self.xdg = env["XDG_RUNTIME_DIR"]
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stderr:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, pattern, timeout=10.0, start=0):
        """Index of the first line from start that matches pattern."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if re.search(pattern, self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{pattern!r} not said; said {self.lines!r}")
                self.cond.wait(left)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.xdg, ignore_errors=True)


@pytest.fixture
def desktop():
    if not TRAY.exists():
        pytest.fail(f"{TRAY} was not built: install qt6-base-dev (scripts/packages.sh)")
    d = Desktop()
    companions = []
    d.companion = lambda *a, **kw: companions.append(Companion(d, *a, **kw)) or companions[-1]
    try:
        yield d
    finally:
        for c in companions:
            c.stop()
        d.close()


@pytest.fixture
def open_dir():
    """A directory another user may pass through (pytest's own are root's only)."""
    d = Path(tempfile.mkdtemp(prefix="tarvik-tray-"))
    d.chmod(0o711)
    yield d
    shutil.rmtree(d, ignore_errors=True)


def test_icon_tooltip_menu_and_popup_on_a_desktop(start_agent, desktop, tmp_path):
    d = tmp_path / "agent"
    d.mkdir()
    (d / "orva.cfg").write_text(f"Alertmask: {ONLY_TEXT_POPS}\n")
    a = start_agent(tarvik_dir=d)
    a.console("system")  # the socket is there
    c = desktop.companion(d / "ui.sock")
    c.wait_line(r"connected to the agent at ")
    icon = wait_until(desktop.tray_icon, what="the icon in the tray")
    c.wait_line(r'^tarvik-tray: tray 105 "Orvagent"$')

    assert a.console("atest") == ['Sent test "text" alarm']
    popup = wait_until(lambda: desktop.find(name="Network Alert"), what="the pop-up window")[0]
    # Placed where the agent said: the first of the cascade.
    assert (popup["x"], popup["y"]) == (320, 220), popup

    # Suspend from the icon's own menu: right click, the last entry but one.
    cx, cy = icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2
    start = len(c.lines)
    desktop.xdo("mousemove", cx, cy, "click", "3")
    wait_until(lambda: desktop.find(name="tarvik-tray", pred=lambda w: w["h"] > 100), what="the tray menu")
    desktop.xdo("key", "Up", "Up", "Return")
    c.wait_line(r"sent menu 40011$", start=start)
    c.wait_line(r'^tarvik-tray: tray 121 "Orvagent \(Suspended\)"$', start=start)
    a.ctl.wait_for(lambda l: l == 'tray 121 "Orvagent (Suspended)"')

    # The tooltip shows when the pointer rests on the icon.
    desktop.xdo("mousemove", 100, 100)
    time.sleep(0.3)
    desktop.xdo("mousemove", cx - 2, cy - 2)
    desktop.xdo("mousemove", cx, cy)
    wait_until(lambda: desktop.find(name="tarvik-tray", pred=lambda w: 10 < w["h"] < 40 and w["w"] > 60
                                    and w["y"] >= icon["y"] + icon["h"] - 2), what="the tooltip")
    shot = ARTEFACTS / "tray-desktop.png"
    desktop.screenshot(shot)
    print(f"\nscreenshot of the desktop: {shot}")

    # A click on "Disable Alert" reaches the agent, which keeps it in orva.cfg.
    bx = popup["x"] + popup["w"] - POPUP_MARGIN - BUTTON_W // 2
    by = popup["y"] + popup["h"] - POPUP_MARGIN - BUTTON_H // 2
    start = len(c.lines)
    desktop.xdo("mousemove", bx, by, "click", "1")
    c.wait_line(r"sent answer \d+ 1005$", start=start)
    wait_for_file(d / "orva.cfg", lambda t: f"Alertmask: {TEXT_DISABLED}\n" in t)
    wait_until(lambda: not desktop.find(name="Network Alert"), what="the pop-up to close")

    a.ctl.send("menu 40011")
    c.wait_line(r'^tarvik-tray: tray 105 "Orvagent"$', start=start)


def test_reconnects_and_says_when_there_is_no_agent(start_agent, desktop, tmp_path):
    d = tmp_path / "agent"
    d.mkdir()
    c = desktop.companion(d / "ui.sock")
    c.wait_line(r"no agent running at .*/ui.sock$")
    wait_until(desktop.tray_icon, what="the icon of no agent in the tray")
    a = start_agent(tarvik_dir=d)
    first = c.wait_line(r"connected to the agent", timeout=15)
    c.wait_line(r'tray \d+ "Orvagent"', start=first)
    a.stop()
    gone = c.wait_line(r"the agent went away", start=first)
    b = start_agent(tarvik_dir=d)
    again = c.wait_line(r"connected to the agent", start=gone, timeout=15)
    c.wait_line(r'tray \d+ "Orvagent"', start=again)
    b.ctl.send("menu 40011")
    c.wait_line(r'tray 121 "Orvagent \(Suspended\)"', start=again)


def test_the_socket_group_lets_a_user_in(start_agent, desktop, open_dir):
    nobody = 65534
    closed = open_dir / "closed"
    a = start_agent(tarvik_dir=closed)
    a.console("system")
    assert stat.S_IMODE(os.stat(closed / "ui.sock").st_mode) == 0o600
    c = desktop.companion(closed / "ui.sock", user=nobody)
    c.wait_line(r"no permission to use .*ui.sock: the agent must run with TARVIK_GROUP")

    shared = open_dir / "shared"
    b = start_agent(tarvik_dir=shared, port=8081, env={"TARVIK_GROUP": "nogroup"})
    b.console("system")
    st = os.stat(shared / "ui.sock")
    assert stat.S_IMODE(st.st_mode) == 0o660 and st.st_gid == nobody
    c2 = desktop.companion(shared / "ui.sock", user=nobody)
    c2.wait_line(r'tray \d+ "Orvagent"')


def test_a_name_of_no_group_keeps_the_socket_private(start_agent):
    a = start_agent(env={"TARVIK_GROUP": "no-such-group-tarvik"})
    a.console("system")
    assert stat.S_IMODE(os.stat(a.dir / "ui.sock").st_mode) == 0o600
    a.stop()
    _, err = a.output()
    assert "TARVIK_GROUP no-such-group-tarvik names no group" in err, err


class FakeAgent:
    """The agent's side of the socket, played by the test: it sends the lines
    it is given and collects what the companion answers."""

    def __init__(self, path):
        import socket
        self.srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.srv.bind(str(path))
        self.srv.listen(1)
        self.srv.settimeout(15)
        self.conn = None
        self.got = b""

    def accept(self):
        self.conn, _ = self.srv.accept()
        self.conn.settimeout(0.2)

    def send(self, line):
        self.conn.sendall(line.encode() + b"\n")

    def wait_line(self, want, timeout=10.0):
        deadline = time.monotonic() + timeout
        while want.encode() + b"\n" not in self.got:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{want!r} not answered; got {self.got!r}")
            try:
                self.got += self.conn.recv(4096)
            except OSError:
                pass

    def close(self):
        for s in (self.conn, self.srv):
            if s:
                s.close()


def test_boxes_and_questions_are_dialogs_answered_with_their_buttons(desktop, tmp_path):
    fake = FakeAgent(tmp_path / "ui.sock")
    try:
        c = desktop.companion(tmp_path / "ui.sock")
        fake.accept()
        c.wait_line(r"connected to the agent")
        fake.send('tray 105 "Orvagent"')
        wait_until(desktop.tray_icon, what="the icon in the tray")
        cases = [
            # The event, the dialog's title, the key pressed, the answer.
            ('ask 41 "Orvagent" "Restart for changed LAN?" yes,no 7', "Orvagent", "Return", "answer 41 7"),
            ('ask 42 "Orvagent" "Restart for changed LAN?" yes,no 6', "Orvagent", "Return", "answer 42 6"),
            ('ask 43 "Question" "Go on?" ok,cancel 1', "Question", "Tab Return", "answer 43 2"),
            ('msgbox 44 "Orvagent Startup Problem" "web server port 88 cannot be opened"',
             "Orvagent Startup Problem", "Return", "answer 44 1"),
        ]
        for event, title, keys, answer in cases:
            fake.send(event)
            win = wait_until(lambda: desktop.find(name=title, pred=lambda w: w["w"] > 50),
                             what=f"the dialog of {event}")[0]
            desktop.xdo("windowfocus", "--sync", win["id"])
            desktop.xdo("key", *keys.split())
            fake.wait_line(answer)
            wait_until(lambda: not desktop.find(name=title), what=f"the dialog of {event} to close")
        # A line that is no event, and a web address that is no web address,
        # change nothing and do not end the companion.
        fake.send('open file:///etc/passwd')
        fake.send('tray 1x "broken')
        fake.send('tray 121 "Orvagent (Suspended)"')
        c.wait_line(r'^tarvik-tray: tray 121 "Orvagent \(Suspended\)"$')
        assert c.proc.poll() is None
    finally:
        fake.close()
