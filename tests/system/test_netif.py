"""The interfaces on a LAN of namespaces: the agent lists its adapter with its
settings, runs without any network, and skips adapters it has no task for;
capture, sending and addressing are exercised in-process on the same kind of
LAN by the interfaces' integration tests (tests/netif/lan_test.cpp)."""

import os
import re
import time

import pytest

from conftest import BUILD, REPO, interface_test_lan, wait_for_file

NO_NETWORKS = ("No working networks on this computer yet. If you leave Ruzozir running it will "
               "recheck every few seconds.")


def agent_lan(lan):
    """A router (.1, also the name server) and the agent's computer (.10)."""
    lan.add_host("router", 1)
    return lan.add_host("agent", 10, gateway=1, nameserver=1)


def test_agent_lists_its_veth_with_its_settings(lan, start_agent):
    host = agent_lan(lan)
    a = start_agent(ns=host.ns)
    lines = a.console("iface")
    assert lines[0] == "ndis_0 - lan0 (up, up)"
    assert lines[1] == "IP: 10.77.0.10  mask: 255.255.255.0  router: 10.77.0.1"
    # Start-up asks for the router, which may have answered already.
    assert re.fullmatch(r"\tTotal received pkts: +\d+ ", lines[2]), lines[2]
    assert re.fullmatch(r"\tRaw packets sent: \d+", lines[-1]), lines[-1]
    assert a.console("iface 1")[:2] == lines[:2]
    for bad in ("0", "2", "x"):
        assert a.console(f"iface {bad}") == ["Please enter iface number 1-1"]

    sysl = a.console("system")
    assert sysl[3:] == ["ndis_0 - lan0 (up, up)"]  # no loopback, no pseudo-device
    rows = a.console("threads")[2:]
    assert [r for r in rows if r.split("  \t")[0].strip() == "ndis_0"], rows

    log = wait_for_file(a.dir / "tarvik.log", lambda t: "Iface 0 using Winsock IP address" in t)
    assert re.search(r"(\d+:\d+:\d+: |   )Iface 0 using Winsock IP address 10,77,0,10\n", log), log
    assert "Checking NDIS device lan0\n" in log
    assert a.proc.poll() is None


def seconds_until(pred, timeout):
    """Seconds until pred() holds, polled; None when it did not within timeout."""
    t0 = time.monotonic()
    while time.monotonic() - t0 < timeout:
        if pred():
            return time.monotonic() - t0
        time.sleep(0.2)
    return None


def test_address_removed_or_changed_is_seen_within_seconds(lan, start_agent):
    host = agent_lan(lan)
    a = start_agent(ns=host.ns)

    def settings():
        return a.console("iface")[1]

    assert settings() == "IP: 10.77.0.10  mask: 255.255.255.0  router: 10.77.0.1"
    # The housekeeping reads the settings again every three seconds.
    host.exec("ip", "addr", "flush", "dev", "lan0")
    took = seconds_until(lambda: settings().startswith("IP: 0.0.0.0 "), 6)
    assert took is not None, settings()
    host.exec("ip", "addr", "add", "10.77.0.20/24", "dev", "lan0")
    host.exec("ip", "route", "add", "default", "via", "10.77.0.1", "dev", "lan0")
    want = "IP: 10.77.0.20  mask: 255.255.255.0  router: 10.77.0.1"
    took = seconds_until(lambda: settings() == want, 6)
    assert took is not None, settings()
    log = wait_for_file(a.dir / "tarvik.log", lambda t: "Iface 0 using Winsock IP address 10,77,0,20\n" in t)
    # Taken in only when something changed: a line per reading that did.
    assert log.count("Iface 0 using Winsock IP address") <= 4, log
    assert a.proc.poll() is None


