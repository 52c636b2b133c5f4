#include "rorez/request.h"

#include "rorez/rorez.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
std::string span(const std::string& req, const HeadSpan& s) { return s.present ? req.substr(s.off, s.len) : "<none>"; }

struct HeadCase {
    const char* what;
    std::string req;
    int result;          // HEAD_MORE, HEAD_DONE or -status
    const char* target;  // when done
    long length;
};

const HeadCase CASES[] = {
    {"plain GET", "GET /netmap.htm HTTP/1.1\r\nHost: 10.0.0.1:88\r\n\r\n", HEAD_DONE, "netmap.htm", 0},
    {"bare slash", "GET / HTTP/1.1\r\n\r\n", HEAD_DONE, "", 0},
    {"query cut from GET", "GET /connlist.htm?prot=tcp HTTP/1.1\r\n\r\n", HEAD_DONE, "connlist.htm", 0},
    {"POST keeps its query", "POST /x.cgi?a=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\n", HEAD_DONE, "x.cgi?a=1", 3},
    {"several blanks after method", "GET    /a.htm HTTP/1.1\r\n\r\n", HEAD_DONE, "a.htm", 0},
    {"target without slash kept", "GET http://h/a HTTP/1.1\r\n\r\n", HEAD_DONE, "http://h/a", 0},
    {"no blank line yet", "GET / HTTP/1.1\r\nHost: x\r\n", HEAD_MORE, nullptr, 0},
    {"empty", "", HEAD_MORE, nullptr, 0},
    {"unknown method", "BREW /pot HTTP/1.1\r\n\r\n", -501, nullptr, 0},
    {"lower-case method", "get / HTTP/1.1\r\n\r\n", -501, nullptr, 0},
    {"PUT is recognised", "PUT /x HTTP/1.1\r\n\r\n", HEAD_DONE, nullptr, 0},
    {"no blank after POST", "POST/x.cgi HTTP/1.1\r\n\r\n", -400, nullptr, 0},
    {"control character as target", "GET \x01x HTTP/1.1\r\n\r\n", -400, nullptr, 0},
    {"request line ends after method", "POST \r\n\r\n", -400, nullptr, 0},
    {"header without colon", "GET / HTTP/1.1\r\nHost 10.0.0.1\r\n\r\n", -400, nullptr, 0},
    {"blank before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", -400, nullptr, 0},
    {"header line folded", "GET / HTTP/1.1\r\nHost: x\r\n  y\r\n\r\n", -400, nullptr, 0},
    {"empty header name", "GET / HTTP/1.1\r\n: x\r\n\r\n", -400, nullptr, 0},
    {"control character in a value", "GET / HTTP/1.1\r\nX-A: a\x01\r\n\r\n", -400, nullptr, 0},
    {"negative Content-Length", "POST /a.cgi HTTP/1.1\r\nContent-Length: -5\r\n\r\n", -400, nullptr, 0},
    {"Content-Length with sign", "POST /a.cgi HTTP/1.1\r\nContent-Length: +5\r\n\r\n", -400, nullptr, 0},
    {"Content-Length not a number", "POST /a.cgi HTTP/1.1\r\nContent-Length: 12ab\r\n\r\n", -400, nullptr, 0},
    {"Content-Length overflowing", "POST /a.cgi HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", -400,
     nullptr, 0},
    {"body larger than the buffer: the session decides", "POST /a.cgi HTTP/1.1\r\nContent-Length: 1600\r\n\r\n",
     HEAD_DONE, "a.cgi", 1600},
    {"two Content-Lengths", "POST /a.cgi HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n", -400, nullptr,
     0},
    {"empty Content-Length", "POST /a.cgi HTTP/1.1\r\nContent-Length: \r\n\r\n", -400, nullptr, 0},
    {"two Host headers", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", -400, nullptr, 0},
    {"large but fitting body", "POST /a.cgi HTTP/1.1\r\nContent-Length: 1400\r\n\r\n", HEAD_DONE, "a.cgi", 1400},
    {"GET ignores a large length", "GET /a HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", HEAD_DONE, "a", 5000},
    {"bare LF line ends", "GET /a.htm HTTP/1.1\nHost: x\n\n", HEAD_DONE, "a.htm", 0},
    {"mixed line ends", "POST /a.cgi HTTP/1.1\r\nContent-Length: 2\n\r\n", HEAD_DONE, "a.cgi", 2},
    {"bare LF, head not ended", "GET /a HTTP/1.1\nHost: x\n", HEAD_MORE, nullptr, 0},
    {"lone CR inside a line", "GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n", -400, nullptr, 0},
    {"empty line first", "\r\nGET / HTTP/1.1\r\n\r\n", -400, nullptr, 0},
    {"HEAD as GET", "HEAD /a.htm?x=1 HTTP/1.1\r\n\r\n", HEAD_DONE, "a.htm", 0},
    {"HEAD without blank", "HEAD/a HTTP/1.1\r\n\r\n", -400, nullptr, 0},
};
}  // namespace

