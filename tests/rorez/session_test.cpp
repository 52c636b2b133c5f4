#include "rorez/rorez.h"

#include "../runtime/capture.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "runtime/clock.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "testdir.h"
#include "websess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {
// The date text of a response: "Tues, 5 March 2024 1:3:7 GMT".
bool is_date(const std::string& text)
{
    char wd[16], mon[16], tail[8];
    unsigned d, y, h, m, sec;
    if (sscanf(text.c_str(), "%15[A-Za-z], %u %15[A-Za-z] %u %u:%u:%u %7s", wd, &d, mon, &y, &h, &m, &sec, tail) != 8)
        return false;
    const std::vector<std::string> days = {"Sun", "Mon", "Tues", "Wed", "Thurs", "Fri", "Sat"};
    const std::vector<std::string> months = {"Jan", "Feb", "March", "April", "May", "June",
                                             "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
    char again[64];
    snprintf(again, sizeof again, "%s, %u %s %u %u:%u:%u GMT", wd, d, mon, y, h, m, sec);
    return std::count(days.begin(), days.end(), wd) == 1 && std::count(months.begin(), months.end(), mon) == 1 &&
           d >= 1 && d <= 31 && y >= 1970 && h < 24 && m < 60 && sec < 60 && text == again;
}

std::vector<std::string> g_checked;
int g_form_calls;

int allow_admin(const EmFile* f, const char* user, const char* password)
{
    g_checked.push_back(f->name);
    return strcmp(user, "admin") == 0 && strcmp(password, "pw") == 0;
}

int show_fields(WebSession* s, OpenFile*)
{
    const char* a = wi_formstring(s, "a");
    const char* b = wi_formstring(s, "b");
    wi_printf(s, "a=%s b=%s", a ? a : "-", b ? b : "-");
    return 0;
}

const char* form_to_result(WebSession* s)
{
    g_form_calls++;
    return wi_redirect(s, "result.htm") == 0 ? nullptr : "no result page";
}

const char* form_refuses(WebSession*)
{
    g_form_calls++;
    return "No view option";
}

const char* form_writes(WebSession* s)
{
    g_form_calls++;
    wi_printf(s, "written by the handler");
    return nullptr;
}

struct FormPages : TestDir {
    FormPages()
    {
        page("form.htm", "<form>");
        page("result.htm", "result: <!--#include file=\"fields.ssi\" -->");
        include("fields.ssi", show_fields);
        form("go.cgi", form_to_result);
        form("refuse.cgi", form_refuses, EMF_FORM);
        form("write.cgi", form_writes);
        install();
        g_form_calls = 0;
    }
};
}  // namespace

