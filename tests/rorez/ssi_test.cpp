#include "rorez/ssi.h"

#include "../runtime/capture.h"
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "../tempdir.h"
#include "../textfile.h"
#include "testdir.h"
#include "websess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
struct PieceCase {
    const char* what;
    std::string buf;
    size_t pos;
    bool eof;
    int kind;
    size_t len;
};

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        n++;
    return n;
}

int routine_args(WebSession* s, OpenFile* f)
{
    const char* v = wi_formstring(s, "parm");
    wi_printf(s, "[%s:%s]", wi_openname(f), v ? v : "-");
    return 0;
}

int print_var(WebSession* s, unsigned n)
{
    wi_printf(s, "var%u", n);
    return 0;
}

int print_exec(WebSession* s, const char* arg)
{
    wi_printf(s, "exec(%s)", arg);
    return 0;
}

int print_long(WebSession* s, OpenFile*)
{
    std::string big(3000, 'L');
    wi_printf(s, "%s", big.c_str());
    return 0;
}
}  // namespace

TEST(RorezSsi, ScannerPieces)
{
    std::string longdir = "<!--#include file=\"" + std::string(600, 'x') + "\" -->";
    const PieceCase cases[] = {
        {"text up to a bracket", "abc<x", 0, false, SSI_TEXT, 3},
        {"a bracket that opens nothing", "<x>", 0, false, SSI_TEXT, 1},
        {"whole directive", "<!--#include file=\"a\" -->rest", 0, false, SSI_DIRECTIVE, 25},
        {"directive at an offset", "ab<!--#exec cmd_argument=\"v\" -->", 2, false, SSI_DIRECTIVE, 30},
        {"unfinished directive waits", "<!--#incl", 0, false, SSI_MORE, 1},
        {"unfinished directive at the end is text", "<!--#incl", 0, true, SSI_TEXT, 1},
        {"partial opening waits", "<!-", 0, false, SSI_MORE, 1},
        {"partial opening at the end is text", "<!-", 0, true, SSI_TEXT, 1},
        {"plain comment is text", "<!-- note -->", 0, false, SSI_TEXT, 1},
        {"directive without end within the limit is text", longdir, 0, false, SSI_TEXT, 1},
        {"text to the end", "plain", 0, false, SSI_TEXT, 5},
    };
    for (const PieceCase& c : cases) {
        size_t len = 0;
        EXPECT_EQ(ssi_next(c.buf.data(), c.buf.size(), c.pos, c.eof, &len), c.kind) << c.what;
        EXPECT_EQ(len, c.len) << c.what;
    }
}

