"""E-mail alerts against a real SMTP server in the test's namespace: the
e-mail page stores its fields, an alert whose e-mail box is ticked arrives as
mail, a burst arrives batched, and a server that is down is logged once while
the agent goes on."""
import json
import re
import subprocess
import time
from pathlib import Path

import pytest

from conftest import gui_token, http_get, http_post, log_text, ready, run_browser_script, wait_until

PORT = 8097
SMTP_PORT = 2525
PASSWORD = "mail-page-20"
URL = f"http://127.0.0.1:{PORT}/"
ADMIN = ("-u", f"admin:{PASSWORD}")
TEST_TEXT = ("Big long string to test alarms display of strings without embedded linefeeds, "
             "on any other text formatting.")
# Only "Other minor alarms" (the console's atest) is mailed; every entry
# still prints to the console.
ALERTMASK = "0010" * 8 + "1010" + "0010" * 8
USERS = (f"Username: admin\nUserpass: {PASSWORD}\nPermissions: 1ffffh\n"
         "Username: looker\nUserpass: look here\nPermissions: 27h\n")


def get(netns, path, *opts):
    return http_get(netns, PORT, path, *opts)


def post(netns, fields, creds=ADMIN):
    return http_post(netns, PORT, "emailcfg.cgi", fields, *creds)


def token(netns, creds=ADMIN):
    return gui_token(get(netns, "emailcfg.htm", *creds)[1])