TEST(RorezSession, DefaultPageWithExactHeaders)
{
    TestDir d;
    d.page("index.htm", "<html>home</html>");
    d.install();
    Response r = request("GET / HTTP/1.1\r\nHost: 127.0.0.1:88\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    ASSERT_TRUE(is_date(r.header("Date"))) << r.head;
    std::string expect = "HTTP/1.1 200 OK\r\nDate: " + r.header("Date") +
                         "\r\nServer: Rorez Embedded server v1.0\r\nConnection: close\r\n"
                         "Content-Type: text/html\r\nContent-Length: 17\r\n";
    EXPECT_EQ(r.head, expect);
    EXPECT_EQ(r.body, "<html>home</html>");
}

TEST(RorezSession, ErrorPagesAreExact)
{
    TestDir d;
    d.install();
    Response r = request("GET /<script>x.htm HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(is_date(r.header("Date"))) << r.head;
    EXPECT_EQ(r.raw, "HTTP/1.1 404 File not found\r\nDate: " + r.header("Date") +
                         "\r\nServer: Rorez Embedded server v1.0\r\nConnection: close\r\n"
                         "Content-Type: text/html\r\nContent-Length: 138\r\n\r\n"
                         "<html><head><title>Error 404</title></head>\r\n"
                         "<body><h2>Error 404: File not found<br></h2>\r\n"
                         "File: &lt;script&gt;x.htm<br>\r\n</body></html>\r\n");
    EXPECT_EQ(r.body.size(), 138u);

    r = request("POST/x.cgi HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 400 Bad HTTP request");
    EXPECT_EQ(r.body, "<html><head><title>Error 400</title></head>\r\n"
                      "<body><h2>Error 400: Bad HTTP request<br></h2>\r\n</body></html>\r\n");

    // A method the server has no answer for is any browser's to send: the
    // answer is the refusal, and nothing is written.
    OutputCapture out;
    for (const char* method : {"DELETE", "OPTIONS", "PATCH", "TRACE", "get"}) {
        r = request(std::string(method) + " /x HTTP/1.1\r\n\r\n");
        EXPECT_EQ(r.status, "HTTP/1.1 501 Server error") << method;
        EXPECT_NE(r.body.find("Error 501: Server error<br>"), std::string::npos) << method;
    }
    EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos) << OutputCapture::console();

    // A POST target keeps its query string, so it names no file.
    d.page("a.htm", "A");
    d.install();
    r = request("POST /a.htm?x=1 HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 404 File not found");
    EXPECT_NE(r.body.find("File: a.htm?x=1<br>"), std::string::npos);
}

TEST(RorezSession, CredentialsCheckedForTheRequestedFileOnly)
{
    TestDir d;
    d.page("index.htm", "top<!--#include file=\"part.htm\" -->");
    d.page("part.htm", "+part");
    d.install();
    g_checked.clear();
    em_set_access_check(allow_admin);

    Response r = request("GET /index.htm HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 401 Authentication required");
    EXPECT_EQ(r.header("WWW-Authenticate"), "Basic realm=\"index.htm\"");
    EXPECT_NE(r.body.find("File: index.htm<br>"), std::string::npos);

    // admin:wrong, then admin:pw
    r = request("GET /index.htm HTTP/1.1\r\nAuthorization: Basic YWRtaW46d3Jvbmc=\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 401 Authentication required");
    r = request("GET /index.htm HTTP/1.1\r\nAuthorization: Basic YWRtaW46cHc=\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "top+part");
    EXPECT_EQ(g_checked, (std::vector<std::string>{"index.htm", "index.htm", "index.htm"}));

    // Without a registered check every file opens.
    em_set_access_check(nullptr);
    EXPECT_EQ(request("GET /index.htm HTTP/1.1\r\n\r\n").status, "HTTP/1.1 200 OK");
}

TEST(RorezSession, PostBodyInSegmentsThenResultPage)
{
    FormPages d;
    PairSession p;
    p.send("POST /go.cgi HTTP/1.1\r\nHost: 10.0.0.5:88\r\nContent-Length: 15\r\n\r\na=1&b=x");
    p.step(3);
    EXPECT_EQ(p.s->state, WS_BODY);
    EXPECT_EQ(g_form_calls, 0);
    p.send("%2By+z");
    p.step(3);
    EXPECT_EQ(p.s->state, WS_BODY);
    p.send("&c");
    Response r = p.finish();
    EXPECT_EQ(g_form_calls, 1);
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    EXPECT_EQ(r.body, "result: a=1 b=x+y z");
}

TEST(RorezSession, FormErrorsAndHandlersThatWriteTheirOwnPage)
{
    FormPages d;
    Response r = request("GET /refuse.cgi?view=x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body,
              "<html><head><title>Form Error</title>  <link href=\"velmora-style-main.css\" rel=\"stylesheet\" "
              "type=\"text/css\"></head>  <body onLoad=\"javascript:{ if(parent.frames[0]&&parent.frames['navig'].Go) "
              "parent.frames['navig'].Go()}\" >  <center><br><br><br><h2>Error in form: No view option <br>"
              "</h2></body></html>");
    EXPECT_EQ(r.length, (long)r.body.size());

    r = request("GET /write.cgi HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.body, "written by the handler");
    EXPECT_EQ(g_form_calls, 2);
}

TEST(RorezSession, FormsRefuseRequestsFromOtherSites)
{
    FormPages d;
    struct {
        const char* headers;
        bool runs;
    } cases[] = {
        {"Host: 10.0.0.5:88\r\n", true},
        {"Host: 10.0.0.5:88\r\nOrigin: http://10.0.0.5:88\r\n", true},
        {"Host: 10.0.0.5:88\r\nReferer: http://10.0.0.5:88/form.htm\r\n", true},
        {"Host: 10.0.0.5:88\r\nOrigin: http://evil.example\r\n", false},
        {"Host: 10.0.0.5:88\r\nOrigin: null\r\n", false},
        {"Host: 10.0.0.5:88\r\nReferer: http://evil.example/10.0.0.5:88\r\n", false},
        {"Host: 10.0.0.5:88\r\nReferer: http://10.0.0.5:88@evil.example/\r\n", false},
        {"Host: 10.0.0.5:88\r\nReferer: http://10.0.0.5:8888/\r\n", false},
        {"Referer: http://10.0.0.5:88/form.htm\r\n", false},  // no Host to compare with
        // Origin decides when both are there.
        {"Host: 10.0.0.5:88\r\nOrigin: http://evil.example\r\nReferer: http://10.0.0.5:88/form.htm\r\n", false},
    };
    for (auto& c : cases) {
        g_form_calls = 0;
        Response r = request(std::string("POST /go.cgi HTTP/1.1\r\n") + c.headers + "Content-Length: 3\r\n\r\na=1");
        EXPECT_EQ(g_form_calls, c.runs ? 1 : 0) << c.headers;
        if (c.runs)
            EXPECT_EQ(r.body, "result: a=1 b=-") << c.headers;
        else
            EXPECT_NE(r.body.find("Error in form: request from another site refused <br>"), std::string::npos)
                << c.headers;
    }
}

TEST(RorezSession, PeerThatLeavesEarlyIsReleasedAtOnce)
{
    TestDir d;
    d.install();
    PairSession p;
    p.send("GET /index.htm HTTP/1.1\r\n");
    p.step(2);
    EXPECT_FALSE(p.released);
    shutdown(p.peer, SHUT_WR);
    p.step(1);
    EXPECT_TRUE(p.released);
}

TEST(RorezSession, StuckSessionsAreReleased)
{
    OutputCapture out;
    TestDir d;
    d.page("big.htm", std::string(1 << 20, 'x'));
    d.install();
    uint32_t saved = ticks.load();
    PairSession p;
    // A complete request whose answer the client never takes: the socket's
    // buffers fill and nothing moves.
    int small = 4096;
    setsockopt(p.s->sock, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(p.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    p.send("GET /big.htm HTTP/1.1\r\n\r\n");
    p.step(8);
    ASSERT_FALSE(p.released);
    ticks.store(saved + WI_STUCK_TICKS);
    p.step(1);
    EXPECT_FALSE(p.released);
    ticks.store(saved + WI_STUCK_TICKS + 1);
    p.step(1);
    EXPECT_TRUE(p.released);
    ticks.store(saved);
    EXPECT_NE(OutputCapture::console().find("web server: 1 stuck sessions ended\n"), std::string::npos);
    EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos);
}

TEST(RorezSession, RequestsHaveTheirTimeHoweverSlowlyTheyArrive)
{
    OutputCapture out;
    TestDir d;
    d.install();
    uint32_t saved = ticks.load();
    PairSession p;
    // One byte now and then keeps the session moving, but not past the deadline.
    const std::string head = "GET /index.htm HTTP/1.1\r\nHost: x\r\n";
    for (uint32_t t = 0; t <= WI_REQUEST_TICKS; t += 10) {
        ticks.store(saved + t);
        p.send(head.substr(t / 10 % head.size(), 1));
        p.step(1);
        ASSERT_FALSE(p.released) << t;
    }
    ticks.store(saved + WI_REQUEST_TICKS + 1);
    p.send("X");
    p.step(1);
    EXPECT_TRUE(p.released);
    ticks.store(saved);
    EXPECT_NE(OutputCapture::console().find("web server: 1 requests not complete in time\n"), std::string::npos);
}

TEST(RorezSession, HeadGetsTheHeaderOfGet)
{
    TestDir d;
    d.page("index.htm", "<html>home</html>");
    d.page("pic.gif", "GIF89a-bytes", EMF_PLAIN);
    d.install();
    for (const char* name : {"index.htm", "pic.gif"}) {
        Response get = request(std::string("GET /") + name + " HTTP/1.1\r\n\r\n");
        Response head = request(std::string("HEAD /") + name + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(head.status, "HTTP/1.1 200 OK") << name;
        EXPECT_EQ(head.header("Content-Length"), get.header("Content-Length")) << name;
        EXPECT_EQ(head.header("Content-Type"), get.header("Content-Type")) << name;
        EXPECT_EQ(head.body, "") << name;
        EXPECT_FALSE(get.body.empty()) << name;
    }
    Response missing = request("HEAD /nope.htm HTTP/1.1\r\n\r\n");
    EXPECT_EQ(missing.status, "HTTP/1.1 404 File not found");
    EXPECT_EQ(missing.body, "");
    EXPECT_EQ(missing.header("Content-Length"), "127");  // the 404 page's length, its body left out
}

TEST(RorezSession, PagesGoOutGzippedToClientsThatTakeIt)
{
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "<tr><td>row " + std::to_string(i) + "</td></tr>\n";
    TestDir d;
    d.page("big.htm", text);
    d.page("small.htm", "<p>small</p>");
    d.install();
    Response z = request("GET /big.htm HTTP/1.1\r\nAccept-Encoding: deflate, gzip;q=0.5\r\n\r\n");
    EXPECT_EQ(z.header("Content-Encoding"), "gzip");
    EXPECT_EQ(z.header("Content-Length"), std::to_string(z.body.size()));
    EXPECT_LT(z.body.size(), text.size() / 4);
    // Inflated, the body is the page.
    std::string out(text.size() + 16, '\0');
    z_stream st{};
    ASSERT_EQ(inflateInit2(&st, 15 + 16), Z_OK);
    st.next_in = (Bytef*)z.body.data();
    st.avail_in = (uInt)z.body.size();
    st.next_out = (Bytef*)out.data();
    st.avail_out = (uInt)out.size();
    EXPECT_EQ(inflate(&st, Z_FINISH), Z_STREAM_END);
    out.resize(st.total_out);
    inflateEnd(&st);
    EXPECT_EQ(out, text);
    for (const char* head : {"GET /big.htm HTTP/1.1\r\n\r\n", "GET /big.htm HTTP/1.1\r\nAccept-Encoding: gzip;q=0\r\n\r\n",
                             "GET /small.htm HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n"}) {
        Response r = request(head);
        EXPECT_EQ(r.header("Content-Encoding"), "<none>") << head;
        EXPECT_TRUE(r.body == text || r.body == "<p>small</p>") << head;
    }
}

TEST(RorezSession, NamesAreFoundInTheDirectoryNowInstalled)
{
    {
        TestDir d;
        d.page("a.htm", "first");
        d.page("a.htm", "second");  // the first entry of a name counts
        for (int i = 0; i < 300; i++)
            d.page(("p" + std::to_string(i) + ".htm").c_str(), "page " + std::to_string(i));
        d.install();
        EXPECT_EQ(request("GET /a.htm HTTP/1.1\r\n\r\n").body, "first");
        EXPECT_EQ(request("GET /p299.htm HTTP/1.1\r\n\r\n").body, "page 299");
        EXPECT_EQ(request("GET /p300.htm HTTP/1.1\r\n\r\n").status, "HTTP/1.1 404 File not found");
    }
    TestDir d;
    d.page("b.htm", "other");
    d.install();
    EXPECT_EQ(request("GET /b.htm HTTP/1.1\r\n\r\n").body, "other");
    EXPECT_EQ(request("GET /a.htm HTTP/1.1\r\n\r\n").status, "HTTP/1.1 404 File not found");
}

TEST(RorezSession, PutIsAnsweredAtOnce)
{
    TestDir d;
    d.install();
    Response r = request("PUT /x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 501 Server error");
}

TEST(RorezSession, PeerGoneBeforeTheAnswerIsReleasedWithoutATrap)
{
    OutputCapture out;
    TestDir d;
    d.install();
    PairSession p;
    p.send("GET /index.htm HTTP/1.1\r\n\r\n");
    close(p.peer);
    p.peer = -1;
    p.step(8);
    EXPECT_TRUE(p.released);
    EXPECT_NE(OutputCapture::console().find("web server: 1 send errors\n"), std::string::npos) << OutputCapture::console();
    EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos);
}

TEST(RorezSession, LongFieldsGoOutWholeWithoutATrap)
{
    OutputCapture out;
    FormPages d;
    std::string a(600, 'x');
    Response r = request("GET /result.htm?a=" + a + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "result: a=" + a + " b=-");
    EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos);
}

TEST(RorezSession, PicturesFromCustomAndNothingElseOfTheDisk)
{
    TempDir inst("rorez_disk", TempDir::Enter);
    std::filesystem::create_directories(inst.path() / "custom" / "sub");
    std::string gif = "GIF89a";
    for (int i = 0; i < 10000; i++)
        gif += (char)(i * 7);
    spit(inst.file("custom/pic.gif"), gif);
    spit(inst.file("custom/Pic.JPG"), "jpeg");
    spit(inst.file("custom/notes.txt"), "text");
    spit(inst.file("custom/sub/deep.gif"), "deep");
    spit(inst.file("orva.cfg"), "# secret");
    spit(inst.file("dumplog.txt"), "report");
    std::filesystem::create_symlink("../orva.cfg", inst.path() / "custom" / "link.gif");
    TestDir d;
    d.install();

    Response r = request("GET /custom/pic.gif HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.header("Content-Type"), "image/gif");
    EXPECT_EQ(r.length, (long)gif.size());
    EXPECT_TRUE(r.body == gif);
    r = request("GET /custom/Pic.JPG HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(r.body, "jpeg");

    for (const char* name : {"orva.cfg", "dumplog.txt", "custom/../orva.cfg", "custom/..%2forva.cfg", "/orva.cfg",
                             "custom/notes.txt", "custom/sub/deep.gif", "custom/link.gif", "custom/", "custom",
                             "./custom/pic.gif", "custom\\pic.gif", "c:custom/pic.gif"}) {
        r = request(std::string("GET /") + name + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(r.status, "HTTP/1.1 404 File not found") << name;
        EXPECT_EQ(r.body.find("secret"), std::string::npos) << name;
    }
}

TEST(RorezSession, EmbeddedPicturesGoOutAsTheyAre)
{
    TestDir d;
    std::string bytes("GIF\0<!--#include file=\"x\" -->", 30);
    d.page("logo.gif", bytes, EMF_PLAIN);
    d.install();
    Response r = request("GET /logo.gif HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.header("Content-Type"), "image/gif");
    EXPECT_EQ(r.length, 30);
    EXPECT_TRUE(r.body == bytes);
}

TEST(RorezSession, CompiledAssetsServeWithoutADirectory)
{
    em_set_directory(nullptr);
    const EmAsset* a = em_find_asset("index.htm");
    ASSERT_NE(a, nullptr);
    Response r = request("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, std::string((const char*)a->data, a->length));
}

TEST(RorezSession, EmbeddedFileOperations)
{
    TestDir d;
    d.page("index.htm", "0123456789");
    d.include("x.ssi", show_fields);
    d.install();
    EXPECT_EQ(em_fopen("index.htm", "wb"), nullptr);
    EXPECT_EQ(em_fopen("Index.htm", "rb"), nullptr);  // names match exactly
    void* h = em_fopen("index.htm", "rb");
    ASSERT_NE(h, nullptr);
    char buf[16];
    EXPECT_EQ(em_fread(buf, 1, 4, h), 4);
    EXPECT_EQ(em_ftell(h), 4);
    EXPECT_EQ(em_fseek(h, 0, 2), 0);
    EXPECT_EQ(em_ftell(h), 10);
    EXPECT_EQ(em_fread(buf, 1, 4, h), 0);
    EXPECT_EQ(em_fseek(h, 1, 2), WI_EVALUE);
    EXPECT_EQ(em_fseek(h, -11, 1), WI_EVALUE);
    EXPECT_EQ(em_ftell(h), 10);  // unchanged by a refused seek
    EXPECT_EQ(em_fseek(h, -3, 1), 0);
    EXPECT_EQ(em_fread(buf, 2, 8, h), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(em_fclose(h), 0);
    EXPECT_EQ(em_fclose(h), WI_EINTERNAL);
    EXPECT_EQ(em_ftell(h), -1);
    EXPECT_EQ(em_fseek(h, 0, 0), WI_EINTERNAL);
}
