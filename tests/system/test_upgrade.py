"""The upgrade: a copy of the agent started with -u in a folder that holds
an older Orvagent takes its place; without -u nothing is renamed; a rename
the folder refuses leaves the old agent where it was."""

import os
import shutil

import pytest

from conftest import AGENT, wait_for_file

OLD = b"#!/bin/sh\necho old agent\n"
START_LINE = "Upgrade Orvagent, re-naming exe files"


@pytest.fixture
def folder(tmp_path):
    """The agent's own folder (with a blank in its name): an old Orvagent and the new file."""
    d = tmp_path / "agent folder"
    d.mkdir()
    (d / "Orvagent").write_bytes(OLD)
    (d / "Orvagent").chmod(0o755)
    shutil.copy2(AGENT, d / "new.bin")
    return d


def names(d):
    return sorted(p.name for p in d.iterdir())


def started(a):
    """Waits until start-up is done: the console answers only from the main
    loop, which comes after the resume routine."""
    assert a.console("system")[0].startswith("Rev: ")


def test_new_file_started_with_u_takes_the_agents_place(folder, tmp_path, start_agent):
    new = (folder / "new.bin").read_bytes()
    a = start_agent(tmp_path / "inst", args=("-u", "-e"), program=folder / "new.bin")
    started(a)
    assert names(folder) == ["Orvagent", "Orvagent.old"]
    assert (folder / "Orvagent.old").read_bytes() == OLD
    assert (folder / "Orvagent").read_bytes() == new
    log = wait_for_file(a.dir / "tarvik.log", lambda t: "Upgrade: " in t)
    assert START_LINE in log
    assert a.stop() == 0

    # The new agent started again, with or without -u, renames nothing.
    for args in [("-e",), ("-u", "-e")]:
        b = start_agent(tmp_path / "inst", args=args, program=folder / "Orvagent")
        started(b)
        assert b.stop() == 0
        assert names(folder) == ["Orvagent", "Orvagent.old"]
        assert (folder / "Orvagent.old").read_bytes() == OLD
        assert (folder / "Orvagent").read_bytes() == new


@pytest.mark.parametrize("args", [("-e",), ("-p", "8081", "-e")])
def test_without_u_nothing_is_renamed(folder, tmp_path, start_agent, args):
    a = start_agent(tmp_path / "inst", port=None, args=args, program=folder / "new.bin")
    started(a)
    assert a.stop() == 0
    assert names(folder) == ["Orvagent", "new.bin"]
    assert START_LINE not in (a.dir / "tarvik.log").read_text()


def wrapper(tmp_path, folder, mount):
    """A script that makes the folder refuse a rename, then runs the new file
    with its arguments. The mount is in the namespace's own mount table
    (`ip netns exec` gives it one) and goes with the agent."""
    w = tmp_path / "refusing.sh"
    w.write_text(f'#!/bin/sh\nset -e\nD="{folder}"\n{mount}\nexec "$D/new.bin" "$@"\n')
    w.chmod(0o755)
    return w


@pytest.mark.parametrize("mount, lines", [
    # A read-only folder: the old agent cannot even be moved away.
    ('mount -o bind,ro "$D" "$D"', ["cannot be renamed to Orvagent.old (Read-only file system); nothing renamed"]),
    # The new file cannot move (a mount point): the old agent is moved back.
    ('mount --bind "$D/new.bin" "$D/new.bin"',
     ["new.bin cannot be renamed to Orvagent (Device or resource busy)", "Orvagent put back; nothing renamed"]),
])
def test_a_refused_rename_leaves_the_old_agent(folder, tmp_path, start_agent, mount, lines):
    a = start_agent(tmp_path / "inst", args=("-u", "-e"), program=wrapper(tmp_path, folder, mount))
    started(a)
    log = wait_for_file(a.dir / "tarvik.log", lambda t: all(l in t for l in lines))
    assert START_LINE in log
    assert a.stop() == 0
    assert names(folder) == ["Orvagent", "new.bin"]
    assert (folder / "Orvagent").read_bytes() == OLD
    assert (folder / "new.bin").read_bytes() == AGENT.read_bytes()


def test_started_through_the_loader_renames_nothing(folder, tmp_path, start_agent):
    # A copy of the loader in the folder: were it taken for the agent, only
    # the copy would be renamed.
    loader = next(p for p in ["/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"]
                  if os.path.exists(p))
    shutil.copy2(loader, folder / "ld.so")
    w = tmp_path / "loaded.sh"
    w.write_text(f'#!/bin/sh\nexec "{folder}/ld.so" "{folder}/new.bin" "$@"\n')
    w.chmod(0o755)
    a = start_agent(tmp_path / "inst", args=("-u", "-e"), program=w)
    started(a)
    wait_for_file(a.dir / "tarvik.log",
                  lambda t: "cannot be renamed: it was started through the program loader" in t)
    assert a.stop() == 0
    assert names(folder) == ["Orvagent", "ld.so", "new.bin"]


def test_u_in_the_path_is_not_the_option(tmp_path, start_agent):
    d = tmp_path / "setup -u files"
    d.mkdir()
    (d / "Orvagent").write_bytes(OLD)
    (d / "Orvagent").chmod(0o755)
    shutil.copy2(AGENT, d / "new -u")
    a = start_agent(tmp_path / "inst", program=d / "new -u")
    started(a)
    assert a.stop() == 0
    assert names(d) == ["Orvagent", "new -u"]
