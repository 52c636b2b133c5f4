"""The tray over the control socket: its icon and tooltip, the menu's commands
and the click, suspension stopping the analysis, alert pop-ups with their
limit and buttons, and questions answered or not."""

import re

from conftest import wait_for_file

POPUP = re.compile(r'popup (\d+) (\d+) (\d+) "([^"]*)" "(.*)"')
FULL = ("Cannot open any more of these 'alarm' Windows until \\nyou close a few old ones by clicking their "
        "buttons.\\nApp is still recording the alarms in the log.")


def iface_counter(agent, name):
    for line in agent.console("iface"):
        m = re.match(r"\t" + re.escape(name) + r": *(\d+)", line)
        if m:
            return int(m.group(1))
    raise AssertionError(f"no {name} in iface")


def ping(host, ip, n=3):
    host.exec("ping", "-c", str(n), "-i", "0.2", "-W", "1", ip, check=False)


def test_tray_state_menu_and_click(lan, start_agent):
    router = lan.add_host("router", 1)
    host = lan.add_host("agent", 10, gateway=1)
    a = start_agent(ns=host.ns, port=8123)
    ctl = a.ctl
    # A client that connects after start-up is told the tray as it is first;
    # the start-up's log lines may have it flashing, which ends on the normal icon.
    ctl.wait_for(lambda l: l.startswith("tray "))
    assert re.fullmatch(r'tray (105|112|113) "Orvagent"', ctl.lines[0]), ctl.lines[:3]
    ctl.wait_for(lambda l: l == 'tray 105 "Orvagent"', timeout=5)

    before = iface_counter(a, "received when iface disabled")
    start = len(ctl.lines)
    ctl.send("menu 40011")
    ctl.wait_for(lambda l: l == 'tray 121 "Orvagent (Suspended)"', start=start)
    ping(router, host.ip)
    # Suspended, every frame is counted as received while disabled, none analysed.
    assert iface_counter(a, "received when iface disabled") >= before + 3

    start = len(ctl.lines)
    ctl.send("menu 40011")
    ctl.wait_for(lambda l: l == 'tray 105 "Orvagent"', start=start)
    stopped = iface_counter(a, "received when iface disabled")
    ip_before = iface_counter(a, "IP pkts")
    ping(router, host.ip)
    assert iface_counter(a, "IP pkts") >= ip_before + 3
    assert iface_counter(a, "received when iface disabled") == stopped

    # A second client sees the same state at once.
    from conftest import Ctl
    second = Ctl(a.dir / "ui.sock")
    second.wait_for(lambda l: l == 'tray 105 "Orvagent"')
    second.close()

    start = len(ctl.lines)
    ctl.send("click")
    ctl.wait_for(lambda l: l == "open http://127.0.0.1:8123", start=start)
    ctl.send("menu 40006")
    ctl.wait_for(lambda l: l.startswith("open "), start=ctl.lines.index("open http://127.0.0.1:8123", start) + 1)

    # "Report a Problem" is disabled and "Select Network" does nothing: the
    # agent goes on and answers the console.
    start = len(ctl.lines)
    ctl.send("menu 40009")
    ctl.send("menu 40008")
    ctl.send("menu 1")
    assert a.console("system")[0].startswith("Rev: ")
    assert not any(l.startswith(("open ", "tray ")) for l in ctl.lines[start:]), ctl.lines[start:]

    ctl.send("menu 40004")
    assert a.wait(10) == 0
    assert not (a.dir / "ui.sock").exists()
    out, _ = a.output()
    # The agent runs as root: it says where to browse and starts no browser.
    assert "open http://127.0.0.1:8123\n" in out


def test_expert_console_opens_from_the_menu(start_agent):
    a = start_agent(args=())
    a.ctl.send("menu 40005")
    a.ctl.wait_for(lambda l: l == "console Orvagent> ")
    assert a.console("system")[0].startswith("Rev: ")
    mark = len(a.ctl.lines)
    a.ctl.send("menu 40005")  # once: open already, nothing more
    a.console("system")
    assert a.ctl.lines[mark:].count("console Orvagent> ") == 1


def test_port_80_has_no_port_in_the_url(start_agent):
    a = start_agent(port=80)
    a.ctl.send("click")
    a.ctl.wait_for(lambda l: l == "open http://127.0.0.1")


def popups(ctl, start):
    return [POPUP.fullmatch(l) for l in ctl.lines[start:] if l.startswith("popup ")]


def test_popup_cascade_limit_and_disable_alert(start_agent, tmp_path):
    d = tmp_path / "agent"
    d.mkdir()
    # Only the test alarm ("text", entry 8) pops up: no start-up alert takes a
    # place. Each entry's bits: e-mail, pop-up, console, audio.
    (d / "orva.cfg").write_text("Alertmask: " + "1011" * 8 + "1111" + "1011" * 8 + "\n")
    a = start_agent(tarvik_dir=d)
    ctl = a.ctl
    start = len(ctl.lines)
    for _ in range(7):
        a.console("atest")
    ctl.wait_for(lambda l: len(popups(ctl, start)) == 7 or None, start=start)
    shown = popups(ctl, start)
    assert [(int(m.group(2)), int(m.group(3))) for m in shown[:2]] == [(320, 220), (340, 240)]
    assert all(m.group(4) == "Other minor alarms" for m in shown), ctl.lines

    # The eighth alert is the box instead of a pop-up, and is still logged.
    mark = len(ctl.lines)
    a.console("atest")
    ctl.wait_for(lambda l: l.startswith("msgbox ") and FULL in l, start=mark)
    a.console("ltest")
    log = wait_for_file(d / "tarvik.log", lambda t: "counting:" in t)
    assert log.count("ALERT: Big long string") == 8, log
    assert not [l for l in ctl.lines[mark:] if l.startswith("popup ")]

    # Disable Alert: no more pop-ups of that alert, and orva.cfg keeps it.
    ctl.send(f"answer {shown[0].group(1)} 1005")
    wait_for_file(d / "orva.cfg", lambda t: re.search(r"Alertmask: (1011){17}", t))
    mark = len(ctl.lines)
    a.console("atest")
    ctl.wait_for(lambda l: "ALERT: Big long" in l, start=mark)
    a.console("ltest")
    assert not [l for l in ctl.lines[mark:] if l.startswith(("popup ", "msgbox "))]

    # More Info opens the alert's page; the answer frees a place.
    mark = len(ctl.lines)
    ctl.send(f"answer {shown[1].group(1)} 1004")
    ctl.wait_for(lambda l: re.fullmatch(r"open http://\S+/alerts/text\.html", l), start=mark)

    a.stop()
    b = start_agent(tarvik_dir=d)
    mark = len(b.ctl.lines)
    b.console("atest")
    b.ctl.wait_for(lambda l: "ALERT: Big long" in l, start=mark)
    b.console("ltest")
    assert not [l for l in b.ctl.lines[mark:] if l.startswith("popup ")]
    assert re.search(r"Alertmask: (1011){17}", (d / "orva.cfg").read_text())
