"""The block lists are never lost: edits made through the GUI's forms survive
a kill -9 at any moment, edits that keep coming are saved, a "local.cdb" that
does not load is kept aside before anything is written in its place, and on a
full disk the forms and the exit say that nothing was saved while the old
files stay whole."""

import random
import re
import signal
import subprocess
import threading
import time

import pytest

from conftest import TOKEN_PAGE, gui_token, wait_for_file
from test_policy import digest_letters

PORT = 8094
PASSWORD = "crash-safe-77"
URL = f"http://127.0.0.1:{PORT}/"
NOT_SAVED = "The change was made but could not be saved: unable to write local.cdb"
SETTING_NOT_SAVED = "The setting was changed but could not be saved: unable to write orva.cfg"


def gui(netns, path, data=None):
    """The page a logged-in user gets, or None when the request did not complete."""
    if data and ".cgi" in path:
        page = gui(netns, TOKEN_PAGE)
        if page is None:
            return None
        data += "&guitok=" + gui_token(page)
    opts = ["-u", f"admin:{PASSWORD}"] + (["--data", data] if data else [])
    r = subprocess.run(netns.prefix() + ["curl", "-s", "--max-time", "5", *opts, URL + path],
                       capture_output=True, timeout=15)
    return r.stdout.decode("latin-1") if r.returncode == 0 else None


def add_pattern(netns, text):
    """True when the form answered with its result page, not an error."""
    page = gui(netns, "editft.cgi", f"name=*{text}*")
    return page is not None and "Blocked file types" in page and "Error in form" not in page


