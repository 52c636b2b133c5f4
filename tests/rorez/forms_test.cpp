#include "rorez/forms.h"

#include "../runtime/capture.h"
#include "rorez/webcount.h"
#include "rorez/wimem.h"
#include "runtime/addrtext.h"
#include "websess.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// A session with no socket, for the helpers that only look at its arguments
// and its queued text.
struct Bare {
    WebSession* s = wi_newsess();
    ~Bare() { wi_delsess(s); }
    std::string text() const
    {
        std::string t;
        for (OutBlock* b = s->out_head; b; b = b->next)
            t.append(b->text, b->used);
        return t;
    }
    int blocks() const
    {
        int n = 0;
        for (OutBlock* b = s->out_head; b; b = b->next)
            n++;
        return n;
    }
};
}  // namespace

TEST(RorezForms, ArgumentDecoding)
{
    Bare b;
    ASSERT_EQ(wi_parseargs(b.s, "a=1&b=x%2By+z&noeq&c=p=q&d=%zz&e=%00&f=%4a%4B&=anon&g= HTTP/1.1"), 0);
    ArgSet* set = b.s->args;
    ASSERT_NE(set, nullptr);
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < set->count; i++)
        got.emplace_back(set->pairs[i].name, set->pairs[i].value);
    std::vector<std::pair<std::string, std::string>> want = {
        {"a", "1"}, {"b", "x+y z"}, {"c", "p=q"}, {"d", "%zz"}, {"e", "%00"}, {"f", "JK"}, {"", "anon"}, {"g", ""}};
    EXPECT_EQ(got, want);
    EXPECT_STREQ(wi_formstring(b.s, "b"), "x+y z");
    EXPECT_EQ(wi_formstring(b.s, "g"), nullptr);  // empty counts as missing
    EXPECT_EQ(wi_formstring(b.s, "zz"), nullptr);
}

TEST(RorezForms, LookupsSearchNewestSetFirstByNamePrefix)
{
    Bare b;
    wi_parseargs(b.s, "host=10.0.0.1&view=A");
    wi_parseargs(b.s, "HostOnly=on&parm=routerIP");
    EXPECT_STREQ(wi_formstring(b.s, "host"), "on");  // the newest set's hostonly comes first
    EXPECT_STREQ(wi_formstring(b.s, "VIEW"), "A");
    EXPECT_STREQ(wi_formstring(b.s, "parm"), "routerIP");
    wi_popargs(b.s, b.s->args);
    EXPECT_STREQ(wi_formstring(b.s, "host"), "10.0.0.1");
    EXPECT_EQ(wi_formstring(b.s, "parm"), nullptr);
}

TEST(RorezForms, Addresses)
{
    struct {
        const char* text;
        const char* error;
        const char* dotted;
    } cases[] = {
        {"10.1", nullptr, "10.0.0.1"},
        {"10.1.2", nullptr, "10.1.0.2"},
        {"192.168.1.254", nullptr, "192.168.1.254"},
        {"0.0.0.0", nullptr, "0.0.0.0"},
        {"1.2.3.4x", "All chars must be digits or dots", nullptr},  // no letters after a part
        {"1.2.3.4.5", "Must be 1 to 3 dots", nullptr},
        {"10", "Must be 1 to 3 dots", nullptr},
        {"300.1.1.1", "All values must be 0-255", nullptr},
        {"1.1.1.99999999999999999999", "All values must be 0-255", nullptr},
        {"a.b.c.d", "All chars must be digits or dots", nullptr},
        {"1..2", "All chars must be digits or dots", nullptr},
        {"-1.2.3.4", "All chars must be digits or dots", nullptr},
    };
    for (auto& c : cases) {
        uint32_t a = 0xFFFFFFFF;
        const char* err = ipparse(c.text, &a);
        if (c.error) {
            EXPECT_STREQ(err, c.error) << c.text;
        } else {
            EXPECT_EQ(err, nullptr) << c.text;
            const unsigned char* p = (const unsigned char*)&a;
            char dotted[20];
            snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
            EXPECT_STREQ(dotted, c.dotted) << c.text;
        }
    }
    Bare b;
    wi_parseargs(b.s, "ip=10.1&bad=a.b.c.d");
    uint32_t a;
    EXPECT_EQ(wi_formip(b.s, "ip", &a), nullptr);
    EXPECT_STREQ(wi_formip(b.s, "bad", &a), "All chars must be digits or dots");
    EXPECT_STREQ(wi_formip(b.s, "none", &a), "unknown form control name");
}

