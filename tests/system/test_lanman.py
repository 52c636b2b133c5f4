"""The LAN page and the ZuVedera page against a running agent: naming,
renaming and forgetting the LAN of a real router namespace (in "network.db"
and on the pages), asking the router again, the name rule's refusals, the
ZuVedera switch saved in "orva.cfg", and the logins and form tokens these
forms need."""
import re
import signal
import subprocess

import pytest

from conftest import Agent, Capture, cfg_row, gui_token, http_get, http_post, run_browser_script, wait_until

PORT = 8095
PASSWORD = "lan-names-17"
URL = f"http://127.0.0.1:{PORT}/"
ADMIN = ("-u", f"admin:{PASSWORD}")
# May view the preferences, not change them or the LAN.
LOOKER = ("-u", "looker:look here")
CFG = (f"Username: admin\nUserpass: {PASSWORD}\nPermissions: 1ffffh\n"
       "Username: looker\nUserpass: look here\nPermissions: 27h\n")


def get(ns, path, *opts):
    return http_get(ns, PORT, path, *opts)


def page_now(host, path, *opts):
    """The page, or "" while the agent does not answer yet."""
    r = subprocess.run(host.prefix() + ["curl", "-s", "--max-time", "10", *opts, URL + path],
                       capture_output=True, timeout=20)
    return r.stdout.decode("latin-1") if r.returncode == 0 else ""


def post(ns, path, fields, *opts):
    return http_post(ns, PORT, path, fields, *opts)


def hidden(page, name):
    m = re.search(rf'name="{name}" value="([^"]*)"', page)
    assert m, (name, page[:1500])
    return m.group(1)


def lans_listed(page):
    return re.findall(r" &nbsp;(.*?)<br>", page)


@pytest.fixture
def lan_agent(lan, tmp_path):
    router = lan.add_host("router", 1)
    watcher = lan.add_host("agent", 10, gateway=1)
    d = tmp_path / "install"
    d.mkdir()
    (d / "orva.cfg").write_text(CFG)
    a = Agent(watcher.ns, d, port=PORT)
    try:
        mac = router.mac.replace(":", "").upper()
        # Known once the router has answered and the LAN has been identified.
        wait_until(lambda: mac in page_now(watcher.ns, "lanman.htm", *ADMIN), 25, "the router on the LAN page")
        yield router, watcher, a, mac
    finally:
        a.stop(signal.SIGKILL)


def lan_form(host, page, lanname, button, **over):
    fields = {"lanname": lanname, "routerIP": hidden(page, "routerIP"), "routerMAC": hidden(page, "routerMAC"),
              button: "1", "guitok": gui_token(page)}
    fields.update(over)
    return post(host, "lanman.cgi", fields, *ADMIN)


def test_lan_named_renamed_forgotten_and_refusals(lan_agent, tmp_path):
    router, watcher, a, mac = lan_agent
    ns = watcher.ns
    code, page = get(ns, "lanman.htm", *ADMIN)
    assert code == 200
    assert "The current LAN is <b>NOT named,</b>" in page
    assert hidden(page, "routerIP") == router.ip and hidden(page, "routerMAC") == mac
    assert lans_listed(page) == [] and "(None yet)<br>" in page

    refused = [
        ("1st floor", {}, "Lan name must start with a letter."),
        (" Home", {}, "Lan name must start with a letter."),
        ('Home"x', {}, "Lan name may be only letters, numbers or a space"),
        ("Home<b>", {}, "Lan name may be only letters, numbers or a space"),
        ("Home]x", {}, "Lan name may be only letters, numbers or a space"),
        ("A" * 33, {}, "LAN name too long"),
        ("Home", {"routerMAC": "020000000001"}, "LAN (or router) has changed. Please refresh LAN page."),
        ("Home", {"routerMAC": "02000000000"}, "bad routerMAC"),
        ("Home", {"routerIP": "router"}, "bad routerIP"),
    ]
    for name, over, text in refused:
        code, body = lan_form(ns, page, name, "setname", **over)
        assert code == 200 and text in body, (name, body[:600])
    code, body = post(ns, "lanman.cgi", {"lanname": "Home", "routerIP": router.ip, "routerMAC": mac,
                                         "guitok": gui_token(page)}, *ADMIN)
    assert "Bad button clicked" in body
    # Without the token, from another site, or by a user without editblock.
    code, body = post(ns, "lanman.cgi", {"lanname": "Home", "routerIP": router.ip, "routerMAC": mac,
                                         "setname": "1"}, *ADMIN)
    assert "request from another site refused" in body
    looker_page = get(ns, "config.htm", *LOOKER)[1]
    code, _ = post(ns, "lanman.cgi", {"lanname": "Home", "routerIP": router.ip, "routerMAC": mac,
                                      "setname": "1", "guitok": gui_token(looker_page)}, *LOOKER)
    assert code == 401
    assert not (a.dir / "network.db").exists()

    # Named: the map is shown, the file has the section, the page the name.
    code, body = lan_form(ns, page, "Living+Room", "setname")
    assert code == 200 and "<title>Network Map</title>" in body, body[:600]
    wait_until(lambda: "[Living Room]" in (a.dir / "network.db").read_text(), 5, "the section")
    code, page = get(ns, "lanman.htm", *ADMIN)
    assert "<h1>LAN Living Room</h1>" in page and "NOT named" not in page
    assert lans_listed(page) == ["Living Room"]

    # Renamed: the old section goes, the new one comes.
    code, body = lan_form(ns, page, "Lab+R&D", "setname")
    assert code == 200, body[:600]
    text = (a.dir / "network.db").read_text()
    assert "[Lab R&D]" in text and "Living Room" not in text, text
    code, page = get(ns, "lanman.htm", *ADMIN)
    assert "<h1>LAN Lab R&amp;D</h1>" in page and 'value="Lab R&amp;D"' in page
    assert lans_listed(page) == ["Lab R&amp;D"]

    # Asked again: the request reaches the router, lanmap.htm shows it.
    cap = Capture(router, tmp_path / "arp.pcap", router.dev, f"arp and ether src {watcher.mac}")
    code, body = lan_form(ns, page, "Lab R&D", "getrouter")
    assert code == 200 and "Router of LAN Lab R&amp;D" in body and mac in body, body[:900]
    asked = [p for p in cap.packets() if p["ARP"].op == 1 and p["ARP"].pdst == router.ip]
    assert asked, "no ARP request for the router"

    # Forgotten: the section is gone, the LAN is unnamed again.
    code, body = lan_form(ns, page, "Lab R&D", "delete")
    assert code == 200, body[:600]
    assert "Lab R" not in (a.dir / "network.db").read_text()
    code, page = get(ns, "lanman.htm", *ADMIN)
    assert "NOT named" in page and "<h1>LAN temp</h1>" in page and lans_listed(page) == []
    assert a.proc.poll() is None