TEST(RorezRequest, TableOfHeads)
{
    for (const HeadCase& c : CASES) {
        HttpHead h;
        int rc = http_parse_head(c.req.data(), (int)c.req.size(), &h);
        EXPECT_EQ(rc, c.result) << c.what;
        if (rc == HEAD_DONE && c.target) {
            EXPECT_EQ(span(c.req, h.target), c.target) << c.what;
            EXPECT_EQ(h.content_length, c.length) << c.what;
            EXPECT_EQ(h.head_len, (int)c.req.size()) << c.what;
        }
    }
}

TEST(RorezRequest, HeadersByNameAnyCaseAndOnlyAtLineStart)
{
    std::string req =
        "GET /a.htm?x=1&y=2 HTTP/1.1\r\nhost: 10.1.1.1:88\r\nX-Referer: http://evil/\r\n"
        "REFERER:   http://10.1.1.1:88/b.htm  \r\nAuthorization: Basic dXNlcjpwdw==  \r\n"
        "Origin: http://10.1.1.1:88\r\ncontent-TYPE: multipart/form-data; boundary=\"a b\"\r\nExpect:  100-CONTINUE \r\n\r\nbody";
    HttpHead h;
    ASSERT_EQ(http_parse_head(req.data(), (int)req.size(), &h), HEAD_DONE);
    EXPECT_EQ(span(req, h.target), "a.htm");
    EXPECT_EQ(span(req, h.query), "x=1&y=2");
    EXPECT_EQ(span(req, h.host), "10.1.1.1:88");
    EXPECT_EQ(span(req, h.referer), "http://10.1.1.1:88/b.htm");  // not X-Referer
    EXPECT_EQ(span(req, h.authorization), "Basic dXNlcjpwdw==");
    EXPECT_EQ(span(req, h.origin), "http://10.1.1.1:88");
    EXPECT_EQ(span(req, h.content_type), "multipart/form-data; boundary=\"a b\"");  // the whole value
    EXPECT_TRUE(h.expect_continue);
    EXPECT_EQ(req.substr(h.head_len), "body");
    EXPECT_EQ(h.method, WI_GET);
    EXPECT_FALSE(h.root);

    std::string bare = "GET /x HTTP/1.1\r\nX-Host: evil\r\n\r\n";
    ASSERT_EQ(http_parse_head(bare.data(), (int)bare.size(), &h), HEAD_DONE);
    EXPECT_FALSE(h.host.present);
    EXPECT_FALSE(h.authorization.present);
    EXPECT_FALSE(h.expect_continue);
}