TEST(RorezSsi, DirectivesExpandInPlace)
{
    OutputCapture out;
    TestDir d;
    d.page("a.htm",
           "A<!--#include file=\"b.htm\" -->"
           "|<!--#include  file='b.htm' -->"
           "|<!--#include file=\"tcptmo\" -->"
           "|<!--#include file=\"args.ssi?parm=routerIP\" -->"
           "|<!--#exec cmd_argument=\"version\" -->"
           "|<!--#exec cmd_argument='mode' -->"
           "|<!--#echo var=\"DATE\" -->"
           "|<!--#include file=\"nosuch.ssi\" -->"
           "|<!--#include name=\"b.htm\" -->"
           "|<!--#include file=\"b.htm -->"
           "|<!--#exec cmd=\"ls\" -->"
           "|<!-- comment -->|Z");
    d.page("b.htm", "B<!--#include file=\"c.htm\" -->", EMF_PLAIN);
    d.page("c.htm", "C");
    d.variable("tcptmo", 213);
    d.include("args.ssi", routine_args);
    d.install();
    wi_set_varprint(print_var);
    wi_set_exec(print_exec);

    Response r = request("GET /a.htm HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "ABC|BC|var213|[args.ssi:routerIP]|exec(version)|exec(mode)||||||<!-- comment -->|Z");
    EXPECT_EQ(r.length, (long)r.body.size());
    // The missing file and the three malformed directives each left a trap.
    EXPECT_EQ(count_of(OutputCapture::console(), "warning: trap"), 4);
}

TEST(RorezSsi, IncludeArgumentsSitOnTopOfTheRequestsOwn)
{
    TestDir d;
    d.page("lan.htm", "<!--#include file='args.ssi?parm=routerIP' -->/<!--#include file=\"args.ssi\" -->");
    d.include("args.ssi", routine_args);
    d.install();
    // With arguments of its own the request sees them again after the include.
    Response r = request("GET /lan.htm?parm=req HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.body, "[args.ssi:routerIP]/[args.ssi:req]");
    // Without, the include's set is the only one and stays.
    r = request("GET /lan.htm HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.body, "[args.ssi:routerIP]/[args.ssi:routerIP]");
}

TEST(RorezSsi, NestingStopsAtTheDepthLimit)
{
    OutputCapture out;
    TestDir d;
    d.page("self.htm", "<x><!--#include file=\"self.htm\" --></x>");
    d.install();
    Response r = request("GET /self.htm HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.status, "HTTP/1.1 200 OK");
    EXPECT_EQ(count_of(r.body, "<x>"), SSI_MAX_DEPTH);
    EXPECT_EQ(count_of(r.body, "</x>"), SSI_MAX_DEPTH);
    EXPECT_EQ(r.body.find("<!--#"), std::string::npos);
    EXPECT_NE(OutputCapture::console().find("warning: trap"), std::string::npos);
}

TEST(RorezSsi, DirectiveAcrossTheReadBoundary)
{
    TestDir d;
    // The directive starts a few bytes before the first 4096-byte read ends.
    for (size_t lead : {4090u, 4095u, 4096u - 12u}) {
        std::string text = std::string(lead, 'a') + "<!--#include file=\"c.htm\" -->" + std::string(5000, 'z');
        d.page("big.htm", text);
        d.page("c.htm", "C");
        d.install();
        Response r = request("GET /big.htm HTTP/1.1\r\n\r\n");
        EXPECT_EQ(r.body, std::string(lead, 'a') + "C" + std::string(5000, 'z')) << lead;
        EXPECT_EQ(r.length, (long)r.body.size());
        d.files.clear();
    }
}

TEST(RorezSsi, OverlongDirectiveStaysText)
{
    OutputCapture out;
    TestDir d;
    std::string dir = "<!--#include file=\"" + std::string(SSI_MAX_DIRECTIVE, 'n') + "\" -->";
    d.page("long.htm", "a" + dir + "b");
    d.install();
    Response r = request("GET /long.htm HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.body, "a" + dir + "b");
}

TEST(RorezSsi, LongOutputCrossesBlocksWithTheExactLength)
{
    TestDir d;
    d.page("l.htm", std::string(1390, 'p') + "<!--#include file=\"long.ssi\" -->" + "end");
    d.include("long.ssi", print_long);
    d.install();
    Response r = request("GET /l.htm HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.body, std::string(1390, 'p') + std::string(3000, 'L') + "end");
    EXPECT_EQ(r.length, (long)r.body.size());
}

TEST(RorezSsi, DiskFilesAreNeverExpanded)
{
    TempDir dir("rorez_ssi", TempDir::Enter);
    std::filesystem::create_directory(dir.path() / "custom");
    spit(dir.file("custom/d.gif"), "GIF<!--#include file=\"c.htm\" -->");
    TestDir d;
    d.page("p.htm", "[<!--#include file=\"custom/d.gif\" -->]");
    d.page("c.htm", "C");
    d.install();
    Response r = request("GET /p.htm HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.body, "[GIF<!--#include file=\"c.htm\" -->]");
}

TEST(RorezSsi, RoutinesVariablesAndPushPagesGiveEmptyPagesWhenAskedDirectly)
{
    OutputCapture out;
    TestDir d;
    d.include("args.ssi", routine_args);
    d.variable("tcptmo", 213);
    d.push("pushconn.htm");
    d.install();
    wi_set_varprint(print_var);
    for (const char* name : {"args.ssi", "tcptmo", "pushconn.htm"}) {
        Response r = request(std::string("GET /") + name + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(r.status, "HTTP/1.1 200 OK") << name;
        EXPECT_EQ(r.length, 0) << name;
        EXPECT_EQ(r.body, "") << name;
    }
    EXPECT_NE(OutputCapture::console().find("Server push call...\n"), std::string::npos);
    EXPECT_EQ(OutputCapture::console().find("trap at"), std::string::npos);
}
