"""librunprobe.so, called through its test driver as an installer calls it,
against a real agent's X11 window on a virtual display (Xvfb)."""

import fcntl
import os
import select
import subprocess
import termios
import time

import pytest

from conftest import BUILD, wait_for_file

LIBRARY = BUILD / "librunprobe.so"
DRIVER = BUILD / "runprobe_driver"
PROMPT = b"Answer ok or cancel: "
DEFAULT_MESSAGE = ("The application being installed is currently running. "
                   "Please close all running instances and press OK")


def start_xvfb():
    """A display of the test's own: Xvfb and the display name it picked."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp"], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    try:
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], 10)
            chunk = os.read(r, 16) if ready else b""
            if not chunk:
                xvfb.kill()
                xvfb.wait()
                raise RuntimeError("Xvfb did not say its display number")
            number += chunk
    finally:
        os.close(r)
    return xvfb, f":{int(number)}"


@pytest.fixture
def display():
    xvfb, name = start_xvfb()
    try:
        yield name
    finally:
        xvfb.terminate()
        xvfb.wait(5)


class Probe:
    """One run of the driver. It gets no controlling terminal (a new session)
    unless tty is given, so its boxes are answered on its standard input."""

    def __init__(self, display, line, *extra, stdin=subprocess.PIPE, tty=None):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        if display:
            env["DISPLAY"] = display
        kw = {}
        if tty is not None:
            def take_tty():
                fcntl.ioctl(tty, termios.TIOCSCTTY, 0)
            kw = dict(pass_fds=(tty,), preexec_fn=take_tty)
        self.proc = subprocess.Popen([str(DRIVER), *extra, str(LIBRARY), line], env=env, stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True, **kw)
        self.err = b""

    def wait_prompts(self, n, timeout=10.0):
        """Reads standard error until it holds n prompts."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stderr.fileno()
        while self.err.count(PROMPT) < n:
            left = deadline - time.monotonic()
            assert left > 0, f"no box; standard error {self.err!r}"
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 4096)
                assert chunk, f"driver ended: {self.err!r}"
                self.err += chunk

    def answer(self, word):
        self.proc.stdin.write(word.encode() + b"\n")
        self.proc.stdin.flush()

    def finish(self, timeout=10.0):
        """Closes its input; returns the result and standard error."""
        out, err = self.proc.communicate(timeout=timeout)
        self.err += err
        rc = self.proc.returncode
        assert out.decode() == f"EntryPoint0: {rc}\n"
        return rc, self.err.decode()


def run_probe(display, line, *extra, answers=""):
    p = Probe(display, line, *extra)
    p.proc.stdin.write(answers.encode())
    return p.finish()


def box(caption, text):
    return f"{caption}: {text}\n{PROMPT.decode()}"


def wait_for_window(display):
    """Waits until the agent's window is on the display (a check by class alone that finds it stops)."""
    deadline = time.monotonic() + 10
    while run_probe(display, "|TARVIKCLASS")[0] != 0:
        assert time.monotonic() < deadline, "the agent's window did not appear"
        time.sleep(0.1)


@pytest.fixture
def agent_window(display, start_agent):
    a = start_agent(env={"DISPLAY": display})
    wait_for_window(display)
    return a


def test_only_the_two_entry_points_are_exported():
    out = subprocess.run(["nm", "-D", "--defined-only", str(LIBRARY)], check=True, capture_output=True,
                         text=True).stdout
    assert sorted(l.split()[-1] for l in out.splitlines() if l.strip()) == ["AdvancedEntry", "EntryPoint0"]


def test_a_running_agent_holds_the_installation_back(display, agent_window):
    # Cancel stops the installation; the box has the default message and,
    # without an installer window, an empty caption.
    rc, err = run_probe(display, "*TARVIK*", answers="cancel\n")
    assert (rc, err) == (0, box("", DEFAULT_MESSAGE))

    # The end of the input is Cancel too; any letter case and blanks are taken.
    rc, err = run_probe(display, "*tarvik*")
    assert rc == 0 and err == box("", DEFAULT_MESSAGE) + "\n"
    rc, err = run_probe(display, "*TARVIK*", answers="maybe\n  CaNcEl \n")
    assert rc == 0 and err == box("", DEFAULT_MESSAGE) + PROMPT.decode()

    # OK while the window is still there asks again.
    rc, err = run_probe(display, "tarvik messages", answers="ok\ncancel\n")
    assert rc == 0 and err == box("", DEFAULT_MESSAGE) * 2

    # The installer window's title is the default caption; the message and
    # the caption of the command line replace the defaults.
    rc, err = run_probe(display, "Tarvik Messages", "-w", "Orva Setup", answers="cancel\n")
    assert (rc, err) == (0, box("Orva Setup", DEFAULT_MESSAGE))
    rc, err = run_probe(display, "*|TARVIKCLASS|Please close it|Setup", "-w", "Orva Setup", answers="cancel\n")
    assert (rc, err) == (0, box("Setup", "Please close it"))


