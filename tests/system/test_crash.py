"""The crash pipeline of the running agent: a panic or a fault typed at the
console ends it with exit code 255 after "dumplog.txt" is written and faultpost
is started; and the packet pools as "queues" shows them after start-up."""

import os
import re

import pytest


END = b"\r\n===== [end of dumplog.txt] =====\r\n"

# The sections of the report, in their order.
SECTIONS = [
    b"Exception handler called in tv_putkey.\r\n",
    b"Tarvik code version Marolin Orvameter Beta (2.0.0.6 MRL-B1).\r\n",
    b"Error occurred at ",
    b"Operating system:  ",
    b" processor(s), type ",
    b"% memory in use.\r\n",
    b" MBytes user address space free.\r\n",
    b"\r\nContext:\r\nEDI:    0x",
    b"\r\nEIP:    0x",
    b"\r\nBytes at CS:EIP:\r\n",
    b"\n\nStack backtrace:\n",
    b"\r\n\r\nStack:\r\n0x",
    b"Module 1\r\n",
    END,
]


def type_fatal(agent, command):
    """Types a command that ends the agent; returns its exit code and the
    console lines it printed."""
    agent.console("system")  # the console is up
    start = len(agent.ctl.lines)
    agent.ctl.send(f"key {command}")
    code = agent.wait(20)
    return code, agent.ctl.lines[start:]


@pytest.mark.parametrize("command, panic_line", [
    ("panic", b"panic message: test from Tarvik menu\n"),
    ("exception", None),
])
def test_fatal_command_writes_report_and_starts_faultpost(start_agent, command, panic_line):
    a = start_agent()
    code, lines = type_fatal(a, command)
    assert code == 255
    report = (a.dir / "dumplog.txt").read_bytes()
    head = re.match(rb"Orvagent caused an Integer Divide by Zero \(0xc0000094\) exception \r\n"
                    rb"in module Orvagent at [0-9a-f]{4}:[0-9a-f]{8,16}\.\r\n\r\n"
                    rb"Exception handler called in tv_putkey\.\r\n", report)
    assert head, report[:300]
    at = 0
    for s in SECTIONS[:2] + ([panic_line] if panic_line else []) + SECTIONS[2:]:
        found = report.find(s, at)
        assert found >= 0, s
        at = found + len(s)
    assert report.endswith(END)
    if panic_line:
        # Right after the version line.
        assert SECTIONS[1] + panic_line + b"Error occurred at " in report
    else:
        assert b"panic message" not in report
        assert "console Trapping...." in lines
    assert os.stat(a.dir / "dumplog.txt").st_mode & 0o777 == 0o600
    # faultpost ran in the install directory and showed its dialog on the
    # agent's own output; standard input is empty, so it took Cancel.
    out, _ = a.output()
    assert "Helmagent Troubleshooter" in out
    assert "Answer ok, cancel or about:" in out


def test_planted_link_is_not_followed(start_agent, tmp_path):
    victim = tmp_path / "victim.txt"
    victim.write_text("keep me\n")
    inst = tmp_path / "inst"
    inst.mkdir()
    (inst / "dumplog.txt").symlink_to(victim)
    a = start_agent(tarvik_dir=inst)
    code, _ = type_fatal(a, "panic")
    # The link is replaced by a report of its own, never written through.
    assert code == 255
    out, err = a.output()
    assert "Error creating exception report" not in err
    assert "Helmagent Troubleshooter" in out
    assert victim.read_text() == "keep me\n"
    assert not (inst / "dumplog.txt").is_symlink()
    assert (inst / "dumplog.txt").read_bytes().endswith(END)


def test_queues_after_startup(start_agent):
    a = start_agent()
    lines = a.console("queues")
    assert lines[:3] == [
        "Empty pkts; cur:100, max:100, min:100",
        "Small pkts; cur:30, max:30, min:30",
        "Large pkts; cur:20, max:20, min:20",
    ]
    # Then the alert events, nothing lost yet, and the console's own output.
    assert re.fullmatch(r"alert events; free:\d+, min:\d+, reserved for alerts:8", lines[3]), lines
    assert lines[4] == "alert events; alerts dropped:0, log lines dropped:0"
    assert re.fullmatch(r"console output; waiting:\d+ bytes, lines dropped:\d+", lines[5]), lines
    assert len(lines) == 6, lines
    help_lines = a.console("help:")
    i = help_lines.index("queues       - dump pkt queue stats")
    assert help_lines[i - 1] == "memory       - heap memory usage"
