"""A start-up that cannot finish: the agent says why in one line on standard
error (and in the log once the log runs) and exits with code 1 within a few
seconds; it never runs on half started."""

import subprocess
import sys

import pytest

from conftest import AGENT

PORT = 8089
CAPTION = "Orvagent Startup Problem: "
EXIT_STARTUP_FAILED = 1


def ended(agent, timeout=5.0):
    """The exit code and the standard error lines of an agent that must end
    by itself."""
    try:
        out, err = agent.proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail("the agent is still running")
    text = err.decode(errors="replace")
    # Run on the sanitizer build too: an error or leak it reports fails the case.
    assert "Sanitizer" not in text, text
    return agent.proc.returncode, text.splitlines()


def problem_lines(lines):
    return [l for l in lines if l.startswith(CAPTION)]


def group(name, password="pw", perms="1h"):
    return f"Username: {name}\nUserpass: {password}\nPermissions: {perms}\n"


SECRET = "hunter2-secret"

# The file, and the line that must follow the caption on standard error.
BAD_FILES = [
    (b"\x7fELF\x02\x01\x01\x00" + bytes(range(256)) * 4,
     "orva.cfg, line 1: the line holds bytes that are not text"),
    (b"# ok\nTCP\x00timeout: 5\n", "orva.cfg, line 2: the line holds bytes that are not text"),
    # The tail of a long line is not a line of its own.
    (("# " + "c" * 298 + "TCP timeout: 1\n").encode(),
     "orva.cfg, line 1: the line is longer than 300 characters"),
    (b"TCP timeout: 99999999999\n",
     "orva.cfg, line 1: TCP timeout: the value must be a number from 1 to 46656000"),
    (b"Max conns: 20\nTCP timeout: -5\n",
     "orva.cfg, line 2: TCP timeout: the value must be a number from 1 to 46656000"),
    (b"Max conns: 0\n", "orva.cfg, line 1: Max conns: the value must be a number from 1 to 1000000"),
    (b"TCP timeout: abc\n",
     "orva.cfg, line 1: TCP timeout: the value must be a number from 1 to 46656000"),
    (b": x\n", 'orva.cfg, line 1: no such parameter ""'),
    (b"T: 5\n", 'orva.cfg, line 1: no such parameter "T"'),
    (b"Max: 5\n", 'orva.cfg, line 1: no such parameter "Max"'),
    (("Frobnicate the " + SECRET + ": 1\n").encode(), 'orva.cfg, line 1: no such parameter "Frobnicate the h"'),
    (group("n" * 33).encode(), "orva.cfg, line 1: Username: user name longer than 32 characters"),
    (("Username: admin\nUserpass: " + SECRET * 3 + "\nPermissions: ffffh\n").encode(),
     "orva.cfg, line 2: Userpass: password longer than 32 characters"),
    ("".join(group(f"u{i}") for i in range(17)).encode(),
     "orva.cfg, line 51: Permissions: more than 16 users"),
    (b"Permissions: ffffh\n", "orva.cfg, line 1: Permissions: Permissions without its Username line before it"),
    (b"Whois server\n", "orva.cfg, line 1: Whois server has no colon"),
]


@pytest.mark.parametrize("content,why", BAD_FILES, ids=range(len(BAD_FILES)))
def test_bad_parameters_file(start_agent, tmp_path, content, why):
    d = tmp_path / "install"
    d.mkdir()
    (d / "orva.cfg").write_bytes(content)
    a = start_agent(tarvik_dir=d, port=PORT, args=())
    rc, err = ended(a)
    assert rc == EXIT_STARTUP_FAILED, err
    assert problem_lines(err) == [CAPTION + why], err
    log = (d / "tarvik.log").read_text(errors="replace")
    assert "Can't read configuration file.\n" in log
    assert CAPTION + why + "\n" in log
    assert "WinMain: startup" not in log
    # Nothing of a bad file is saved back, and no secret is repeated.
    assert (d / "orva.cfg").read_bytes() == content
    assert SECRET not in log and not any(SECRET in l for l in err)


def test_web_port_in_use(netns, start_agent, tmp_path):
    holder = netns.popen([sys.executable, "-c",
                          "import socket, sys, time\n"
                          "s = socket.socket()\n"
                          f"s.bind(('0.0.0.0', {PORT}))\n"
                          "s.listen()\n"
                          "print('up', flush=True)\n"
                          "time.sleep(60)\n"],
                         stdout=subprocess.PIPE)
    try:
        assert holder.stdout.readline() == b"up\n"
        d = tmp_path / "install"
        a = start_agent(tarvik_dir=d, port=PORT, args=())
        rc, err = ended(a)
        why = f"web server port {PORT} cannot be opened: Address already in use"
        assert rc == EXIT_STARTUP_FAILED, err
        assert problem_lines(err) == [CAPTION + why], err
        log = (d / "tarvik.log").read_text(errors="replace")
        assert CAPTION + why + "\n" in log
    finally:
        holder.kill()
        holder.wait()


def test_install_directory_is_a_file(start_agent, tmp_path):
    f = tmp_path / "plain-file"
    f.write_text("not a directory")
    a = start_agent(tarvik_dir=f, port=PORT, args=())
    rc, err = ended(a)
    assert rc == EXIT_STARTUP_FAILED, err
    assert problem_lines(err) == [CAPTION + f"install directory {f}, GetLastError: Not a directory"], err
    assert f.read_text() == "not a directory"


def test_lock_file_planted_as_a_link(start_agent, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    target = tmp_path / "elsewhere"
    (d / "TarvikMultiappMutex").symlink_to(target)
    a = start_agent(tarvik_dir=d, port=PORT, args=())
    rc, err = ended(a)
    assert rc == EXIT_STARTUP_FAILED, err
    assert problem_lines(err) == [
        CAPTION + "tv_main failed: lock file TarvikMultiappMutex, GetLastError: Too many levels of symbolic links"], err
    assert not target.exists()


def test_read_only_install_directory(netns, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    # ip netns exec gives the command a mount namespace of its own: the
    # read-only mount goes with it.
    script = ('mount --bind "$TARVIK_DIR" "$TARVIK_DIR" && mount -o remount,bind,ro "$TARVIK_DIR" '
              f'&& exec "{AGENT}" -p {PORT}')
    proc = netns.popen(["sh", "-c", script], env={"TARVIK_DIR": str(d), "TZ": "UTC", "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"},
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = proc.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        pytest.fail("the agent is still running")
    lines = err.decode(errors="replace").splitlines()
    assert proc.returncode == EXIT_STARTUP_FAILED, lines
    assert problem_lines(lines) == [
        CAPTION + "tv_main failed: lock file TarvikMultiappMutex, GetLastError: Read-only file system"], lines
    assert list(d.iterdir()) == []
