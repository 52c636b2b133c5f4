"""The agent's web server over the namespace's loopback: exact status lines,
headers and error pages, server-side includes, a POST body in pieces, and the
disk: pictures from custom/ only."""

import base64
import re

import pytest

from conftest import REPO, TOKEN_PAGE, gui_token, http_exchange

PORT = 8088
DATE = (r"Date: (Sun|Mon|Tues|Wed|Thurs|Fri|Sat), [1-9]\d? "
        r"(Jan|Feb|March|April|May|June|July|Aug|Sept|Oct|Nov|Dec) \d{4} \d{1,2}:\d{1,2}:\d{1,2} GMT")
ASSETS = REPO / "src" / "webui" / "assets"
PASSWORD = "serve-pages-7"
# Every page asks for a login; the first start makes "admin" with this
# password.
AUTH = b"Authorization: Basic " + base64.b64encode(b"admin:" + PASSWORD.encode()) + b"\r\n"


def split(raw):
    head, sep, body = raw.partition(b"\r\n\r\n")
    assert sep, raw[:200]
    return head.decode().split("\r\n"), body


def check_ok(raw, content_type):
    lines, body = split(raw)
    assert lines[0] == "HTTP/1.1 200 OK"
    assert re.fullmatch(DATE, lines[1]), lines[1]
    assert lines[2:] == ["Server: Rorez Embedded server v1.0", "Connection: close",
                         f"Content-Type: {content_type}", f"Content-Length: {len(body)}"]
    return body


def get(netns, name, extra=AUTH):
    return http_exchange(netns, PORT, b"GET /" + name + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + b"\r\n")


def error_page(status, reason, name=None):
    body = (f"<html><head><title>Error {status}</title></head>\r\n"
            f"<body><h2>Error {status}: {reason}<br></h2>\r\n")
    if name is not None:
        body += f"File: {name}<br>\r\n"
    return body + "</body></html>\r\n"


def check_error(raw, status, reason, name=None, realm=None):
    lines, body = split(raw)
    assert lines[0] == f"HTTP/1.1 {status} {reason}"
    assert re.fullmatch(DATE, lines[1]), lines[1]
    challenge = [f'WWW-Authenticate: Basic realm="{realm}"'] if realm is not None else []
    assert lines[2:] == challenge + ["Server: Rorez Embedded server v1.0", "Connection: close",
                                     "Content-Type: text/html", f"Content-Length: {len(body)}"]
    assert body.decode() == error_page(status, reason, name)