@pytest.mark.parametrize("line, blocks", [
    ("|TARVIKCLASS", True),          # the class alone is compared
    ("|tarvik*", True),
    ("|Orvagent", False),            # the instance name of WM_CLASS is not the class
    ("|TARVIK MESSAGES", False),     # nor is the title
    ("*TARVIK*|OTHERCLASS", False),  # both must match when both are given
    ("Tarvik messages|TarvikClass", True),
    ("TARVIK", False),               # the whole title, not a piece of it
    ("?arvik messag?s", True),
])
def test_title_and_class_patterns(display, agent_window, line, blocks):
    rc, err = run_probe(display, line, answers="cancel\n")
    assert rc == (0 if blocks else 1)
    assert (err != "") == blocks


def test_message_and_caption_of_the_command_line(display):
    # 'a|b|...' matches a window titled a of class b: here the driver's own.
    rc, err = run_probe(display, "a|b|Please close it|Setup", "-w", "A", "-k", "B", answers="cancel\n")
    assert (rc, err) == (0, box("Setup", "Please close it"))
    rc, err = run_probe(display, "a|b|Please close it|Setup", "-w", "A", "-k", "C", answers="cancel\n")
    assert (rc, err) == (1, "")


def test_ok_after_the_agent_stopped_lets_it_go_on(display, agent_window):
    p = Probe(display, "*TARVIK*")
    p.wait_prompts(1)
    agent_window.stop()
    # The display forgets the window once it sees the agent's connection
    # close; until then every box is answered OK again.
    for n in range(2, 50):
        p.answer("ok")
        try:
            rc = p.proc.wait(0.2)
            break
        except subprocess.TimeoutExpired:
            p.wait_prompts(n)
    rc, err = p.finish()
    assert rc == 1
    assert err.startswith(box("", DEFAULT_MESSAGE))


def test_answer_comes_from_the_controlling_terminal(display, agent_window):
    master, slave = os.openpty()
    try:
        p = Probe(display, "*TARVIK*", stdin=subprocess.DEVNULL, tty=slave)
        p.wait_prompts(1)
        os.write(master, b"cancel\n")
        rc, err = p.finish()
    finally:
        os.close(master)
        os.close(slave)
    # Standard input ended at once; the answer on the terminal was waited for.
    assert (rc, err) == (0, box("", DEFAULT_MESSAGE))


def test_no_pattern_is_a_severe_error(display, agent_window):
    for line in ["|", "||Please close it|Setup"]:
        rc, err = run_probe(display, line)
        assert (rc, err) == (0, "Severe: Invalid DLL command line - neither window title or class specified\n")


def test_without_a_display_the_check_passes(display, agent_window):
    # The agent's window is there, but the driver is told of no display.
    for d in [None, ":4097"]:
        rc, err = run_probe(d, "*TARVIK*", answers="cancel\n")
        assert (rc, err) == (1, "")


def test_the_agent_outlives_its_display(start_agent):
    xvfb, display = start_xvfb()
    try:
        a = start_agent(env={"DISPLAY": display})
        wait_for_window(display)
    finally:
        xvfb.kill()
        xvfb.wait(5)
    wait_for_file(a.dir / "tarvik.log",
                  lambda t: f"X display {display} went away: the agent runs on without its window" in t)
    assert a.console("system")[0].startswith("Rev: ")
    assert a.proc.poll() is None


def test_a_display_that_cannot_be_opened_is_only_noted(start_agent):
    a = start_agent(env={"DISPLAY": ":4097"})
    wait_for_file(a.dir / "tarvik.log",
                  lambda t: "X display :4097 cannot be opened: the agent has no window there" in t)
    assert a.console("system")[0].startswith("Rev: ")
