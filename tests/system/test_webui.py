"""The web GUI over the namespace's loopback with curl: the frameset behind
a login, the page permissions of the users with the refusal in the log, the
names served without a login, and the first start that makes the user
"admin" with a password shown once and never logged."""

import re
import subprocess

import pytest

from conftest import TOKEN_PAGE, gui_token, wait_for_file, with_token

PORT = 8090
PASSWORD = "frame-set-42"
URL = f"http://127.0.0.1:{PORT}/"


def curl(netns, path, *opts):
    """Status line, header dict and body of one request made with curl."""
    # Bytes, so that the line ends and the length are as sent.
    r = subprocess.run(netns.prefix() + ["curl", "-s", "-i", "--max-time", "10", *opts, URL + path],
                       capture_output=True, timeout=20)
    assert r.returncode == 0, (path, r.returncode, r.stderr)
    raw_head, sep, raw_body = r.stdout.partition(b"\r\n\r\n")
    assert sep, r.stdout[:300]
    head, body = raw_head.decode(), raw_body.decode("latin-1")
    lines = head.split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(": ")
        headers[name] = value
    return lines[0], lines[1:], headers, body


def started(start_agent, tmp_path, cfg=None, env=None):
    d = tmp_path / "install"
    d.mkdir()
    if cfg is not None:
        (d / "orva.cfg").write_text(cfg)
    a = start_agent(tarvik_dir=d, port=PORT, env=env)
    rows = a.console("threads")[2:]
    assert any(r.strip().startswith("Web server") for r in rows), rows
    return a


@pytest.fixture
def agent(start_agent, tmp_path):
    # A second account with the typical profile (viewmap, viewself, viewblock);
    # its password is in clear text, as a hand-edited file may have it.
    return started(start_agent, tmp_path, cfg="Username: viewer\nUserpass: look here\nPermissions: 7h\n",
                   env={"TARVIK_ADMIN_PASSWORD": PASSWORD})


