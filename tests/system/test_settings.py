"""The settings pages against a running agent: the preferences form and what
it stores."""
import re

import pytest

from conftest import cfg_row, gui_token, http_get, http_post, run_browser_script

PORT = 8093
PASSWORD = "prefs-page-17"
URL = f"http://127.0.0.1:{PORT}/"
ADMIN = ("-u", f"admin:{PASSWORD}")

# The preferences form as config.htm sends it with every box ticked.
FORM = {
    "tcptmo": "45", "udptmo": "20", "icmptmo": "5", "iptmo": "4", "mactmo": "10",
    "logtcp": "on", "logudp": "on", "logicmp": "on", "log_ip": "on", "log_mac": "on", "eventlog": "on",
    "metrics": "on", "delmac": "delete", "show_local": "on", "show_tarvik": "on", "cc_toggle": "on",
    "hostonly": "on", "sortfield": "traffic", "refresh": "7", "logsize": "128",
    "fp_tcp": "on", "fp_udp": "on", "fp_icmp": "on",
}


def get(netns, path, *opts):
    return http_get(netns, PORT, path, *opts)


def post(netns, path, fields, *opts):
    return http_post(netns, PORT, path, fields, *opts)


@pytest.fixture
def agent(start_agent, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    # A second account that may see the preferences but not change them.
    (d / "orva.cfg").write_text(f"Username: admin\nUserpass: {PASSWORD}\nPermissions: 1ffffh\n"
                                "Username: looker\nUserpass: look here\nPermissions: 27h\n")
    a = start_agent(tarvik_dir=d, port=PORT)
    a.console("threads")
    return a


def token(netns, creds=ADMIN):
    return gui_token(get(netns, "config.htm", *creds)[1])


def field_value(page, name):
    m = re.search(rf'name="{name}" class="short" value="([^"]*)"', page)
    assert m, name
    return m.group(1)


def box(page, name):
    m = re.search(rf'name="{name}" ([^>]*)>', page)
    assert m, name
    return m.group(1).strip() == "checked"


def test_preferences_saved_and_shown_again(agent, netns):
    code, page = post(netns, "config.cgi", dict(FORM, guitok=token(netns)), *ADMIN)
    assert code == 200 and "Settings saved" in page, page[:800]
    assert cfg_row(agent, "TCP timeout") == "48600"
    assert cfg_row(agent, "UDP timeout") == str(20 * 1080)
    assert cfg_row(agent, "ICMP timeout") == str(5 * 1080)
    assert cfg_row(agent, "Idle host") == str(4 * 64800)
    assert cfg_row(agent, "MAC idle min") == "600"
    assert cfg_row(agent, "Screen refresh") == str(7 * 18)
    assert cfg_row(agent, "Max Log size") == "128KB"
    assert cfg_row(agent, "Logging mask") == "1fh"
    assert cfg_row(agent, "Sort parameter") == "t"
    assert cfg_row(agent, "Hide mask") == "0h"
    assert int(cfg_row(agent, "Config flags")[:-1], 16) & 0x0E00 == 0x0E00
    page = get(netns, "config.htm", *ADMIN)[1]
    assert field_value(page, "tcptmo") == "45" and field_value(page, "refresh") == "7"
    for name in ("cc_toggle", "hostonly", "show_local", "show_tarvik", "fp_udp", "metrics", "eventlog", "log_mac"):
        assert box(page, name), name

    # Unticked boxes turn their settings off; the metrics page goes with its box.
    unticked = {k: v for k, v in FORM.items() if v != "on"}
    code, page = post(netns, "config.cgi", dict(unticked, guitok=token(netns)), *ADMIN)
    assert code == 200 and "Settings saved" in page
    assert int(cfg_row(agent, "Config flags")[:-1], 16) & 0x0600 == 0
    assert cfg_row(agent, "Logging mask") == "0h" and cfg_row(agent, "Hide mask") == "3h"
    assert cfg_row(agent, "Metrics page") in ("off", "OFF", "NO", "no")
    assert get(netns, "metrics", *ADMIN)[0] == 404
    page = get(netns, "config.htm", *ADMIN)[1]
    assert not box(page, "cc_toggle") and not box(page, "metrics") and not box(page, "fp_tcp")


# A bad field changes nothing that is read after it, and nothing is saved.
BAD = [
    # Hours times 64800 ticks would wrap 32 bits into a tiny time-out.
    ({"iptmo": "66300"}, "bad iptmo"),
    ({"tcptmo": "45x"}, "bad tcptmo"),
    ({"tcptmo": "99999999999999999999999"}, "bad tcptmo"),
    ({"mactmo": "-3"}, "bad mactmo"),
    ({"delmac": "purge"}, "bad delmac"),
    # Fields after the display and scanning boxes (those took effect by then).
    ({"refresh": ""}, "bad refresh"),
    ({"refresh": "0"}, "bad refresh"),
    ({"sortfield": "size"}, "bad sortfield"),
    ({"logsize": "2000000"}, "bad logsize"),
]


def test_a_bad_field_stops_the_form(agent, netns):
    before = (agent.dir / "orva.cfg").read_text()
    for change, text in BAD:
        fields = dict(FORM, guitok=token(netns), **change)
        # An empty field is sent as the browser sends it: present, no value.
        code, page = post(netns, "config.cgi", fields, *ADMIN)
        assert code == 200 and text in page and "Form Error" in page, (change, page[:600])
        assert (agent.dir / "orva.cfg").read_text() == before, change
        page = get(netns, "config.htm", *ADMIN)[1]
        assert field_value(page, "tcptmo") == "30" and field_value(page, "refresh") == "120", change
        assert box(page, "logtcp") and not box(page, "log_mac"), change
        if text in ("bad refresh", "bad logsize", "bad sortfield"):
            # The display and scanning boxes were read before the bad field
            # and took effect.
            assert box(page, "cc_toggle") and box(page, "show_local"), change
        else:
            assert not box(page, "cc_toggle") and not box(page, "show_local"), change


def test_the_form_needs_its_token_and_the_right(agent, netns):
    before = (agent.dir / "orva.cfg").read_text()
    code, page = post(netns, "config.cgi", FORM, *ADMIN)
    assert "request from another site refused" in page
    code, page = post(netns, "config.cgi", dict(FORM, guitok="0" * 32), *ADMIN)
    assert "request from another site refused" in page
    looker = ("-u", "looker:look here")
    assert get(netns, "config.htm", *looker)[0] == 200
    code, _ = post(netns, "config.cgi", dict(FORM, guitok=token(netns, looker)), *looker)
    assert code == 401
    assert (agent.dir / "orva.cfg").read_text() == before


def test_users_page_in_a_browser(agent, netns, tmp_path):
    # Quotes and angle brackets in the name must not break the list's script calls.
    name, pw = "kim \"o'k\" <b>", "kims-pass 1"
    report = run_browser_script(netns, "users.js", [URL, "admin", PASSWORD, name, pw], tmp_path, timeout=90)
    assert report["errors"] == [], report
    assert "Users" in report["added"], report
    assert report["status"] == {"index.htm": 200, "netmap.htm": 200, "urls.htm": 200, "config.htm": 401,
                                "usercfg.htm": 401, "alertcfg.htm": 401}, report
    assert report["links"] == 1, report
    assert report["loaded"] == {"name": name, "viewmap": True, "viewblock": True, "viewhost": False,
                                "edituser": False}, report
    assert report["questions"] == [f'Delete the user "{name}"?'], report
    assert name not in report["afterDelete"] and "looker" in report["afterDelete"], report
    cfg = (agent.dir / "orva.cfg").read_text()
    assert "kim" not in cfg and pw not in cfg and PASSWORD not in cfg


def users_form(netns, fields, creds=ADMIN):
    return post(netns, "usercfg.cgi", dict(fields, guitok=token(netns, creds)), *creds)


def test_user_rules(agent, netns):
    # The list and its forms are for users who may change users only.
    looker = ("-u", "looker:look here")
    assert get(netns, "usercfg.htm", *looker)[0] == 401
    assert users_form(netns, {"new_user": "x", "new_password": "y"}, looker)[0] == 401
    assert get(netns, "userlist.ssi", *ADMIN)[0] == 401
    # Without the token nothing is added.
    code, page = post(netns, "usercfg.cgi", {"new_user": "x", "new_password": "y"}, *ADMIN)
    assert "request from another site refused" in page
    assert get(netns, "", "-u", "x:y")[0] == 401

    # An empty password field keeps the password; the digest alone is stored.
    assert users_form(netns, {"new_user": "ann", "new_password": "first pw", "viewmap": "on"})[0] == 200
    code, page = users_form(netns, {"new_user": "ann", "new_password": "", "viewmap": "on"})
    assert code == 200 and "Form Error" not in page
    assert get(netns, "", "-u", "ann:first pw")[0] == 200
    assert "first pw" not in (agent.dir / "orva.cfg").read_text()
    assert "first pw" not in get(netns, "usercfg.htm", *ADMIN)[1]

    # The last user with the users permission keeps it and stays.
    code, page = users_form(netns, {"new_user": "admin", "new_password": PASSWORD, "viewmap": "on"})
    assert "The last user who may change users must keep that permission" in page
    code, page = post(netns, "deluser.cgi", {"user": "admin", "guitok": token(netns)}, *ADMIN)
    assert "The last user who may change users cannot be deleted" in page
    assert get(netns, "usercfg.htm", *ADMIN)[0] == 200
    code, page = post(netns, "deluser.cgi", {"user": "nobody", "guitok": token(netns)}, *ADMIN)
    assert "Unable to find user name in database" in page

    # Sixteen accounts at most: admin, looker, ann and 13 more.
    for i in range(13):
        code, page = users_form(netns, {"new_user": f"u{i}", "new_password": "p", "viewmap": "on"})
        assert code == 200 and "Form Error" not in page, i
    code, page = users_form(netns, {"new_user": "seventeenth", "new_password": "p", "viewmap": "on"})
    assert "Sorry, can't add user. <br>System alreay has maximum number of users." in page
    assert get(netns, "", "-u", "seventeenth:p")[0] == 401


ALERTS = ["newmac", "conns", "svc", "ip", "virus", "prog", "flood", "scan", "text", "no_ipaddr", "dup_ip", "cmfile",
          "cmupdate", "dhcp", "interface", "interface", "forgery"]
DELIVERIES = ["email", "popup", "cons", "audio"]


def test_alert_delivery_matrix(agent, netns):
    page = get(netns, "alertcfg.htm", *ADMIN)[1]
    boxes = re.findall(r'<input type=checkbox name="(\w+)"  CHECKED  >', page)
    assert boxes == [f"{a}_{d}" for a in ALERTS for d in DELIVERIES], page[:2000]
    assert page.count('title="Click for info about this alert"') == 17
    assert ">Detected &quot;SYN flood&quot; attack</a>" in page

    # Every box ticked but scan's pop-up and both interface entries' sound.
    fields = {f"{a}_{d}": "on" for a in ALERTS for d in DELIVERIES}
    del fields["scan_popup"]
    del fields["interface_audio"]
    code, page = post(netns, "alertcfg.cgi", dict(fields, guitok=token(netns)), *ADMIN)
    assert code == 200 and "Settings saved" in page, page[:600]
    mask = cfg_row(agent, "Alertmask")
    expect = "".join("0" if (a, d) in (("scan", "popup"), ("interface", "audio")) else "1"
                     for a in ALERTS for d in DELIVERIES)
    assert mask == expect
    assert mask[7 * 4 + 1] == "0"
    page = get(netns, "alertcfg.htm", *ADMIN)[1]
    assert '<input type=checkbox name="scan_popup"  ></td>' in page
    assert '<input type=checkbox name="scan_email"  CHECKED  ></td>' in page

    # Only with the alerts permission and the page's token.
    before = (agent.dir / "orva.cfg").read_text()
    assert "request from another site refused" in post(netns, "alertcfg.cgi", {}, *ADMIN)[1]
    looker = ("-u", "looker:look here")
    assert post(netns, "alertcfg.cgi", {"guitok": token(netns, looker)}, *looker)[0] == 401
    assert (agent.dir / "orva.cfg").read_text() == before


COMMUNITY_FORMS = [
    ({"name": "Friends", "url": "http://lists.example/friends", "priority": "1200"},
     "Unexplained error creating new community."),
    # The local community's priority: moved, then the same end.
    ({"name": "Friends", "url": "http://lists.example/friends", "priority": "32767"},
     "Unexplained error creating new community."),
    ({"name": " Friends", "url": "http://x.example", "priority": "1"}, "Community name must start with a letter."),
    ({"name": "Friends", "url": "ftp://x.example", "priority": "1"}, 'Community URL must start with "http://".'),
    ({"name": "local", "url": "http://x.example", "priority": "1"}, "The name for the community is already in use."),
    ({"url": "http://x.example", "priority": "1"}, "bad name"),
    ({"name": "Friends", "priority": "1"}, "bad url"),
    ({"name": "Friends", "url": "http://x.example", "priority": "high"}, "bad priority"),
]


def test_new_community_form(agent, netns):
    for fields, text in COMMUNITY_FORMS:
        code, page = post(netns, "addcomm.cgi", dict(fields, guitok=token(netns)), *ADMIN)
        assert code == 200 and text in page, (fields, page[:500])
    assert "request from another site refused" in post(netns, "addcomm.cgi", COMMUNITY_FORMS[0][0], *ADMIN)[1]
    # The form's fields come back escaped; a missing priority is proposed.
    page = get(netns, "addcomm.htm?name=%3Cb%3E%22x&url=http%3A%2F%2Fa.example", *ADMIN)[1]
    assert 'value="&lt;b&gt;&quot;x"' in page and 'value="http://a.example"' in page
    m = re.search(r'name="priority" class="short" value="(\d+)"', page)
    assert m and 1000 <= int(m.group(1)) < 1900, page
