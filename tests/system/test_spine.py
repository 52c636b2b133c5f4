"""The agent starts, ticks, refuses a second instance of its install
directory, rejects bad options and stops on SIGTERM and SIGINT."""

import re
import signal
import time

import pytest

from conftest import AGENT, PROMPT, http_exchange


def test_threads_and_system_listing(start_agent):
    a = start_agent(port=8080)
    lines = a.console("threads")
    assert lines[0] == "Status of threads"
    assert lines[1] == " Name   \t\t state \t\tblocks \tsleeps \twakes \tyields\tpriority \tcrit"
    rows = lines[2:]
    names = [r.split("  \t")[0].strip() for r in rows]
    # Registration order: the start-up tasks, then one capture task per adapter.
    assert names[:4] == ["Alerts", "W32 timer", "Web server", "WinMain()"]
    assert all(n.startswith("ndis_") for n in names[4:])
    states = "|".join(re.escape(t) for t in [
        "PREINIT\t", "SLEEPING", "BLOCKED ", "RUNNING ", "READY \t", "SOCK-SLEEP", "GET-MSG "])
    row = re.compile(r"^ *\S.*  \t(" + states + r") \t\d+  \t\d+ \t\d+ \t\d+ \t0x0 \t-?\d+$")
    for r in rows:
        assert row.match(r), r
    # The main thread runs the command that lists it.
    assert "\tRUNNING  \t" in rows[3]

    sysl = a.console("system")
    assert sysl[0] == "Rev: Marolin Orvameter Beta (2.0.0.6 MRL-B1)"
    m = re.match(r"^Up for (\d+) seconds \((\d+) ticks\)$", sysl[1])
    assert m and int(m.group(1)) == int(m.group(2)) // 18
    assert sysl[2] == "Interfaces: (ifAdminStatus/ifOperStatus) "
    assert a.proc.poll() is None


def test_web_server_state_follows_its_work(netns, start_agent):
    a = start_agent(port=8080)

    def web_state():
        row = next(r for r in a.console("threads")[2:] if r.startswith("Web server"))
        return row.split("  \t")[1].split(" \t")[0]

    # Between requests it waits on its sockets, before the first one too.
    assert web_state() == "SOCK-SLEEP"
    answer = http_exchange(netns, 8080, b"GET / HTTP/1.0\r\n\r\n")
    assert answer.startswith(b"HTTP/1.1 "), answer[:80]
    assert web_state() == "SOCK-SLEEP"


def test_ticks_keep_time_over_a_minute(start_agent):
    a = start_agent()

    def sample():
        t0 = time.monotonic()
        line = a.console("system")[1]
        t1 = time.monotonic()
        return (t0 + t1) / 2, int(re.search(r"\((\d+) ticks\)", line).group(1))

    w0, k0 = sample()
    time.sleep(60)
    w1, k1 = sample()
    rate = (k1 - k0) / (w1 - w0)
    assert abs(rate - 18) / 18 < 0.02, rate


def test_console_dispatch_by_prefix(start_agent):
    a = start_agent()
    help_lines = a.console("he")
    assert "help:        - print list of commands" in help_lines
    assert "threads      - show thread status" in help_lines
    assert a.console("thr")[0] == "Status of threads"
    # An unknown command gets its message and no new prompt.
    start = len(a.ctl.lines)
    a.ctl.send("key frobnicate")
    a.ctl.wait_for(lambda l: l == 'console Command "frobnicate" not found', start=start)
    # An empty line gives a fresh prompt; a line of 64 characters runs nothing.
    start = len(a.ctl.lines)
    a.ctl.send("key ")
    a.ctl.wait_for(lambda l: l == "console " + PROMPT, start=start)
    start = len(a.ctl.lines)
    a.ctl.send("key " + "threads" + "x" * 57)
    i = a.ctl.wait_for(lambda l: l == "console " + PROMPT, start=start)
    a.console("system")  # the console still works afterwards
    assert not any("Status of threads" in l or "not found" in l for l in a.ctl.lines[start:i + 1])


def test_second_agent_same_directory_refused(start_agent, tmp_path):
    first = start_agent(tarvik_dir=tmp_path / "one", port=8080)
    first.console("system")
    second = start_agent(tarvik_dir=tmp_path / "one", port=8081)
    assert second.wait(10) == 255
    _, err = second.output()
    assert "Orvagent: Application is already running in this Computer" in err
    # The first is untouched: still running, its control socket still answers.
    assert first.proc.poll() is None
    assert first.console("system")[0].startswith("Rev: ")
    other = start_agent(tarvik_dir=tmp_path / "two", port=8082)
    assert other.console("system")[0].startswith("Rev: ")


@pytest.mark.parametrize("args", [["-p", "0"], ["-p", "70000"], ["-p", "x"], ["-p"], ["-p-5"]])
def test_bad_port_is_a_command_line_error(start_agent, args):
    a = start_agent(port=None, args=args)
    assert a.wait(10) == 2
    _, err = a.output()
    assert "Command line error: Web server port must be between 1 and 64K" in err


def test_help_version_and_unknown_options(start_agent):
    a = start_agent(port=None, args=["--help"])
    assert a.wait(10) == 0
    out, _ = a.output()
    for option in ("-p PORT", "-e", "-u", "-r FILE", "--json", "--version"):
        assert option in out, out
    a = start_agent(port=None, args=["--version"])
    assert a.wait(10) == 0
    assert a.output()[0].startswith("Orvagent Marolin Orvameter"), a.output()
    a = start_agent(port=None, args=["--frobnicate"])
    assert a.wait(10) == 2
    assert 'Unknown option "--frobnicate"' in a.output()[1]


def test_path_containing_option_text_is_not_an_option(netns, tmp_path):
    # A directory name with "-p" in it must not be read as the port option.
    d = tmp_path / "dir-p0-e"
    d.mkdir()
    link = d / "Orvagent"
    link.symlink_to(AGENT)
    from conftest import Agent
    a = Agent(netns, tmp_path / "inst", port=None, args=["-e"])
    a.proc.kill()
    a.proc.wait()
    a.proc = netns.popen([str(link), "-e"], env={"TARVIK_DIR": str(tmp_path / "inst"), "TZ": "UTC"},
                         stdin=None, stdout=None, stderr=None)
    try:
        assert a.console("system")[0].startswith("Rev: ")
    finally:
        a.stop(signal.SIGKILL)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_signal_ends_with_code_zero(start_agent, sig):
    a = start_agent()
    a.console("system")
    t0 = time.monotonic()
    a.proc.send_signal(sig)
    assert a.wait(5) == 0
    assert time.monotonic() - t0 < 1.0
    assert not (a.dir / "ui.sock").exists()