def test_frameset_behind_the_login(netns, start_agent, tmp_path):
    started(start_agent, tmp_path, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    status, lines, headers, body = curl(netns, "", "-u", f"admin:{PASSWORD}")
    assert status == "HTTP/1.1 200 OK"
    assert re.fullmatch(r"Date: \w+, \d+ \w+ \d{4} \d+:\d+:\d+ GMT", lines[0]), lines[0]
    assert lines[1:] == ["Server: Rorez Embedded server v1.0", "Connection: close", "Content-Type: text/html",
                         f"Content-Length: {len(body.encode('latin-1'))}"]
    assert "<title>Orvagent - Main</title>" in body
    for frame in ("vmlogo", "navig", "logo2", "topbar", "space"):
        assert f'name="{frame}"' in body
    # The connection ends with the response: curl reads to the close.
    r = netns.exec("curl", "-s", "-v", "-o", "/dev/null", "-u", f"admin:{PASSWORD}", URL, check=False, timeout=20)
    assert r.returncode == 0 and "Closing connection" in r.stderr, r.stderr

    # Pages with include variables and exec commands are expanded.
    _, _, _, config = curl(netns, "config.htm", "-u", f"admin:{PASSWORD}")
    assert 'name="tcptmo" class="short" value="30"' in config
    assert 'name="logtcp" checked>' in config and 'name="log_mac" >' in config
    assert "<!--#" not in config
    _, _, _, bar = curl(netns, "netbar.htm", "-u", f"admin:{PASSWORD}")
    assert "Marolin Orvameter Beta (2.0.0.6 MRL-B1)" in bar


def test_not_found_and_refused(agent, netns):
    status, lines, _, body = curl(netns, "nope.htm", "-u", f"admin:{PASSWORD}")
    assert status == "HTTP/1.1 404 File not found"
    assert body == ("<html><head><title>Error 404</title></head>\r\n<body><h2>Error 404: File not found<br></h2>\r\n"
                    "File: nope.htm<br>\r\n</body></html>\r\n")
    for opts in ([], ["-u", "admin:wrong"], ["-u", "nobody:" + PASSWORD], ["-u", "Admin:" + PASSWORD]):
        status, _, headers, body = curl(netns, "", *opts)
        assert status == "HTTP/1.1 401 Authentication required", opts
        assert headers["WWW-Authenticate"] == 'Basic realm="index.htm"'
        assert "Error 401: Authentication required" in body
    log = (agent.dir / "tarvik.log").read_text()
    assert "failed to access" not in log


def test_a_user_without_the_pages_bit(agent, netns):
    creds = ["-u", "viewer:look here"]
    assert curl(netns, "", *creds)[0] == "HTTP/1.1 200 OK"
    assert curl(netns, "urls.htm", *creds)[0] == "HTTP/1.1 200 OK"
    status, _, headers, _ = curl(netns, "config.htm", *creds)
    assert status == "HTTP/1.1 401 Authentication required"
    assert headers["WWW-Authenticate"] == 'Basic realm="config.htm"'
    wait_for_file(agent.dir / "tarvik.log",
                  lambda t: "Valid user viewer (password OK) failed to access file config.htm\n" in t)
    # No admin was made beside an existing account.
    assert "admin" not in (agent.dir / "orva.cfg").read_text()
    assert curl(netns, "", "-u", f"admin:{PASSWORD}")[0] == "HTTP/1.1 401 Authentication required"


def test_names_served_without_a_login(agent, netns):
    for name, kind in (("logo_lt.gif", "image/gif"), ("rte.jpg", "image/jpeg"), ("velmora-style-main.css", "text/css"),
                       ("menu_com.js", "text/javascript"), ("blankpage.htm?conn=7", "text/html"),
                       ("iframebk.htm?conn=7", "text/html")):
        status, _, headers, body = curl(netns, name)
        assert status == "HTTP/1.1 200 OK", name
        assert headers["Content-Type"] == kind, name
    # The menu's items carry the LAN list: a login of any user, as for the
    # menu page itself.
    assert curl(netns, "velmora_menu_var.js")[0] == "HTTP/1.1 401 Authentication required"
    status, _, _, body = curl(netns, "velmora_menu_var.js", "-u", "viewer:look here")
    assert status == "HTTP/1.1 200 OK" and "Menu1 = new Array(" in body and "<!--#" not in body
    # Every other name without a row of the permission table is refused, to
    # everyone: include files, push pages and pages no row names.
    for name in ("hostlist.ssi", "tcptmo", "pushconn.htm", "imgload.cgi"):
        assert curl(netns, name, "-u", f"admin:{PASSWORD}")[0] == "HTTP/1.1 401 Authentication required", name


def test_first_start_shows_a_random_password_once(netns, start_agent, tmp_path):
    a = started(start_agent, tmp_path)
    log = wait_for_file(a.dir / "tarvik.log", lambda t: "made the user admin with every permission" in t)
    # The box goes to standard error (and to a desktop client connected at
    # that moment): stop the agent to read it.
    a.stop()
    _, err = a.output()
    m = re.search(r'Orvagent: First start: the web GUI\'s user "admin" has the password (\S+) \(shown only this once\)',
                  err)
    assert m, err
    password = m.group(1)
    a = start_agent(tarvik_dir=a.dir, port=PORT)
    a.console("threads")
    assert len(password) == 16
    assert curl(netns, "", "-u", f"admin:{password}")[0] == "HTTP/1.1 200 OK"
    assert curl(netns, "usercfg.htm", "-u", f"admin:{password}")[0] == "HTTP/1.1 200 OK"
    cfg = (a.dir / "orva.cfg").read_text()
    assert re.search(r"\nUsername: admin\nUserpass: [A-Z]{32}\nPermissions: 1ffffh\n", cfg), cfg
    assert password not in cfg
    assert err.count(password) == 1, err
    assert password not in log
    # The second start found the account and showed nothing.
    a.stop()
    out, err = a.output()
    assert "First start" not in err and password not in err and password not in out


def test_block_list_pages_and_forms_run_without_a_trap(netns, start_agent, tmp_path):
    agent = started(start_agent, tmp_path, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    auth = ("-u", f"admin:{PASSWORD}")
    steps = [
        ("content.htm", "Content"),
        ("addword.cgi?add_word=casino&add_weight=4", ">casino</a>"),
        ("editword.cgi?thisword=casino&opcode=set&weight=7", "'casino', '7'"),
        ("editword.cgi?thisword=casino&opcode=wdelete", "Content"),
        ("editurl.cgi?urlname=nonexist.com&delurl=Delete", "nonexist.com is not in the list"),
        ("editurl.cgi?urlname=spy.example&editurl=Save&reason=Spyware", "spy.example"),
        ("unblock.cgi?timing=perm&minutes=10&blkname=spy.example&referral=urls.htm", "spy.example"),
        ("unblock.cgi?timing=remove&minutes=10&blkname=spy.example&referral=urls.htm", ""),
    ]
    with agent.ctl.cond:
        start = len(agent.ctl.lines)
    token = gui_token(curl(netns, TOKEN_PAGE, *auth)[3])
    for path, shows in steps:
        if ".cgi" in path:
            path = with_token(path, token)
        status, _, _, body = curl(netns, path, *auth)
        assert status == "HTTP/1.1 200 OK", (path, status)
        assert shows in body, (path, body[:2000])
    assert "casino" not in curl(netns, "content.htm", *auth)[3]
    assert "spy.example" not in curl(netns, "urls.htm", *auth)[3]
    with agent.ctl.cond:
        seen = agent.ctl.lines[start:]
    assert not [l for l in seen if "trap at" in l], seen
