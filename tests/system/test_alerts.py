"""Alerts and the log file: the start-up lines, the test alarm and the test
log entry, delivery masks from orva.cfg, the swap to the backup file and a log
that cannot be opened."""

import re
import socket

from conftest import wait_for_file

TEST_TEXT = ("Big long string to test alarms display of strings without embedded linefeeds, "
             "on any other text formatting.")
STAMPED = re.compile(r"^(\d{1,2}:\d{1,2}:\d{1,2}: |   )")


def log_of(agent):
    return agent.dir / "tarvik.log"


def test_log_opens_with_date_line_and_stamped_startup_lines(start_agent):
    a = start_agent(port=8080)
    text = wait_for_file(log_of(a), lambda t: "WinMain: startup" in t)
    lines = text.splitlines()
    assert re.fullmatch(r"Date: \d{1,2}-\d{1,2}-\d{4}, UTC", lines[0]), lines[0]
    name = socket.gethostname()[:32]
    assert re.fullmatch(r"\d{1,2}:\d{1,2}:\d{1,2}: \*{9} Tarvik \(" + re.escape(name) + r"\) startup \*{9}",
                        lines[1]), lines[1]
    assert any(re.fullmatch(r'(\d{1,2}:\d{1,2}:\d{1,2}: |   )\*{9} WinMain: startup; cmdline=".*-p 8080 -e"\*{10}', l)
               for l in lines), lines
    for l in lines[1:]:
        if l.startswith("Date: "):
            continue
        assert STAMPED.match(l), l


def test_atest_and_ltest_reach_console_desktop_and_log(start_agent):
    a = start_agent()
    start = len(a.ctl.lines)
    assert a.console("atest") == ['Sent test "text" alarm']
    a.ctl.wait_for(lambda l: l.startswith("console ") and l.endswith("ALERT: " + TEST_TEXT), start=start)
    pop = a.ctl.wait_for(lambda l: l.startswith("popup ") and '"Other minor alarms"' in l, start=start)
    m = re.fullmatch(r'popup (\d+) (\d+) (\d+) "Other minor alarms" "(.*)"', a.ctl.lines[pop])
    assert m, a.ctl.lines[pop]
    # On the cascade that starts at 320, 220 and steps by 20.
    x, y = int(m.group(2)), int(m.group(3))
    assert x >= 320 and x - 300 == y - 200 and x % 20 == 0, (x, y)
    # Reflowed into lines of fewer than 50 characters.
    shown = m.group(4).split("\\r\\n")
    assert len(shown) > 1 and all(len(t) < 50 for t in shown), shown
    assert "".join(shown) == TEST_TEXT
    a.ctl.wait_for(lambda l: l == "beep", start=start)

    assert a.console("ltest") == ["Made test log entry"]
    text = wait_for_file(log_of(a), lambda t: "counting:" in t)
    assert "ALERT: " + TEST_TEXT + "\n" in text
    assert re.search(r'\n(\d{1,2}:\d{1,2}:\d{1,2}: |   )log entry from "logtest" menu command, '
                     r'counting: 1 2 3 4 5 6 7 8\n', text)

    # The next pop-up lands one step further down the cascade.
    start = pop + 1
    a.console("atest")
    nxt = a.ctl.wait_for(lambda l: l.startswith("popup "), start=start)
    assert f" {x + 20} {y + 20} " in a.ctl.lines[nxt], a.ctl.lines[nxt]


def test_alertmask_without_delivery_bits_silences_the_alert(start_agent, tmp_path):
    d = tmp_path / "agent"
    d.mkdir()
    # Entry 8 ("text") loses all four delivery bits.
    (d / "orva.cfg").write_text("Alertmask: " + "1" * 32 + "0000" + "1" * 32 + "\n")
    a = start_agent(tarvik_dir=d)
    start = len(a.ctl.lines)
    assert a.console("atest") == ['Sent test "text" alarm']
    a.console("ltest")
    # Events are handled in order: once the log line is written, so is the alert.
    text = wait_for_file(log_of(a), lambda t: "counting:" in t)
    assert "ALERT: Big long" not in text
    later = a.ctl.lines[start:]
    assert not any("ALERT: Big long" in l or "Other minor alarms" in l for l in later), later


def test_long_log_is_swapped_to_the_backup(start_agent, tmp_path):
    d = tmp_path / "agent"
    d.mkdir()
    old = "".join(f"old line {i:06d}\n" for i in range(6000))  # 96000 bytes
    old += "x" * 4001 + "\n"
    assert len(old) > 100000
    (d / "tarvik.log").write_text(old)
    (d / "tarvikbk.log").write_text("previous generation\n")
    a = start_agent(tarvik_dir=d)
    text = wait_for_file(log_of(a), lambda t: "WinMain: startup" in t)
    assert text.startswith("Date: ")
    assert "old line" not in text
    assert (d / "tarvikbk.log").read_text() == old


def test_log_renamed_away_is_followed_by_the_next_line(start_agent):
    # A rotation by another program, with the agent's file open meanwhile.
    a = start_agent()
    wait_for_file(log_of(a), lambda t: "WinMain: startup" in t)
    rotated = a.dir / "tarvik.log.1"
    log_of(a).rename(rotated)
    before = rotated.read_text()
    assert a.console("ltest") == ["Made test log entry"]
    wait_for_file(log_of(a), lambda t: "counting:" in t)
    assert rotated.read_text() == before


def test_log_that_cannot_be_opened_is_reported_not_retried(start_agent, tmp_path):
    d = tmp_path / "agent"
    d.mkdir()
    (d / "tarvik.log").mkdir()  # refused even to root
    a = start_agent(tarvik_dir=d)
    for _ in range(3):
        assert a.console("ltest") == ["Made test log entry"]
    start = len(a.ctl.lines)
    a.console("atest")
    a.ctl.wait_for(lambda l: "ALERT: " in l, start=start)
    assert a.console("system")[0].startswith("Rev: ")
    a.stop()
    out, _ = a.output()
    # Reported once, not for every lost line, and not fed back into the log.
    assert out.count("unable to open log file tarvik.log") == 1, out
    assert (d / "tarvik.log").is_dir()