@pytest.fixture
def smtp(netns, tmp_path):
    """The SMTP server on the namespace's loopback; yields the folder of the
    messages it took."""
    out = tmp_path / "mail"
    out.mkdir()
    p = netns.popen(["/usr/bin/python3", str(Path(__file__).parent / "smtp_server.py"), str(SMTP_PORT), str(out)],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready(p)
        yield out
    finally:
        p.kill()
        p.wait()


def messages(folder):
    return [json.loads(f.read_text()) for f in sorted(folder.glob("*.json"))]


def start(start_agent, tmp_path, extra="", mask=ALERTMASK, env=None):
    d = tmp_path / "install"
    d.mkdir()
    (d / "orva.cfg").write_text(USERS + f"Alertmask: {mask}\n" + extra)
    a = start_agent(tarvik_dir=d, port=PORT, env=env)
    a.console("threads")
    return a


def cfg(agent):
    return (agent.dir / "orva.cfg").read_text()


def test_page_stores_the_fields_and_an_atest_arrives_as_one_mail(start_agent, tmp_path, netns, smtp):
    a = start(start_agent, tmp_path, "Email period: 2\n")
    fields = {"email_server": f"127.0.0.1:{SMTP_PORT}", "email_user": "", "email_password": "",
              "recipients": "ops@example.com, lead@example.org", "email_enabled": "on"}
    # Without the form token, and for a user who may not change it: refused, nothing stored.
    code, page = post(netns, fields)
    assert "request from another site refused" in page
    code, _ = post(netns, dict(fields, guitok=token(netns, ("-u", "looker:look here"))), ("-u", "looker:look here"))
    assert code == 401
    assert "Email server" not in cfg(a)

    code, page = post(netns, dict(fields, guitok=token(netns)))
    assert code == 200 and "Settings saved" in page, page[:500]
    text = cfg(a)
    assert f"Email server: 127.0.0.1:{SMTP_PORT}\n" in text
    assert "Email recipients: ops@example.com, lead@example.org\n" in text
    assert "Email enabled: YES\n" in text
    _, page = get(netns, "emailcfg.htm", *ADMIN)
    assert f'name="email_server" class="medium" value="127.0.0.1:{SMTP_PORT}"' in page
    assert re.search(r'name="email_enabled" checked>', page)

    assert a.console("atest") == ['Sent test "text" alarm']
    wait_until(lambda: messages(smtp), 10, "no mail arrived")
    time.sleep(1)  # a second mail would be sent at once: none may come
    got = messages(smtp)
    assert len(got) == 1, got
    m = got[0]
    assert m["from"] == "ops@example.com"
    assert m["to"] == ["ops@example.com", "lead@example.org"]
    head, _, body = m["data"].partition("\r\n\r\n")
    assert re.search(r"^Subject: Tarvik alert on .*: Other minor alarms\r?$", head, re.M), head
    assert "To: ops@example.com, lead@example.org" in head
    assert TEST_TEXT in body


def test_page_checks_every_field_before_it_changes_anything(start_agent, tmp_path, netns):
    a = start(start_agent, tmp_path)
    good = {"email_server": "mail.example.com:587", "email_user": "alerts@example.com",
            "email_password": "s3cret pass", "recipients": "ops@example.com", "email_enabled": "on"}
    code, page = post(netns, dict(good, guitok=token(netns)))
    assert "Settings saved" in page
    before = cfg(a)
    assert "Email password: " in before and "s3cret" not in before
    assert "Email password: " + "s3cret pass".encode().hex().upper() + "\n" in before
    bad = [
        ({"email_server": "mail.example.com:0"}, "bad email_server"),
        ({"email_server": "mail example"}, "bad email_server"),
        ({"email_user": "two words"}, "bad email_user"),
        ({"recipients": "ops@example.com\r\nRCPT TO:<x@evil.net>"}, "bad recipients"),
        ({"recipients": "nobody"}, "bad recipients"),
        ({"recipients": ""}, "bad recipients"),
        ({"email_server": ""}, "bad email_server"),
    ]
    for change, why in bad:
        code, page = post(netns, dict(good, email_password="other", **change, guitok=token(netns)))
        assert why in page, (change, page[:400])
        assert cfg(a) == before, change
    # The password is never sent back; an empty field keeps it.
    _, page = get(netns, "emailcfg.htm", *ADMIN)
    assert "s3cret" not in page and "(kept: leave empty to keep it)" in page
    code, page = post(netns, dict(good, email_password="", recipients="a@example.com", guitok=token(netns)))
    assert "Settings saved" in page
    assert "Email password: " + "s3cret pass".encode().hex().upper() + "\n" in cfg(a)
    assert "s3cret" not in log_text(a)


def test_a_burst_of_fifty_alerts_arrives_in_a_few_mails(start_agent, tmp_path, netns, smtp):
    a = start(start_agent, tmp_path, f"Email server: 127.0.0.1:{SMTP_PORT}\nEmail recipients: ops@example.com\n"
                                     "Email enabled: YES\nEmail period: 3\n")
    for _ in range(50):
        a.ctl.send("key atest")
        time.sleep(0.2)
    wait_until(lambda: sum(m["data"].count(TEST_TEXT) for m in messages(smtp)) >= 50, 20,
               "not every alert was mailed")
    got = messages(smtp)
    assert sum(m["data"].count(TEST_TEXT) for m in got) == 50
    assert 2 <= len(got) <= 6, len(got)
    # Each batch says how many it lists.
    for m in got[1:]:
        n = m["data"].count(TEST_TEXT)
        assert f"Subject: Tarvik: {n} alerts on " in m["data"] or n == 1, m["data"][:300]


def test_server_down_is_logged_once_and_the_agent_goes_on(start_agent, tmp_path, netns):
    a = start(start_agent, tmp_path, "Email server: 127.0.0.1:2599\nEmail recipients: ops@example.com\n"
                                     "Email enabled: YES\nEmail period: 1\n")
    for _ in range(4):
        assert a.console("atest") == ['Sent test "text" alarm']
        time.sleep(0.7)
    wait_until(lambda: "E-mail alerts to 127.0.0.1:2599 not sent" in log_text(a), 10, "no failure logged")
    # The batch is tried again every period meanwhile; the log keeps one line a minute.
    def failed():
        m = re.fullmatch(r"Mails sent (\d+), failed (\d+); alerts waiting (\d+)", a.console("mailstat")[0])
        assert m, a.console("mailstat")
        return int(m.group(1)) == 0 and int(m.group(2)) >= 3 and int(m.group(3)) >= 4
    wait_until(failed, 10, "the mail was not tried again")
    assert a.console("atest") == ['Sent test "text" alarm']
    code, _ = get(netns, "emailcfg.htm", *ADMIN)
    assert code == 200
    lines = [l for l in log_text(a).splitlines() if "E-mail alerts to" in l]
    assert len(lines) == 1, lines
    assert "127.0.0.1" in lines[0] and "not sent:" in lines[0]


@pytest.fixture
def tls_files(tmp_path):
    """A certificate for 127.0.0.1, its key, and the same as the authority."""
    cert, key = tmp_path / "smtp.crt", tmp_path / "smtp.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True)
    return cert, key


def smtp_with_tls(netns, out, cert, key, login="alerts@example.com:pa ss#1"):
    p = netns.popen(["/usr/bin/python3", str(Path(__file__).parent / "smtp_server.py"), str(SMTP_PORT), str(out),
                     str(cert), str(key), login],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    ready(p)
    return p


@pytest.mark.parametrize("authority, arrives", [("test", True), ("system", False)])
def test_login_goes_only_over_starttls_to_a_checked_server(start_agent, tmp_path, netns, tls_files, authority,
                                                           arrives):
    cert, key = tls_files
    out = tmp_path / "mail"
    out.mkdir()
    p = smtp_with_tls(netns, out, cert, key)
    try:
        d = tmp_path / "install"
        d.mkdir()
        (d / "orva.cfg").write_text(USERS + f"Alertmask: {ALERTMASK}\nEmail server: 127.0.0.1:{SMTP_PORT}\n"
                                    "Email user: alerts@example.com\n"
                                    "Email password: " + "pa ss#1".encode().hex() + "\n"
                                    "Email recipients: ops@example.com\nEmail enabled: YES\nEmail period: 1\n")
        env = {"TARVIK_MAIL_CAFILE": str(cert)} if authority == "test" else {}
        a = start_agent(tarvik_dir=d, port=PORT, env=env)
        assert a.console("atest") == ['Sent test "text" alarm']
        if arrives:
            wait_until(lambda: messages(out), 10, "no mail arrived")
            m = messages(out)[0]
            assert m["tls"] and m["login"] == "alerts@example.com"
            assert m["from"] == "alerts@example.com"
            assert TEST_TEXT in m["data"]
        else:
            # A certificate no authority of the system's vouches for: nothing is sent.
            wait_until(lambda: "E-mail alerts to 127.0.0.1:2525 not sent" in log_text(a), 10, "no failure logged")
            assert messages(out) == []
    finally:
        p.kill()
        p.wait()


def test_starttls_is_used_when_offered_without_a_login(start_agent, tmp_path, netns, tls_files):
    cert, key = tls_files
    out = tmp_path / "mail"
    out.mkdir()
    p = smtp_with_tls(netns, out, cert, key, login="-")
    try:
        a = start(start_agent, tmp_path, f"Email server: 127.0.0.1:{SMTP_PORT}\nEmail recipients: ops@example.com\n"
                                         "Email enabled: YES\nEmail period: 1\n", env={"TARVIK_MAIL_CAFILE": str(cert)})
        assert a.console("atest") == ['Sent test "text" alarm']
        wait_until(lambda: messages(out), 10, "no mail arrived")
        m = messages(out)[0]
        assert m["tls"] and m["login"] is None
        assert TEST_TEXT in m["data"]
    finally:
        p.kill()
        p.wait()


def test_login_is_never_sent_to_a_server_without_encryption(start_agent, tmp_path, netns, smtp):
    a = start(start_agent, tmp_path, f"Email server: 127.0.0.1:{SMTP_PORT}\nEmail user: alerts@example.com\n"
                                     "Email password: " + "secret".encode().hex() + "\n"
                                     "Email recipients: ops@example.com\nEmail enabled: YES\nEmail period: 1\n")
    assert a.console("atest") == ['Sent test "text" alarm']
    wait_until(lambda: "E-mail alerts to 127.0.0.1:2525 not sent" in log_text(a), 10, "no failure logged")
    assert messages(smtp) == []
    assert "secret" not in log_text(a)


def test_mail_set_up_in_a_browser_arrives(start_agent, tmp_path, netns, smtp):
    # No entry is mailed until the alert page's box is ticked.
    a = start(start_agent, tmp_path, "Email period: 1\n", mask="0010" * 17)
    report = run_browser_script(netns, "email.js", [URL, "admin", PASSWORD, f"127.0.0.1:{SMTP_PORT}",
                                                    "ops@example.com"], tmp_path, timeout=90)
    assert report["errors"] == [], report
    assert "Settings saved" in report["saved"] and "Settings saved" in report["alertsSaved"], report
    assert report["shown"] == {"server": f"127.0.0.1:{SMTP_PORT}", "recipients": "ops@example.com", "user": "",
                               "password": "", "enabled": True}, report
    mask = re.search(r"^Alertmask: (.*)$", cfg(a), re.M).group(1)
    assert mask[8 * 4] == "1" and mask.count("1") == 18, mask
    assert a.console("atest") == ['Sent test "text" alarm']
    wait_until(lambda: messages(smtp), 10, "no mail arrived")
    assert TEST_TEXT in messages(smtp)[0]["data"]


def test_a_failed_save_is_not_shown_as_done(start_agent, tmp_path, netns):
    a = start(start_agent, tmp_path)
    tok = token(netns)
    # A directory where the file goes: the save's rename onto it fails.
    cfg_file = a.dir / "orva.cfg"
    cfg_file.unlink()
    cfg_file.mkdir()
    (cfg_file / "keep").write_text("x")
    code, page = post(netns, {"email_server": "mail.example.com", "recipients": "ops@example.com",
                              "email_enabled": "on", "guitok": tok})
    assert "could not be saved" in page and "Settings saved" not in page, page[:500]