TEST(RorezRequest, EveryChunkBoundaryWaitsThenGivesTheSameHead)
{
    std::string req = "POST /config.cgi HTTP/1.1\r\nHost: h:88\r\nContent-Length: 7\r\nReferer: http://h:88/c\r\n\r\n";
    HttpHead whole;
    ASSERT_EQ(http_parse_head(req.data(), (int)req.size(), &whole), HEAD_DONE);
    for (size_t n = 0; n < req.size(); n++) {
        HttpHead h;
        EXPECT_EQ(http_parse_head(req.data(), (int)n, &h), HEAD_MORE) << n;
    }
    HttpHead h;
    ASSERT_EQ(http_parse_head(req.data(), (int)req.size(), &h), HEAD_DONE);
    EXPECT_EQ(h.content_length, whole.content_length);
    EXPECT_EQ(span(req, h.referer), span(req, whole.referer));
    EXPECT_EQ(span(req, h.target), "config.cgi");
}

TEST(RorezRequest, HeadFillingTheBufferIsRefused)
{
    std::string req = "GET /a HTTP/1.1\r\nX-Pad: " + std::string(WI_REQ_SIZE, 'p');
    HttpHead h;
    EXPECT_EQ(http_parse_head(req.data(), WI_REQ_SIZE - 1, &h), HEAD_MORE);
    EXPECT_EQ(http_parse_head(req.data(), WI_REQ_SIZE, &h), -400);
}

TEST(RorezRequest, MutatedHeadsStayInsideTheirBytes)
{
    // Each head is copied into a buffer of exactly its length, so a read past
    // it is caught by the address sanitizer; every span lies inside the head.
    const std::string seeds[] = {
        "GET /netmap.htm?a=1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic YTpi\r\nReferer: http://x/\r\n\r\n",
        "POST /a.cgi HTTP/1.1\nContent-Length: 3\nOrigin: http://x\nAccept-Encoding: gzip;q=1\n\nabc",
        "HEAD / HTTP/1.1\r\n\n",
    };
    const char bytes[] = {'\r', '\n', ' ', ':', '?', ';', '0', 'a', '\0', '\t', ','};
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int done = 0;
    for (int i = 0; i < 20000; i++) {
        std::string m = seeds[rnd(3)];
        for (uint32_t k = 0, edits = 1 + rnd(4); k < edits && !m.empty(); k++) {
            size_t at = rnd((uint32_t)m.size());
            switch (rnd(3)) {
            case 0: m[at] = bytes[rnd(sizeof bytes)]; break;
            case 1: m.erase(at, 1 + rnd(3)); break;
            default: m.insert(at, 1, bytes[rnd(sizeof bytes)]); break;
            }
        }
        std::vector<char> buf(m.begin(), m.end());
        HttpHead h;
        int rc = http_parse_head(buf.data(), (int)buf.size(), &h);
        ASSERT_TRUE(rc == HEAD_MORE || rc == HEAD_DONE || rc == -400 || rc == -501) << rc;
        if (rc != HEAD_DONE)
            continue;
        ASSERT_LE(h.head_len, (int)buf.size());
        for (const HeadSpan* sp : {&h.target, &h.query, &h.authorization, &h.referer, &h.host, &h.origin}) {
            if (sp->present) {
                ASSERT_TRUE(sp->off >= 0 && sp->len >= 0 && sp->off + sp->len <= h.head_len) << m;
            }
        }
        done++;
    }
    EXPECT_GT(done, 1000);  // the mutations leave many heads whole
}