def test_adapter_made_again_with_a_new_mac_is_still_the_agent(lan, start_agent):
    host = agent_lan(lan)
    a = start_agent(ns=host.ns)
    old_mac = host.mac
    host.exec("ping", "-c", "2", "-i", "0.2", "-W", "1", "10.77.0.1", check=False)
    time.sleep(1)
    # The adapter goes and comes back under its name, with another MAC address
    # and the same address.
    with a.ctl.cond:
        start = len(a.ctl.lines)
    host.exec("ip", "link", "del", "lan0")
    time.sleep(2)
    lan.plug(host.ns)
    host.exec("ip", "addr", "add", "10.77.0.10/24", "dev", "lan0")
    host.exec("ip", "route", "add", "default", "via", "10.77.0.1", "dev", "lan0")
    assert host.mac != old_mac
    a.ctl.wait_for(lambda l: "has a new MAC address" in l, 10, start)
    for _ in range(3):
        host.exec("ping", "-c", "2", "-i", "0.2", "-W", "1", "10.77.0.1", check=False)
        time.sleep(1)
    assert a.console("iface")[1] == "IP: 10.77.0.10  mask: 255.255.255.0  router: 10.77.0.1"
    # It sends again from the adapter made anew.
    assert a.console("sendarp 10.77.0.1") == ["ARP sent OK, get result with dumparp"]
    time.sleep(1)
    with a.ctl.cond:
        later = a.ctl.lines[:]
    assert not [l for l in later if "Two computers" in l or "trap at" in l], later
    assert a.proc.poll() is None


def test_without_networks_the_agent_says_so_and_keeps_running(start_agent):
    a = start_agent()  # a namespace with only loopback
    # The box comes before a client can connect; the alert after it reaches the desktop.
    a.ctl.wait_for(lambda l: l == "console ALERT: The system has no working LANs")
    a.ctl.wait_for(lambda l: l.startswith("popup ") and
                   l.endswith('"No working network interfaces" "The system has no working LANs"'))
    assert a.console("system")[2:] == ["Interfaces: (ifAdminStatus/ifOperStatus) "]
    assert a.console("iface") == ["Please enter iface number 1-0"]
    assert a.proc.poll() is None
    a.stop()
    _, err = a.output()
    assert f"Tarvik: {NO_NETWORKS}\n" in err


def test_adapters_beyond_the_task_table_are_skipped(netns, start_agent):
    # Six veth pairs make twelve adapters; the task table has room for nine captures.
    for k in range(6):
        netns.exec("ip", "link", "add", f"va{k}", "type", "veth", "peer", "name", f"vb{k}")
        for d in (f"va{k}", f"vb{k}"):
            netns.exec("ip", "link", "set", d, "up")
    a = start_agent()
    sysl = a.console("system")[3:]
    assert [l.split(" - ")[0] for l in sysl] == [f"ndis_{i}" for i in range(9)], sysl
    log = wait_for_file(a.dir / "tarvik.log", lambda t: t.count("No task left for adapter") == 3)
    assert log.count("No task left for adapter") == 3
    rows = a.console("threads")[2:]
    assert sum(1 for r in rows if r.split("  \t")[0].strip().startswith("ndis_")) == 9
    assert a.proc.poll() is None


def unit_tests_binary():
    for cand in (os.environ.get("TARVIK_TESTS_BIN"), BUILD / "tarvik_tests", REPO / "build-san" / "tarvik_tests"):
        if cand and os.path.exists(cand):
            return str(cand)
    pytest.fail("the unit-test program tarvik_tests was not built (configure with TARVIK_TESTS=ON)")


def test_capture_send_and_addressing_on_the_lan(lan, tmp_path):
    """Counting of frames from another host and of a burst at top speed,
    byte-exact sending, frames to this computer, send errors, a downed veth,
    and address reads."""
    binary = unit_tests_binary()
    host, env = interface_test_lan(lan)
    r = host.exec(binary, "--gtest_filter=NetifLan.*", env=env, cwd=str(tmp_path), check=False, timeout=240)
    out = r.stdout + r.stderr
    assert r.returncode == 0, out
    ran = out.count("[ RUN      ] NetifLan.")
    assert ran >= 9 and f"[  PASSED  ] {ran} tests." in out, out
    assert "SKIPPED" not in out, out
