"""The files of the install directory against what may be planted there: a
symbolic link under each name, to a file outside holding a marker or to a
root-only file, before the agent starts and while it runs. Nothing outside is
read into the log or written; the agent's own files are private (0600, or 0640
with the group of TARVIK_GROUP); a crash still writes its report; a save steps
around a stale temporary name."""

import grp
import os
import stat
import time

import pytest

from conftest import wait_for_file
from test_policy import community_file

LOG_LIMIT = 100000  # a longer log is swapped out before its next line
END = b"\r\n===== [end of dumplog.txt] =====\r\n"
REFUSED = "is a link or not a regular file"


class Outside:
    """Two files outside the install directory: one anybody may read holding a
    marker, one only root may read holding another. Both look like rows of the
    parameters file, so that reading them would show."""

    def __init__(self, tmp_path):
        self.plain = tmp_path / "outside.txt"
        self.plain.write_text("TCP timeout: 5\nMARKER-outside-plain\n")
        self.secret = tmp_path / "root-only.txt"
        self.secret.write_text("TCP timeout: 6\nMARKER-outside-secret\n")
        os.chmod(self.secret, 0o400)
        self.saved = {p: (p.read_bytes(), p.stat().st_mtime_ns) for p in (self.plain, self.secret)}

    def target(self, which):
        return self.plain if which == "plain" else self.secret

    def check_untouched(self):
        for p, (data, mtime) in self.saved.items():
            assert p.read_bytes() == data, p
            assert p.stat().st_mtime_ns == mtime, p

    @staticmethod
    def check_not_in(text, where):
        assert "MARKER-outside" not in text, where