TEST(RorezForms, NumbersAndCheckboxes)
{
    Bare b;
    wi_parseargs(b.s, "n=42abc&z=0&neg=-7&bad=abc&big=99999999999999999999999&c1=on&c2=ON&c3=checked&c4=off&c5=");
    long v = -1;
    EXPECT_EQ(wi_formint(b.s, "n", &v), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(wi_formint(b.s, "z", &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(wi_formint(b.s, "neg", &v), 0);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(wi_formint(b.s, "bad", &v), WI_EVALUE);
    EXPECT_EQ(wi_formint(b.s, "big", &v), WI_EVALUE);
    EXPECT_EQ(wi_formint(b.s, "missing", &v), WI_EVALUE);
    EXPECT_EQ(wi_formbool(b.s, "c1"), 1);
    EXPECT_EQ(wi_formbool(b.s, "c2"), 1);
    EXPECT_EQ(wi_formbool(b.s, "c3"), 1);
    EXPECT_EQ(wi_formbool(b.s, "c4"), 0);
    EXPECT_EQ(wi_formbool(b.s, "c5"), 0);
    EXPECT_EQ(wi_formbool(b.s, "c9"), 0);
}

TEST(RorezForms, ContentTypes)
{
    struct {
        const char* name;
        const char* type;
        bool binary;
        int listed;
    } cases[] = {
        {"song.MP3", "audio/mp3", true, 1},      {"a.Gif", "image/gif", true, 1},
        {"x.jpegx", "image/jpeg", true, 1},      {"x.jpg", "image/jpeg", true, 1},
        {"x.png", "image/png", true, 1},         {"v.wmv", "video/x-ms-wmv", true, 1},
        {"s.css", "text/css", false, 1},         {"m.js", "text/javascript", false, 1},
        {"favicon.ico", "image/x-icon", true, 1}, {"index.htm", "text/html", false, 0},
        {"m.json", "text/html", false, 0},
        {"noext", "text/html", false, 0},        {"a.gif.htm", "text/html", false, 0},
        {"x.gifx", "text/html", false, 0},       {"x.jp", "text/html", false, 0},
    };
    Bare b;
    for (auto& c : cases) {
        b.s->target = c.name;
        b.s->flags = WSF_BINARY;
        EXPECT_EQ(wi_setcontent(b.s), c.listed) << c.name;
        EXPECT_STREQ(b.s->content_type, c.type) << c.name;
        EXPECT_EQ((b.s->flags & WSF_BINARY) != 0, c.binary) << c.name;
    }
    b.s->target = nullptr;
}

TEST(RorezForms, Escaping)
{
    char out[64];
    EXPECT_EQ(wi_html_escape(out, sizeof out, "<a href=\"x\">Tom & 'Jerry'</a>"), 63u);
    EXPECT_STREQ(out, "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
    // Cut only between whole characters.
    EXPECT_EQ(wi_html_escape(out, 5, "ab<cd"), 2u);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(wi_html_escape(out, 1, "x"), 0u);
    EXPECT_STREQ(out, "");

    wi_js_escape(out, sizeof out, "a'b\"c\\d\n</script>\x01");
    EXPECT_STREQ(out, "a\\'b\\\"c\\\\d\\n\\x3c/script\\x3e\\x01");
    wi_js_escape(out, sizeof out, "x\xE2\x80\xA8y");
    EXPECT_STREQ(out, "x\\u2028y");
    wi_url_escape(out, sizeof out, "a.b-c_d~e f&g=h'\"<%/?");
    EXPECT_STREQ(out, "a.b-c_d~e%20f%26g%3Dh%27%22%3C%25%2F%3F");

    Bare b;
    wi_puthtml(b.s, "<b>");
    wi_putjs(b.s, "'");
    std::string big(2000, '&');
    wi_puthtml(b.s, big.c_str());
    std::string want = "&lt;b&gt;\\'";
    for (int i = 0; i < 2000; i++)
        want += "&amp;";
    EXPECT_EQ(b.text(), want);
}

TEST(RorezForms, SameSite)
{
    struct {
        const char* host;
        const char* origin;
        const char* referer;
        bool same;
    } cases[] = {
        {"h:88", nullptr, nullptr, true},
        {nullptr, nullptr, nullptr, true},
        {"h:88", "http://h:88", nullptr, true},
        {"h:88", "HTTP://H:88", nullptr, true},
        {"h:88", "https://h:88", nullptr, true},
        {"h:88", "http://h", nullptr, false},
        {"h", "http://h:88", nullptr, false},
        {"h:88", "http://other:88", nullptr, false},
        {"h:88", "null", nullptr, false},
        {"h:88", nullptr, "http://h:88/netmap.htm?x=1", true},
        {"h:88", nullptr, "http://h:88?x", true},
        {"h:88", nullptr, "http://h:88.evil/", false},
        {"h:88", nullptr, "ftp://h:88/", false},
        {nullptr, "http://h:88", nullptr, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(wi_same_site(c.host, c.origin, c.referer), c.same)
            << (c.host ? c.host : "-") << " " << (c.origin ? c.origin : "-") << " " << (c.referer ? c.referer : "-");
}

TEST(RorezForms, PrintfKeepsEachCallInOneBlock)
{
    OutputCapture out;
    Bare b;
    std::string a(WI_BLOCK - 400, 'a'), c(500, 'c');
    unsigned long long_lines = wi_counted(WO_LONGLINE);
    wi_printf(b.s, "%s", a.c_str());
    wi_printf(b.s, "%s", c.c_str());  // does not fit beside the first: a block of its own
    EXPECT_EQ(b.blocks(), 2);
    EXPECT_EQ(b.text(), a + c);
    // Counted, and the outside text is not written out.
    EXPECT_EQ(wi_counted(WO_LONGLINE), long_lines + 1);
    EXPECT_EQ(OutputCapture::console().find(a), std::string::npos);
    EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos);  // reported, not trapped

    // Longer than a block: split, nothing lost.
    std::string big(2 * WI_BLOCK + 200, 'B');
    int fill = wi_printf(b.s, "<%s>", big.c_str());
    EXPECT_EQ(b.text(), a + c + "<" + big + ">");
    EXPECT_EQ(fill, (int)b.s->out_tail->used);

    // An overlong format appends nothing.
    std::string fmt(501, 'f');
    std::string before = b.text();
    wi_printf(b.s, fmt.c_str(), 0);
    EXPECT_EQ(b.text(), before);
    EXPECT_NE(OutputCapture::console().find("wi_printf: overflow, fmt: "), std::string::npos);

    // A closing session takes no text.
    b.s->state = WS_CLOSE;
    wi_putulong(b.s, 7);
    wi_putstring(b.s, "x");
    EXPECT_EQ(b.text(), before);
    b.s->state = WS_HEAD;
    wi_putulong(b.s, 4294967295ul);
    EXPECT_EQ(b.text(), before + "4294967295");
}

TEST(RorezForms, DateText)
{
    struct {
        int64_t secs;
        const char* text;
    } cases[] = {
        {0, "Thurs, 1 Jan 1970 0:0:0 GMT"},
        {951782400, "Tues, 29 Feb 2000 0:0:0 GMT"},
        {1709600587, "Tues, 5 March 2024 1:3:7 GMT"},
        {1725148799, "Sat, 31 Aug 2024 23:59:59 GMT"},
        {1735689600, "Wed, 1 Jan 2025 0:0:0 GMT"},
        {4102444800, "Fri, 1 Jan 2100 0:0:0 GMT"},
    };
    for (auto& c : cases) {
        char buf[64];
        wi_date(c.secs, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.secs;
    }
}

TEST(RorezForms, GuardedAllocationsAreZeroFilled)
{
    unsigned char* p = static_cast<unsigned char*>(wi_alloc(100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(p[i], 0);
    EXPECT_EQ(memcmp(p - 4, "MMEM", 4), 0);
    EXPECT_EQ(memcmp(p + 100, "MMEM", 4), 0);
    wi_free(p);
    wi_free(nullptr);
}

namespace {
// What wi_printf queued for one call, against the C library's text: as the
// first text of a page, and after text that leaves only part of a block.
template <typename... Args>
void same_as_snprintf(const char* fmt, Args... args)
{
    char want[1200];
    snprintf(want, sizeof want, fmt, args...);
    for (size_t before : {(size_t)0, (size_t)1, (size_t)WI_BLOCK - 600}) {
        Bare b;
        std::string lead(before, '.');
        if (before)
            wi_printf(b.s, "%s", lead.c_str());
        wi_printf(b.s, fmt, args...);
        EXPECT_EQ(b.text(), lead + want) << fmt << " after " << before;
    }
}
}  // namespace

TEST(RorezForms, PrintfConversionsMatchTheCLibrary)
{
    same_as_snprintf("<td width=\"%d%%\" class=\"%s\" >%lu</td>", 24, "green", 4294967295ul);
    same_as_snprintf("%d %d %d %i", 0, -1, 2147483647, -2147483647 - 1);
    same_as_snprintf("%u %u %x %X %02x %02X", 0u, 4294967295u, 0xbeefu, 0xbeefu, 5u, 0xabu);
    same_as_snprintf("%ld %lu %lld %llu %lx", -9223372036854775807L - 1, 18446744073709551615ul,
                     -9223372036854775807LL - 1, 18446744073709551615ull, 0xfeedul);
    same_as_snprintf("%zu|%5d|%05d|%5d|%05d|%3u|%8s|%2s|", (size_t)77, 42, 42, -42, -42, 12345u, "ab", "abc");
    same_as_snprintf("%c%c%%%s%%", 'x', '<', "");
    {
        Bare b;
        const char* volatile none = nullptr;  // hidden from the format check
        wi_printf(b.s, "[%s|%s]", "a", none);
        EXPECT_EQ(b.text(), "[a|(null)]");
    }
    same_as_snprintf("%hu %hd %hx", (unsigned short)65535, (short)-3, (unsigned short)0xfffe);
    // Forms the quick path leaves to the C library.
    same_as_snprintf("%-6s|%.3s|%+d|% d|%#x|%5.1f|%p", "ab", "abcdef", 5, 5, 255u, 2.25, (void*)0x1234);
    // Near and past the end of the shared line.
    std::string long_text(990, 'y');
    same_as_snprintf("%s%d%s", long_text.c_str(), 123456789, "tail");
    same_as_snprintf("%08d%s", 7, std::string(991, 'z').c_str());
}
