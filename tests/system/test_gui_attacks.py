"""The GUI against an attacker and a load: another site's pages driving the
forms of a logged-in user (chromium), slow and idle clients, floods of bad
requests and wrong passwords, and users with a single permission bit."""

import base64
import shutil
import subprocess
import threading
import time

import pytest

from conftest import http_get, log_text, BROWSER_DIR, TOKEN_PAGE, gui_token, run_browser_script, with_token

PORT = 8094
FOREIGN_PORT = 8095
PASSWORD = "under-attack-9"
URL = f"http://127.0.0.1:{PORT}/"
# Single-bit accounts beside admin: map only (viewmap), blocks only (viewblock),
# preferences only (editpref), block-list changes only (editblock), cutting
# connections only (killconn).
USERS = (f"Username: admin\nUserpass: {PASSWORD}\nPermissions: ffffh\n\n"
         "Username: mapper\nUserpass: map only\nPermissions: 1h\n\n"
         "Username: blocker\nUserpass: blocks only\nPermissions: 4h\n\n"
         "Username: prefs\nUserpass: prefs only\nPermissions: 40h\n\n"
         "Username: editor\nUserpass: edits only\nPermissions: 100h\n\n"
         "Username: cutter\nUserpass: cuts only\nPermissions: 2000h\n")
BLOCKER = dict(user="blocker", password="blocks only")


def curl(netns, path, *opts, user="admin", password=PASSWORD, timeout=10):
    """Status code and body of one request."""
    auth = ["-u", f"{user}:{password}"] if user else []
    return http_get(netns, PORT, path, *auth, *opts, timeout=timeout)


@pytest.fixture
def agent(start_agent, tmp_path):
    d = tmp_path / "install"
    d.mkdir()
    (d / "orva.cfg").write_text(USERS)
    a = start_agent(tarvik_dir=d, port=PORT)
    a.console("threads")
    return a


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
    # viewnet.cgi answers with the map: a user who may change the
    # preferences but not see the map is refused before the handler runs
    # (here it would answer that this LAN has no adapter 1).
    token = gui_token(curl(netns, TOKEN_PAGE, user="prefs", password="prefs only")[1])
    code, page = curl(netns, with_token("viewnet.cgi?view=1", token), user="prefs", password="prefs only")
    assert code == 401 and "bad view iface" not in page
    assert (agent.dir / "orva.cfg").read_bytes() == cfg_before
    code, page = curl(netns, with_token("viewnet.cgi?view=1", gui_token(curl(netns, TOKEN_PAGE)[1])))
    assert code == 200 and "Error in form: HTML error - bad view iface" in page, page[:500]


def test_handlers_whose_answer_varies_check_the_page_they_will_answer_with_first(agent, netns):
    admin_token = gui_token(curl(netns, TOKEN_PAGE)[1])
    code, _ = curl(netns, with_token("editurl.cgi?urlname=spy.example&editurl=Save&reason=Spyware", admin_token))
    assert code == 200
    tokens = {"editor": gui_token(curl(netns, "editbip.htm", user="editor", password="edits only")[1]),
              "cutter": gui_token(curl(netns, "delmac.htm", user="cutter", password="cuts only")[1]),
              "prefs": gui_token(curl(netns, TOKEN_PAGE, user="prefs", password="prefs only")[1])}
    passwords = {"editor": "edits only", "cutter": "cuts only", "prefs": "prefs only"}

    def state():
        return [curl(netns, page)[1] for page in ("urls.htm", "bipaddr.htm", "comms.htm")] + \
            [(agent.dir / "orva.cfg").read_bytes()]

    # editblock may see the address list and the unblock page's answer, not
    # the name list (viewblock), the communities (viewblock), the connection
    # list or a computer's page (viewmap).
    refused = [
        ("editor", "unblock.cgi?timing=perm&minutes=0&blkname=spy.example"),  # answers with urls.htm
        ("editor", "bl_ip.cgi?bad_name=new.example&reason=Spyware"),          # urls.htm
        ("editor", "bl_ip.cgi?bad_name=new.example&bad_ip=10.9.8.6&reason=Spyware"),
        ("editor", "addcomm.cgi?name=Ours&url=http://ours.example/&priority=0"),  # comms.htm
        ("cutter", "killcn.cgi?index=0&ptr=1"),             # connlist.htm; else "Bad connection"
        ("prefs", "hostname.cgi?host=02-00-00-00-00-01&newname=x"),  # machost.htm; else "Host lookup failed"
        ("prefs", "myserv.cgi?operation=ms_toggle&onoff_button=Enable"),  # zuvedera.htm (viewpref)
        ("editor", "lanman.cgi?lanname=Home&routerIP=10.0.0.1&routerMAC=02-00-00-00-00-01&setname=1"),  # netmap.htm
    ]
    before = state()
    for user, path in refused:
        code, page = curl(netns, with_token(path, tokens[user]), user=user, password=passwords[user])
        assert code == 401 and "Error in form" not in page, (user, path, code, page[:300])
        assert state() == before, (user, path)
    # The same user through a handler whose answer that user may see.
    for path, page_name, shown in [
        ("unblock.cgi?timing=perm&minutes=0&blkname=spy.example&referral=unblock.htm", "unblocked.htm", None),
        ("bl_ip.cgi?bad_ip=10.9.8.7&reason=Spyware", "bipaddr.htm", "10.9.8.7"),
    ]:
        code, page = curl(netns, with_token(path, tokens["editor"]), user="editor", password="edits only")
        assert code == 200, (path, code, page[:300])
        assert shown is None or shown in page, (path, page[:500])
    after = state()
    assert after[0] != before[0]  # spy.example is allowed now
    assert "10.9.8.7" in after[1] and "10.9.8.7" not in before[1]