def wait_up_or_ended(agent, timeout=15.0):
    """True when the console answers, False when the agent ended first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if agent.proc.poll() is not None:
            return False
        sock = agent.dir / "ui.sock"
        if sock.is_socket():
            try:
                agent.console("system")
                return True
            except (ConnectionRefusedError, FileNotFoundError):
                pass
        time.sleep(0.1)
    raise TimeoutError("the agent neither answered nor ended")


def ended_output(agent):
    agent.stop()
    out, err = agent.output()
    return out + err


def logs_text(d):
    text = ""
    for name in ("tarvik.log", "tarvikbk.log"):
        p = d / name
        if p.is_file() and not p.is_symlink():
            text += p.read_text(errors="replace")
    return text


def mode(p):
    return stat.S_IMODE(os.lstat(p).st_mode)


# What each name is, planted as a link before start, and the line that says so
# (None: the name is replaced, nothing to say).
PLANTED = [
    ("tarvik.log", "log file tarvik.log " + REFUSED + ": not written"),
    ("tarvikbk.log", None),
    ("orva.cfg", "parameters file orva.cfg " + REFUSED + ": not read"),
    ("local.cdb", "community file local.cdb " + REFUSED + ": not read"),
    ("TarvikMultiappMutex", "lock file TarvikMultiappMutex " + REFUSED),
    ("ui.sock", None),
]


@pytest.mark.parametrize("which", ["plain", "secret"])
@pytest.mark.parametrize("name, line", PLANTED, ids=[n for n, _ in PLANTED])
def test_link_planted_before_start(start_agent, tmp_path, name, line, which):
    outside = Outside(tmp_path)
    d = tmp_path / "inst"
    d.mkdir()
    if name == "tarvikbk.log":
        # The backup is only reached when the log is swapped out: the first line does it.
        (d / "tarvik.log").write_text("old generation\n" + "x" * LOG_LIMIT + "\n")
    (d / name).symlink_to(outside.target(which))
    a = start_agent(tarvik_dir=d)
    up = wait_up_or_ended(a)
    if up:
        a.console("dbwrite")  # a log line
    said = ended_output(a)

    outside.check_untouched()
    outside.check_not_in(logs_text(d), "the log")
    outside.check_not_in(said, "the output")
    if line:
        assert said.count(line) == 1, said
    if name in ("TarvikMultiappMutex", "orva.cfg"):
        assert not up  # no agent without its lock or its settings
    else:
        assert up, said
    if name == "tarvikbk.log":
        assert not (d / name).is_symlink()
        assert (d / name).read_text().startswith("old generation\n")
    if name == "local.cdb":
        # What did not load is kept aside as it was, a link still, never followed.
        kept = list(d.glob("local.cdb.rejected-*"))
        assert len(kept) == 1 and kept[0].is_symlink(), kept
        assert not (d / name).exists()
    if name == "ui.sock":
        assert not (d / name).is_symlink()


def test_links_planted_while_running(start_agent, tmp_path):
    outside = Outside(tmp_path)
    d = tmp_path / "inst"
    d.mkdir()
    (d / "local.cdb").write_bytes(community_file(tmp_path))
    a = start_agent(tarvik_dir=d)
    assert wait_up_or_ended(a)
    for name, which in (("tarvik.log", "plain"), ("orva.cfg", "secret"), ("local.cdb", "plain"),
                        ("tarvikbk.log", "secret"), ("dumplog.txt", "plain")):
        p = d / name
        if p.exists() or p.is_symlink():
            p.unlink()
        p.symlink_to(outside.target(which))
    for _ in range(3):
        assert a.console("dbread local.cdb") == ["Database file error -7."]
    # The lists read at start are saved in the link's place, never through it.
    assert a.console("dbwrite") == ["Wrote database file local.cdb."]
    assert stat.S_ISREG(os.lstat(d / "local.cdb").st_mode)
    assert a.console("dbread local.cdb") == ["Database file done."]
    # The log lines go out on the alerts task: wait for the refusal before the link goes.
    refused_line = "log file tarvik.log " + REFUSED + ": not written"
    a.ctl.wait_for(lambda l: refused_line in l)
    # The log is written again once the link is gone.
    (d / "tarvik.log").unlink()
    a.console("dbwrite")
    wait_for_file(d / "tarvik.log", lambda t: "(re)writing database file" in t)
    said = ended_output(a)
    outside.check_untouched()
    outside.check_not_in(logs_text(d), "the log")
    outside.check_not_in(said, "the output")
    assert said.count(refused_line) == 1, said


def other_group():
    for g in grp.getgrall():
        if g.gr_gid != os.getegid():
            return g
    return None


@pytest.mark.parametrize("shared", [False, True], ids=["private", "group"])
def test_files_are_private_and_wider_modes_narrowed(start_agent, tmp_path, shared):
    g = other_group() if shared else None
    if shared and g is None:
        pytest.skip("no group other than our own")
    d = tmp_path / "inst"
    d.mkdir()
    # Wider modes left by an older install; orva.cfg has no users, so the
    # first start saves it.
    (d / "orva.cfg").write_text("TCP timeout: 32400\n")
    (d / "tarvik.log").write_text("old\n")
    (d / "local.cdb").write_bytes(community_file(tmp_path))
    for name in ("orva.cfg", "tarvik.log", "local.cdb"):
        os.chmod(d / name, 0o666)
    env = {"TARVIK_GROUP": g.gr_name} if g else {}
    a = start_agent(tarvik_dir=d, env=env)
    assert wait_up_or_ended(a)
    assert a.console("dbwrite") == ["Wrote database file local.cdb."]
    # The control socket is shared with the group too (its members' desktop
    # companion), read and write, never with others.
    assert mode(d / "ui.sock") == (0o660 if g else 0o600)
    if g:
        assert os.stat(d / "ui.sock").st_gid == g.gr_gid
    a.ctl.send("key exception")
    assert a.wait(20) == 255
    want = 0o640 if g else 0o600
    for name in ("orva.cfg", "tarvik.log", "local.cdb", "dumplog.txt", "TarvikMultiappMutex"):
        assert mode(d / name) == want, name
        if g:
            assert os.stat(d / name).st_gid == g.gr_gid, name


def test_unknown_group_keeps_files_private(start_agent, tmp_path):
    d = tmp_path / "inst"
    a = start_agent(tarvik_dir=d, env={"TARVIK_GROUP": "no-such-group-here"})
    assert wait_up_or_ended(a)
    said = ended_output(a)
    assert "TARVIK_GROUP no-such-group-here names no group" in said
    assert mode(d / "orva.cfg") == 0o600
    assert mode(d / "tarvik.log") == 0o600


@pytest.mark.parametrize("which", ["plain", "secret"])
def test_crash_with_a_planted_report_link_still_reports(start_agent, tmp_path, which):
    outside = Outside(tmp_path)
    d = tmp_path / "inst"
    d.mkdir()
    (d / "dumplog.txt").symlink_to(outside.target(which))
    a = start_agent(tarvik_dir=d)
    assert wait_up_or_ended(a)
    a.ctl.send("key exception")
    assert a.wait(20) == 255
    outside.check_untouched()
    report = d / "dumplog.txt"
    assert stat.S_ISREG(os.lstat(report).st_mode)
    assert mode(report) == 0o600
    assert report.read_bytes().endswith(END)


@pytest.mark.parametrize("name", ["orva.cfg", "local.cdb"])
def test_save_steps_around_a_stale_temporary_name(start_agent, tmp_path, name):
    d = tmp_path / "inst"
    d.mkdir()
    (d / "local.cdb").write_bytes(community_file(tmp_path))
    stale = d / (name + ".tmp")
    stale.mkdir()
    (stale / "keep").write_text("k")
    a = start_agent(tarvik_dir=d)
    assert wait_up_or_ended(a)  # a first start saves orva.cfg
    assert a.console("dbwrite") == ["Wrote database file local.cdb."]
    assert a.console("dbwrite") == ["Wrote database file local.cdb."]
    said = ended_output(a)
    assert "unable to open parameters file" not in said
    assert (d / "orva.cfg").read_text().startswith("# ")
    assert stat.S_ISREG(os.lstat(d / "local.cdb").st_mode)
    assert (stale / "keep").read_text() == "k"
    left = sorted(p.name for p in d.iterdir() if ".tmp" in p.name)
    assert left == [name + ".tmp"]