@pytest.fixture
def agent(start_agent, tmp_path):
    d = tmp_path / "install"
    (d / "custom").mkdir(parents=True)
    (d / "custom" / "pic.gif").write_bytes(b"GIF89a" + bytes(range(256)) * 40)
    (d / "custom" / "notes.txt").write_text("not a picture")
    (d / "custom" / "cfg.gif").symlink_to("../orva.cfg")
    (d / "dumplog.txt").write_text("crash report")
    a = start_agent(tarvik_dir=d, port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    rows = a.console("threads")[2:]
    assert any(r.strip().startswith("Web server") for r in rows), rows
    # The agent writes its settings when there are none; the refusal must not
    # rest on the file being absent.
    cfg = d / "orva.cfg"
    if not cfg.exists():
        cfg.write_text("# Orvagent configuration file\n")
    return a


def test_pages_with_exact_headers_and_includes(agent, netns):
    body = check_ok(get(netns, b""), "text/html")
    assert body.startswith(b"<html")
    assert b"<title>Orvagent - Main</title>" in body
    assert check_ok(get(netns, b"index.htm"), "text/html") == body
    # Without a login the same page is refused, with the challenge header.
    check_error(get(netns, b"index.htm", extra=b""), 401, "Authentication required", "index.htm",
                realm="index.htm")

    # unblock.htm pulls in the form's body from unbkform.htm: the included
    # text stands where the directive was, between the page's own lines.
    page = check_ok(get(netns, b"unblock.htm"), "text/html")
    source = (ASSETS / "unblock.htm").read_bytes()
    form = (ASSETS / "unbkform.htm").read_bytes()
    directive = b'<!--#include file="unbkform.htm" -->'
    assert source.count(directive) == 1 and b"<!--#" not in form
    at = source.index(directive)
    before = source[:at].rsplit(b"-->", 1)[-1]  # back to the directive before it
    after = source[at + len(directive):].split(b"<!--#", 1)[0]  # up to the next one
    assert before.strip() and after.strip()
    assert before + form + after in page
    assert b"<!--#" not in page


def test_not_found_and_bad_requests(agent, netns):
    check_error(get(netns, b"hlpnet.htm"), 404, "File not found", "hlpnet.htm")
    check_error(get(netns, b"a<b>.htm"), 404, "File not found", "a&lt;b&gt;.htm")
    cases = [
        (b"GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400, "Bad HTTP request"),
        (b"POST /unblock.cgi HTTP/1.1\r\n" + AUTH + b"Content-Length: -1\r\n\r\n", 400, "Bad HTTP request"),
        (b"POST /unblock.cgi HTTP/1.1\r\n" + AUTH + b"Content-Length: 99999999999\r\n\r\n", 400,
         "Bad HTTP request"),
        (b"DELETE /index.htm HTTP/1.1\r\n" + AUTH + b"\r\n", 501, "Server error"),
    ]
    for req, status, reason in cases:
        check_error(http_exchange(netns, PORT, req), status, reason)
    # A body bigger than the request buffer, to a form that takes none: refused
    # once the form is known.
    req = b"POST /unblock.cgi HTTP/1.1\r\n" + AUTH + b"Content-Length: 2000\r\n\r\n"
    check_error(http_exchange(netns, PORT, req), 400, "Bad HTTP request", "unblock.cgi")
    # The server still answers afterwards.
    check_ok(get(netns, b"index.htm"), "text/html")


def test_post_body_arriving_in_pieces(agent, netns):
    # The unblock form names no entry here: once the whole body is in, the
    # handler answers with the Form Error page, as for the same fields in a query.
    head = (b"POST /unblock.cgi HTTP/1.1\r\nHost: 127.0.0.1:8088\r\n" + AUTH +
            b"Content-Type: application/x-www-form-urlencoded\r\n")
    token = gui_token(check_ok(get(netns, TOKEN_PAGE.encode()), "text/html").decode()).encode()
    body = b"timing=timed&minutes=10&referral=unblock.htm&name=x%2By+z&guitok=" + token
    raw = http_exchange(netns, PORT, head + b"Content-Length: %d\r\n\r\n" % len(body), body[:7], body[7:30],
                        body[30:])
    page = check_ok(raw, "text/html")
    assert page.startswith(b"<html><head><title>Form Error</title>"), page
    assert b"Error in form: unblock.cgi: no data <br>" in page
    assert page.endswith(b"</h2></body></html>"), page
    assert check_ok(get(netns, b"unblock.cgi?" + body), "text/html") == page
    assert b"Error in form: bad timing <br>" in check_ok(get(netns, b"unblock.cgi?guitok=" + token), "text/html")
    # A query string is part of a POST's file name.
    check_error(http_exchange(netns, PORT, b"POST /unblock.cgi?x=1 HTTP/1.1\r\n" + AUTH +
                              b"Content-Length: 0\r\n\r\n"),
                404, "File not found", "unblock.cgi?x=1")


def test_pictures_from_custom_and_nothing_else(agent, netns):
    pic = (agent.dir / "custom" / "pic.gif").read_bytes()
    assert check_ok(get(netns, b"custom/pic.gif"), "image/gif") == pic
    refused = [b"orva.cfg", b"dumplog.txt", b"custom/../orva.cfg", b"custom/..%2forva.cfg",
               b"../orva.cfg", b"%2e%2e/orva.cfg", b"/etc/passwd", b"custom/notes.txt",
               b"custom/cfg.gif", b"ui.sock", b"TarvikMultiappMutex"]
    for name in refused:
        raw = get(netns, name)
        lines, body = split(raw)
        assert lines[0] == "HTTP/1.1 404 File not found", name
        assert b"configuration" not in body and b"crash report" not in body
    check_error(get(netns, b"orva.cfg"), 404, "File not found", "orva.cfg")
    assert agent.proc.poll() is None


def test_port_taken_second_agent_stops_and_the_first_serves(agent, start_agent, netns, tmp_path):
    # A start-up that cannot open its web port ends with one line and exit 1,
    # never an agent running without its GUI.
    second = start_agent(tarvik_dir=tmp_path / "second", port=PORT, env={"TARVIK_ADMIN_PASSWORD": PASSWORD})
    out, err = second.output()
    assert second.proc.returncode == 1, (out, err)
    assert f"web server port {PORT} cannot be opened: Address already in use" in err, err
    assert "Error -98 binding web server\n" in out
    # The first agent still serves.
    check_ok(get(netns, b"index.htm"), "text/html")

def test_head_and_bare_line_ends(agent, netns):
    whole = get(netns, b"index.htm")
    body = check_ok(whole, "text/html")
    head = http_exchange(netns, PORT, b"HEAD /index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n" + AUTH + b"\r\n")
    lines, rest = split(head)
    assert rest == b"" and lines[0] == "HTTP/1.1 200 OK" and f"Content-Length: {len(body)}" in lines
    # Line ends of a bare LF are line ends: the answer comes at once, not
    # after the client gives up.
    lf = http_exchange(netns, PORT, b"GET /index.htm HTTP/1.1\nHost: 127.0.0.1\n" + AUTH.replace(b"\r\n", b"\n") + b"\n")
    assert check_ok(lf, "text/html") == body


def test_pages_gzipped_for_clients_that_take_it(agent, netns):
    import gzip
    plain = check_ok(get(netns, b"urls.htm"), "text/html")
    raw = get(netns, b"urls.htm", AUTH + b"Accept-Encoding: gzip, deflate\r\n")
    lines, body = split(raw)
    assert "Content-Encoding: gzip" in lines and f"Content-Length: {len(body)}" in lines, lines
    assert gzip.decompress(body) == plain
    assert len(body) < len(plain)