# Slow clients from one address: some send one byte of a request head every
# few seconds, some nothing at all, each reconnecting as soon as the server
# closes it. Prints how many connections were made in all.
_SLOW_CLIENTS = r'''
import selectors, socket, sys, time
port, source, trickle, idle, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
HEAD = b"GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + b"a" * 1000
sel = selectors.DefaultSelector()
made = 0
def connect(kind):
    global made
    s = socket.socket()
    s.bind((source, 0))
    s.setblocking(False)
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    made += 1
    sel.register(s, selectors.EVENT_READ, [kind, 0, time.monotonic()])
for _ in range(trickle):
    connect("trickle")
for _ in range(idle):
    connect("idle")
end = time.monotonic() + seconds
while time.monotonic() < end:
    for key, _ in sel.select(timeout=0.2):
        try:
            gone = not key.fileobj.recv(4096)
        except OSError:
            gone = True
        if gone:
            kind = key.data[0]
            sel.unregister(key.fileobj)
            key.fileobj.close()
            connect(kind)
    now = time.monotonic()
    for key in list(sel.get_map().values()):
        kind, sent, last = key.data
        if kind == "trickle" and now - last >= 5:
            try:
                key.fileobj.send(HEAD[sent % len(HEAD):sent % len(HEAD) + 1])
                key.data[1] += 1
            except OSError:
                pass
            key.data[2] = now
print(made)
'''


def test_slow_and_idle_clients_leave_the_gui_to_its_user(agent, netns):
    # From the user's own address, so that no rule by address can tell them apart.
    attack = netns.popen(["/usr/bin/python3", "-c", _SLOW_CLIENTS, str(PORT), "127.0.0.1", "100", "100", "14"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        time.sleep(1)
        answers = []
        while attack.poll() is None and len(answers) < 12:
            answers.append(curl(netns, "index.htm", timeout=1)[0])
            time.sleep(0.5)
        out, err = attack.communicate(timeout=30)
    finally:
        if attack.poll() is None:
            attack.kill()
            attack.wait()
    assert attack.returncode == 0, err
    assert len(answers) >= 8 and set(answers) == {200}, answers
    # Slow readers made way for new clients, and the trickling ones ran out
    # of time; both are counted, not logged per connection.
    log = log_text(agent)
    assert "slow clients ended to make way" in log
    assert int(out) > 200
    assert log.count("web server:") < 10, log
    assert curl(netns, "index.htm")[0] == 200


# Sends count requests over fresh connections, each what the payloads say,
# and reads every answer.
_FLOOD = r'''
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
payloads = [bytes.fromhex(h) for h in sys.argv[3:]]
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(payloads[i % len(payloads)])
    while s.recv(4096):
        pass
    s.close()
'''


def test_a_flood_of_bad_requests_writes_no_line_per_request(agent, netns):
    log = agent.dir / "tarvik.log"
    before = log.read_text(errors="replace")
    bad = [b"FOO / HTTP/1.1\r\n\r\n", b"PUT /index.htm HTTP/1.1\r\n\r\n", b"GET / HTTP/1.1\r\nno colon\r\n\r\n",
           b"GET /index.htm?%zz HTTP/1.1\r\n\r\n"]
    netns.exec("/usr/bin/python3", "-c", _FLOOD, str(PORT), "10000", *[b.hex() for b in bad], timeout=120)
    after = log.read_text(errors="replace")
    assert after.startswith(before), "the log's earlier lines are gone"
    added = after[len(before):]
    assert added.count("\n") < 20, added[:3000]
    assert "web server:" in added and "unknown method" in added
    # No message names the build's directories.
    assert "/src/" not in after, [line for line in after.splitlines() if "/src/" in line]
    assert curl(netns, "index.htm")[0] == 200


def test_wrong_passwords_are_logged_and_held_back(agent, netns):
    wrong = base64.b64encode(b"admin:guess").decode()
    results = []

    def guess():
        results.append(curl(netns, "index.htm", "-H", f"Authorization: Basic {wrong}", user=None, timeout=20)[0])

    # Two rounds of ten at once: an address holds at most 16 sessions.
    for _ in range(2):
        threads = [threading.Thread(target=guess) for _ in range(10)]
        for t in threads:
            t.start()
        # The user's own login is not held while the guesses are.
        assert curl(netns, "index.htm", timeout=1)[0] == 200
        for t in threads:
            t.join()
    assert results == [401] * 20
    log = log_text(agent)
    assert "Failed login from 127.0.0.1: 1 wrong" in log, log
    assert "Failed login from 127.0.0.1: 4 wrong (3 since the last line), answers held 500 ms" in log, log
    assert "guess" not in log


def test_a_password_longer_than_the_limit_is_refused_not_cut(start_agent, netns, tmp_path):
    exact = "p" * 32
    a = start_agent(tarvik_dir=tmp_path / "long", port=PORT, env={"TARVIK_ADMIN_PASSWORD": exact})
    a.console("threads")
    assert curl(netns, "index.htm", password=exact)[0] == 200
    for longer in (exact + "q", exact + "p" * 20):
        assert curl(netns, "index.htm", password=longer)[0] == 401, len(longer)