def start(start_agent, d):
    a = start_agent(tarvik_dir=d, port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    a.console("threads")  # the control socket answers: start-up is done
    deadline = time.monotonic() + 10
    while gui(a.netns, "bfiletp.htm") is None:
        assert time.monotonic() < deadline, "the web server did not answer"
        time.sleep(0.05)
    return a


def saved_patterns(d):
    text = (d / "local.cdb").read_bytes().decode("latin-1") if (d / "local.cdb").exists() else ""
    return set(re.findall(r"pattern: \*(\w+)\*\r\n", text))


def last_start_log(d):
    """The log lines of the latest start."""
    text = (d / "tarvik.log").read_text(errors="replace")
    return text[text.rfind("Tarvik ("):]


def community_file(records):
    header = "revision: 1\r\nrecords: %d\r\n" % len(records)
    return header, header + "\r\n" + "".join(r + "\n" for r in records)


def test_edits_survive_kill_9_at_random_moments(start_agent, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    seed = random.randrange(1 << 30)
    rnd = random.Random(seed)
    acknowledged = set()
    for trial in range(20):
        had_file = (d / "local.cdb").exists()
        a = start(start_agent, d)
        if had_file:
            wait_for_file(d / "tarvik.log", lambda t: re.search(r"Done\.|DB file error|did not load",
                                                                  t[t.rfind("Tarvik ("):]))
        log = last_start_log(d)
        assert "DB file error" not in log and "did not load" not in log, (seed, trial, log)
        assert not had_file or "Done." in log, (seed, trial, log)
        # Everything the forms answered as done before is in the lists loaded.
        assert acknowledged <= saved_patterns(d), (seed, trial, acknowledged - saved_patterns(d))
        stop = threading.Event()

        def edit(client, trial=trial):
            i = 0
            while not stop.is_set():
                name = f"t{trial}c{client}x{i}q"
                if add_pattern(a.netns, name):
                    acknowledged.add(name)
                i += 1

        # Several clients at once keep the agent saving most of the time, so
        # the kill often lands inside a save.
        editors = [threading.Thread(target=edit, args=(c,)) for c in range(4)]
        for t in editors:
            t.start()
        time.sleep(rnd.uniform(0.05, 1.2))
        a.proc.kill()
        a.proc.wait(5)
        stop.set()
        for t in editors:
            t.join(20)
            assert not t.is_alive()
    assert not list(d.glob("local.cdb.rejected-*")), seed
    assert len(acknowledged) >= 20, (seed, len(acknowledged))
    a = start(start_agent, d)
    assert acknowledged <= saved_patterns(d), (seed, acknowledged - saved_patterns(d))
    assert a.stop() == 0


def test_edits_that_keep_coming_are_saved(start_agent, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    a = start(start_agent, d)
    names = []
    for i in range(7):  # one edit every 2 s, never settling
        names.append(f"steady{i}q")
        assert add_pattern(a.netns, names[-1])
        time.sleep(2)
    a.proc.kill()
    a.proc.wait(5)
    assert set(names) <= saved_patterns(d)


def test_a_file_that_does_not_load_is_kept_aside(start_agent, tmp_path):
    records = [f"type: DomainName\r\ndomain_name: site{i}.example\r\nStatus: Blocked\r\n" for i in range(59)]
    records.append("type: DomainName\r\ndomain_name: site7.example\r\nStatus: Blocked\r\n")
    header, body = community_file(records)
    digest = digest_letters(header + "".join(records), tmp_path)
    content = (body + "digest: " + digest + "\r\nEOF\r\n\r\n").encode()
    d = tmp_path / "install"
    d.mkdir()
    (d / "local.cdb").write_bytes(content)

    a = start(start_agent, d)
    kept = list(d.glob("local.cdb.rejected-*"))
    assert len(kept) == 1 and re.fullmatch(r"local\.cdb\.rejected-\d{8}-\d{6}", kept[0].name), kept
    wait_for_file(d / "tarvik.log", lambda t: "kept as" in t)
    log = last_start_log(d)
    assert "DB file error (Duplicate DNS name site7.example)" in log, log
    assert f"kept as {kept[0].name}" in log, log
    page = gui(a.netns, "urls.htm")
    assert f"it was kept as {kept[0].name}" in page, page

    assert add_pattern(a.netns, "first")
    assert saved_patterns(d) == {"first"}
    assert kept[0].read_bytes() == content
    assert a.stop() == 0
    assert kept[0].read_bytes() == content


@pytest.fixture
def small_disk(tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tarvik-full", str(d)], check=True)
    try:
        yield d
    finally:
        subprocess.run(["umount", "-l", str(d)], check=False)


def test_a_full_disk_is_never_reported_as_saved(start_agent, small_disk):
    d = small_disk
    a = start(start_agent, d)
    assert add_pattern(a.netns, "before")
    cfg, cdb = (d / "orva.cfg").read_bytes(), (d / "local.cdb").read_bytes()
    try:
        with open(d / "filler", "wb") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
    except OSError:
        pass

    page = gui(a.netns, "editft.cgi", "name=*after*")
    assert f"Error in form: {NOT_SAVED}" in page, page
    assert f"could not be saved to local.cdb" in gui(a.netns, "bfiletp.htm")
    page = gui(a.netns, "editword.cgi", "cc_toggle=1")
    assert f"Error in form: {SETTING_NOT_SAVED}" in page, page

    rc = a.stop(signal.SIGTERM)
    out, err = a.output()
    assert rc != 0, (rc, err)
    assert "block lists not saved: unable to write local.cdb" in err, err
    assert (d / "orva.cfg").read_bytes() == cfg
    assert (d / "local.cdb").read_bytes() == cdb
    assert not (d / "local.cdb.tmp").exists() and not (d / "orva.cfg.tmp").exists()


def test_an_exit_that_cannot_save_says_so_in_the_log(start_agent, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    a = start(start_agent, d)
    assert add_pattern(a.netns, "kept")
    # A directory holding a file where the lists go: the save's rename onto it
    # fails, while the log beside it can still be written.
    cdb = d / "local.cdb"
    cdb.unlink()
    cdb.mkdir()
    (cdb / "keep").write_text("x")
    page = gui(a.netns, "editft.cgi", "name=*lost*")
    assert f"Error in form: {NOT_SAVED}" in page, page
    rc = a.stop(signal.SIGTERM)
    out, err = a.output()
    assert rc != 0, (rc, err)
    message = "block lists not saved: unable to write local.cdb"
    assert message in err, err
    assert message in (d / "tarvik.log").read_text(), (d / "tarvik.log").read_text()
    assert (cdb / "keep").read_text() == "x"
    assert not list(d.glob("local.cdb.tmp*"))