def test_lan_named_in_a_browser(lan_agent, tmp_path):
    router, watcher, a, mac = lan_agent
    name = "Shop & Back Office"
    report = run_browser_script(watcher.ns, "lanman.js", [URL.rstrip("/"), "admin", PASSWORD, name], tmp_path, timeout=90)
    assert report["errors"] == [] and report["dialogs"] == [], report
    assert report["savedStatus"] == 200 and report["savedUrl"].endswith("/lanman.cgi"), report
    assert report["field"] == name and report["heading"] == f"LAN {name}", report
    assert report["saved"] == [name], report
    assert f"[{name}]" in (a.dir / "network.db").read_text()


@pytest.fixture
def zv_agent(start_agent, tmp_path, netns):
    d = tmp_path / "install"
    d.mkdir()
    (d / "orva.cfg").write_text(CFG)
    a = start_agent(tarvik_dir=d, port=PORT)
    a.console("threads")
    return a


def test_zuvedera_switch_and_list(zv_agent, netns):
    a = zv_agent
    code, page = get(netns, "zuvedera.htm", *ADMIN)
    assert code == 200 and "var ms_enab = '0' == '1';" in page
    assert '<tr class="blanktint" ><td>No Ad Servers Set</td></tr>' in page
    assert "ZuVedera content inserted here" not in page
    tok = gui_token(page)

    code, page = post(netns, "myserv.cgi", {"operation": "ms_toggle", "onoff_button": "Enable", "guitok": tok},
                      *ADMIN)
    assert code == 200 and "var ms_enab = '1' == '1';" in page and "ZuVedera content inserted here" in page
    assert cfg_row(a, "ZuVedera active") == "YES"
    code, page = post(netns, "myserv.cgi", {"operation": "ms_toggle", "onoff_button": "Disable", "guitok": tok},
                      *ADMIN)
    assert code == 200 and "var ms_enab = '0' == '1';" in page
    assert cfg_row(a, "ZuVedera active") == "NO"

    for fields, text in [({"operation": "toggle", "server_name": "ads"}, "Name not found in srcserver list"),
                         ({"operation": "toggle"}, "bad ZuVedera name"),
                         ({}, "bad operation")]:
        code, body = post(netns, "myserv.cgi", dict(fields, guitok=tok), *ADMIN)
        assert code == 200 and text in body, (fields, body[:600])

    # The switch writes "orva.cfg": a login that may change the preferences,
    # and the token of its page.
    on = {"operation": "ms_toggle", "onoff_button": "Enable"}
    assert post(netns, "myserv.cgi", on)[0] == 401
    assert "request from another site refused" in post(netns, "myserv.cgi", on, *ADMIN)[1]
    code, looker_page = get(netns, "zuvedera.htm", *LOOKER)
    assert code == 200
    assert post(netns, "myserv.cgi", dict(on, guitok=gui_token(looker_page)), *LOOKER)[0] == 401
    assert get(netns, "srcserver.htm", *LOOKER)[0] == 200
    assert cfg_row(a, "ZuVedera active") == "NO"
