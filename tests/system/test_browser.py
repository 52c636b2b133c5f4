"""The web GUI in a real browser: Debian's chromium, headless, driven by
playwright-core (tests/browser/gui.js) inside the agent's namespace. A
logged-in user opens the frameset, every menu entry loads its page with no
script error, and a screenshot of the main view is kept as a test artefact."""

import shutil
import struct

from conftest import BROWSER_DIR, BUILD, run_browser_script

PORT = 8091
PASSWORD = "browser-pass-7"
ARTIFACTS = BUILD / "test-artifacts"

# Names that no row of the permission table gives to anyone: the browser
# gets 401 for them.
REFUSED_TO_EVERYONE = set()


def png_size(path):
    data = path.read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", data[16:24])


def test_every_menu_entry_in_chromium(netns, start_agent, tmp_path):
    assert shutil.which("chromium"), "chromium is not installed (scripts/packages.sh)"
    assert (BROWSER_DIR / "node_modules" / "playwright-core").is_dir(), \
        "run npm ci in tests/browser (scripts/run-tests.sh does)"
    a = start_agent(tarvik_dir=tmp_path / "install", port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    a.console("threads")
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shot = ARTIFACTS / "gui-main-view.png"
    if shot.exists():
        shot.unlink()
    report = run_browser_script(netns, "gui.js", [f"http://127.0.0.1:{PORT}/", "admin", PASSWORD, str(shot)],
                                tmp_path, timeout=240)

    assert report["status"] == 200
    assert report["title"] == "Orvagent - Main"
    assert [f["name"] for f in report["frames"]] == ["vmlogo", "navig", "logo2", "topbar", "space"]
    assert report["frames"][4]["url"].endswith("/netmap.htm")
    assert report["initialErrors"] == []

    entries = report["entries"]
    labels = [e["label"] for e in entries]
    for label in ("Network", "IP Computers", "LAN List", "TCP Connections", "Email", "Report bugs", "Users",
                  "My Server", "add manually", "Site Names", "Add", "Resume", "Virus Sigs"):
        assert label in labels, label
    assert len(entries) >= 37
    visited = 0
    for e in entries:
        if e.get("skipped"):
            assert e["action"].startswith("http://"), e
            continue
        visited += 1
        page = e["url"].rsplit("/", 1)[-1].split("?")[0]
        if page in REFUSED_TO_EVERYONE:
            assert e["status"] == 401, e
            continue
        assert e["status"] == 200, e
        assert e["errors"] == [], e
    assert visited >= 35
    assert report["errors"] == []

    # The main view, saved for a person to look at.
    assert png_size(shot) == (1280, 800)
    assert shot.stat().st_size > 20000
