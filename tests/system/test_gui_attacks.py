"""The GUI against an attacker and a load: another site's pages driving the
forms of a logged-in user (chromium), slow and idle clients, floods of bad
requests and wrong passwords, and users with a single permission bit."""

import base64
import shutil
import subprocess
import threading
import time

import pytest

from conftest import BROWSER_DIR, TOKEN_PAGE, gui_token, http_exchange, run_browser_script, with_token

PORT = 8094
FOREIGN_PORT = 8095
PASSWORD = "under-attack-9"
URL = f"http://127.0.0.1:{PORT}/"
# Single-bit accounts beside admin: map only (viewmap), blocks only (viewblock).
USERS = (f"Username: admin\nUserpass: {PASSWORD}\nPermissions: ffffh\n\n"
         "Username: mapper\nUserpass: map only\nPermissions: 1h\n\n"
         "Username: blocker\nUserpass: blocks only\nPermissions: 4h\n")
MAPPER = dict(user="mapper", password="map only")
BLOCKER = dict(user="blocker", password="blocks only")


def curl(netns, path, *opts, user="admin", password=PASSWORD, timeout=10):
    """Status code and body of one request."""
    auth = ["-u", f"{user}:{password}"] if user else []
    r = subprocess.run(netns.prefix() + ["curl", "-s", "--max-time", str(timeout), "-w", "\n%{http_code}",
                                         *auth, *opts, URL + path], capture_output=True, timeout=timeout + 10)
    assert r.returncode == 0, (path, r.returncode, r.stderr)
    body, _, code = r.stdout.decode("latin-1").rpartition("\n")
    return int(code), body


@pytest.fixture
def agent(start_agent, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    (d / "orva.cfg").write_text(USERS)
    a = start_agent(tarvik_dir=d, port=PORT)
    a.console("threads")
    return a


def log_text(agent):
    return (agent.dir / "tarvik.log").read_text(errors="replace")


def test_forged_requests_from_another_site_change_nothing_in_chromium(agent, netns, tmp_path):
    assert shutil.which("chromium"), "chromium is not installed (scripts/packages.sh)"
    assert (BROWSER_DIR / "node_modules" / "playwright-core").is_dir(), "run npm ci in tests/browser"
    token = gui_token(curl(netns, TOKEN_PAGE)[1])
    code, page = curl(netns, with_token("editurl.cgi?urlname=spy.example&editurl=Save&reason=Spyware", token))
    assert code == 200 and "spy.example" in page
    urls_before = curl(netns, "urls.htm")[1]
    report = run_browser_script(netns, "forgery.js", [URL, "admin", PASSWORD, str(FOREIGN_PORT), "spy.example"],
                                tmp_path, timeout=120)
    for name in ("/navigate.htm", "/submit.htm"):
        assert "request from another site refused" in report[name]["text"], report[name]
    # The blocked name is still blocked the same way, the forged word absent,
    # and the word the user added through the GUI's own page is there.
    assert curl(netns, "urls.htm")[1] == urls_before
    assert report["own"]["url"].endswith("/addword.cgi"), report["own"]
    content = curl(netns, "content.htm")[1]
    assert ">genuine</a>" in content and "forged" not in content


def test_a_form_acts_only_with_its_users_token(agent, netns):
    mine = gui_token(curl(netns, TOKEN_PAGE)[1])
    # Another user's token, from a page with a form that user may open.
    theirs = gui_token(curl(netns, "editurl.htm", **BLOCKER)[1])
    assert theirs != mine
    for word, token in [("none", None), ("zeros", "0" * 32), ("theirs", theirs), ("longer", mine + "0"),
                        ("shorter", mine[:-1]), ("upper", mine.upper() if mine != mine.upper() else None)]:
        path = f"addword.cgi?add_word={word}&add_weight=4"
        code, page = curl(netns, with_token(path, token) if token else path)
        assert code == 200 and "request from another site refused" in page, word
    code, page = curl(netns, with_token("addword.cgi?add_word=mine&add_weight=4", mine))
    assert code == 200 and ">mine</a>" in page
    content = curl(netns, "content.htm")[1]
    for word in ("none", "zeros", "theirs", "longer", "shorter", "upper"):
        assert f">{word}</a>" not in content, word
    # The page the blocked browser is sent to has no login and no token: its
    # form is not refused as forged.
    code, page = curl(netns, "blockpage.cgi?conn=7", user=None)
    assert "request from another site refused" not in page


def test_single_bit_users_are_refused_before_the_handler_runs(agent, netns):
    cfg_before = (agent.dir / "orva.cfg").read_bytes()
    for user, password, path in [
        ("mapper", "map only", "del_hide.cgi?host=02-00-00-00-00-01"),
        ("mapper", "map only", "viewnet.cgi?view=1"),
        ("blocker", "blocks only", "viewnet.cgi?view=1"),
        ("blocker", "blocks only", "usercfg.htm"),
    ]:
        code, _ = curl(netns, path, user=user, password=password)
        assert code == 401, (user, path)
    assert (agent.dir / "orva.cfg").read_bytes() == cfg_before