TEST(RorezRequest, AcceptEncodingGzip)
{
    const struct {
        const char* value;
        bool gzip;
    } cases[] = {
        {"gzip", true},           {"gzip, deflate, br", true}, {"deflate, GZIP", true},  {" gzip ;q=0.5", true},
        {"gzip;q=1.0", true},     {"gzip;q=0.05", true},       {"gzip;q=0", false},     {"gzip; q=0.000", false},
        {"deflate, br", false},   {"x-gzip", false},          {"gzipx", false},         {"", false},
        {"*", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(accepts_gzip(c.value, (int)strlen(c.value)), c.gzip) << c.value;
    HttpHead h;
    std::string req = "GET / HTTP/1.1\r\nAccept-Encoding: br\r\naccept-encoding: gzip\r\n\r\n";
    ASSERT_EQ(http_parse_head(req.data(), (int)req.size(), &h), HEAD_DONE);
    EXPECT_TRUE(h.gzip);
}

TEST(RorezRequest, Base64)
{
    unsigned char out[64];
    struct {
        const char* in;
        int n;
        const char* text;
    } cases[] = {
        {"dXNlcjpwdw==", 7, "user:pw"}, {"YWJj", 3, "abc"}, {"YWI=", 2, "ab"}, {"", 0, ""},
        {"YWJ", -1, nullptr},           {"Y=Jj", -1, nullptr}, {"YW!j", -1, nullptr}, {"YQ==YWJj", -1, nullptr},
    };
    for (auto& c : cases) {
        int n = base64_decode(c.in, strlen(c.in), out, sizeof out);
        EXPECT_EQ(n, c.n) << c.in;
        if (n > 0) {
            EXPECT_EQ(std::string((char*)out, n), c.text);
        }
    }
    EXPECT_EQ(base64_decode("YWJjZGVm", 8, out, 5), -1);  // does not fit
}

TEST(RorezRequest, BasicCredentials)
{
    struct {
        const char* header;
        const char* user;
        const char* password;
    } cases[] = {
        {"Basic YWRtaW46c2VjcmV0", "admin", "secret"},
        {"basic   YWRtaW46c2VjcmV0", "admin", "secret"},
        {"Basic YWRtaW46", "admin", ""},              // empty password
        {"Basic OnB3", "", "pw"},                     // empty user
        {"Basic YTpiOmM=", "a", "b:c"},               // split at the first colon
        {"Basic YWRtaW4=", "", ""},                   // no colon
        {"Digest YWRtaW46c2VjcmV0", "", ""},          // another scheme
        {"Basicx YWRtaW46c2VjcmV0", "", ""},
        {"Basic !!!!", "", ""},                       // not Base64
        {"Basic YQBiOmM=", "", ""},                   // a zero byte inside
        {"Basic", "", ""},
    };
    for (auto& c : cases) {
        char user[WI_CRED_MAX + 1], pw[WI_CRED_MAX + 1];
        wi_basicauth(c.header, user, pw);
        EXPECT_STREQ(user, c.user) << c.header;
        EXPECT_STREQ(pw, c.password) << c.header;
    }
    char user[WI_CRED_MAX + 1] = "x", pw[WI_CRED_MAX + 1] = "y";
    wi_basicauth(nullptr, user, pw);
    EXPECT_STREQ(user, "");
    EXPECT_STREQ(pw, "");

    // 32-character names and passwords fit whole; longer ones are cut to 32;
    // credentials over 120 Base64 characters count as none.
    std::string n32(32, 'n'), p32(32, 'p');
    std::string both = n32 + ":" + p32;
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto encode = [](const std::string& in) {
        std::string out;
        for (size_t i = 0; i < in.size(); i += 3) {
            uint32_t v = (uint8_t)in[i] << 16;
            if (i + 1 < in.size()) v |= (uint8_t)in[i + 1] << 8;
            if (i + 2 < in.size()) v |= (uint8_t)in[i + 2];
            out += b64[(v >> 18) & 63];
            out += b64[(v >> 12) & 63];
            out += i + 1 < in.size() ? b64[(v >> 6) & 63] : '=';
            out += i + 2 < in.size() ? b64[v & 63] : '=';
        }
        return out;
    };
    wi_basicauth(("Basic " + encode(both)).c_str(), user, pw);
    EXPECT_EQ(std::string(user), n32);
    EXPECT_EQ(std::string(pw), p32);
    // Longer names or passwords are refused whole, not cut to their first 32.
    for (const std::string& cred : {std::string(33, 'a') + ":pw", "name:" + std::string(33, 'p'),
                                    n32 + ":" + p32 + "x"}) {
        wi_basicauth(("Basic " + encode(cred)).c_str(), user, pw);
        EXPECT_STREQ(user, "") << cred;
        EXPECT_STREQ(pw, "") << cred;
    }
    std::string longer = "Basic " + std::string(124, 'Q');
    wi_basicauth(longer.c_str(), user, pw);
    EXPECT_STREQ(user, "");
}
