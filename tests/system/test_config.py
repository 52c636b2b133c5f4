"""The parameters file at start-up: a missing file is written with the
defaults and the agent starts; a bad file stops the start-up with its error
lines in the log, and the agent ends instead of running on half started."""

import hashlib
import stat

import pytest

from conftest import wait_for_file

DEFAULT_FILE = ("# Orvagent configuration file\n#\n\n"
                "TCP timeout: 32400\nUDP timeout: 32400\nICMP timeout: 21600\nMax conns: 10000\n"
                "Host conns: 1000\nAlarm conns: 1000\nIdle host: 194400\nAlarm interval: 360\n"
                "Config flags: 11c0h\nSYN threshold: 20\nScreen refresh: 2160\nLogging mask: fh\n"
                "Max Log size: 64KB\nHide mask: 3h\nSort parameter: i\nUDP Idle timeout: 600\n"
                "Update interval: 240\n\n"
                "{users}"
                "Alertmask: " + "1" * 68 + "\n\n"
                "View iface: Auto\nMAC idle min: 2880\nZuVedera active: NO\n"
                "Detect window: 180\nScan ports: 50\nScan hosts: 50\nFlood SYNs: 200\nMAC flood: 200\nMax MAC hosts: 4096\nMax IP hosts: 16384\n\n\n")


ADMIN_PASSWORD = "first-start-9"


def password_digest(password, perms):
    """The stored form of a password: MD5 of the password and the permission
    bits (four bytes, low byte first), each byte of the digest written as two
    capital letters, 'A' plus its low half and 'K' plus its high half."""
    md5 = hashlib.md5(password.encode() + perms.to_bytes(4, "little")).digest()
    return "".join(chr(ord("A") + (b & 0x0F)) + chr(ord("K") + (b >> 4)) for b in md5)


def thread_names(agent):
    return [r.split("  \t")[0].strip() for r in agent.console("threads")[2:]]


def test_missing_file_is_written_with_defaults_and_the_agent_starts(start_agent):
    a = start_agent(env={"TARVIK_ADMIN_PASSWORD": ADMIN_PASSWORD})
    names = thread_names(a)
    assert "Alerts" in names and "W32 timer" in names, names
    cfg = a.dir / "orva.cfg"
    # The first start also makes the user admin with every permission (the
    # sixteen of the user page and the metrics page's).
    users = (f"Username: admin\nUserpass: {password_digest(ADMIN_PASSWORD, 0x1FFFF)}\n"
             "Permissions: 1ffffh\n\n")
    assert cfg.read_text() == DEFAULT_FILE.format(users=users)
    assert stat.S_IMODE(cfg.stat().st_mode) == 0o600
    assert not (a.dir / "orva.cfg.tmp").exists()
    text = wait_for_file(a.dir / "tarvik.log", lambda t: "WinMain: startup" in t)
    assert "parameters file orva.cfg not found, writing the defaults\n" in text
    assert "Can't read configuration file." not in text


@pytest.mark.parametrize("content,expected,secret", [
    ("# tuned by hand\nMax conns: 5\nTCP timeout: abc\n",
     ["Error -6 reading parameter TCP timeout in file orva.cfg, line 3",
      "orva.cfg, line 3: TCP timeout: the value must be a number from 1 to 46656000"],
     None),
    ("Username: admin\nUserpass: " + "hunter2-" * 5 + "\nPermissions: ffffh\n",
     ["Password of user admin too long",
      "Error -6 reading parameter Userpass in file orva.cfg, line 2"],
     "hunter2"),
])
def test_bad_file_stops_the_startup(start_agent, tmp_path, content, expected, secret):
    d = tmp_path / "agent"
    d.mkdir()
    (d / "orva.cfg").write_text(content)
    a = start_agent(tarvik_dir=d)
    assert a.wait(timeout=10) == 1
    out, err = a.output()
    text = (d / "tarvik.log").read_text()
    pos = 0
    for want in expected + ["Can't read configuration file.\n", "Orvagent Startup Problem: orva.cfg, line "]:
        found = text.find(want, pos)
        assert found >= 0, (want, text)
        pos = found + len(want)
    assert "WinMain: startup" not in text
    assert "trap" not in text
    assert (d / "orva.cfg").read_text() == content
    if secret:
        assert secret not in text and secret not in out and secret not in err
