#include "rorez/reuse.h"

#include "rorez/forms.h"
#include "runtime/clock.h"
#include "testdir.h"
#include "websess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
int g_builds;

int count_ssi(WebSession* s, OpenFile*)
{
    wi_printf(s, "build %d", ++g_builds);
    return 0;
}

const char* touch_form(WebSession* s)
{
    wi_printf(s, "changed");
    return nullptr;
}

const char* const REUSABLE[] = {"heavy.htm"};

std::string get(const std::string& target, const std::string& auth = "")
{
    Response r = request("GET /" + target + " HTTP/1.1\r\nHost: h\r\n" + auth + "\r\n");
    return r.body;
}
}  // namespace

// A kept page is given again only to the same request, within its time,
// with no form run in between; anything else builds it anew.
TEST(RorezReuse, AKeptPageAnswersOnlyTheSameRequestForAMoment)
{
    TestDir dir;
    dir.page("heavy.htm", "<p><!--#include file=\"count.ssi\" --></p>");
    dir.page("light.htm", "<p><!--#include file=\"count.ssi\" --></p>");
    dir.include("count.ssi", count_ssi);
    dir.form("touch.cgi", touch_form, EMF_FORM);
    dir.install();
    wi_set_reusable(REUSABLE, 1);
    g_builds = 0;
    struct Step {
        const char* what;
        std::string target, auth;
        unsigned wait;  // ticks before the request
        int build;      // the build the answer shows
    } steps[] = {
        {"first", "heavy.htm", "", 0, 1},
        {"same again", "heavy.htm", "", 0, 1},
        {"other query", "heavy.htm?first=300", "", 0, 2},
        {"first query again", "heavy.htm", "", 0, 1},
        {"other credentials", "heavy.htm", "Authorization: Basic YTpi\r\n", 0, 3},
        {"same credentials", "heavy.htm", "Authorization: Basic YTpi\r\n", 0, 3},
        {"page not listed", "light.htm", "", 0, 4},
        {"not listed, again", "light.htm", "", 0, 5},
        {"kept time over", "heavy.htm", "", WI_REUSE_TICKS, 6},
        {"within the time", "heavy.htm", "", 0, 6},
        {"after a form", "touch.cgi", "", 0, 0},
        {"built again", "heavy.htm", "", 0, 7},
    };
    for (const Step& st : steps) {
        ticks.fetch_add(st.wait);
        std::string body = get(st.target, st.auth);
        if (st.build)
            EXPECT_EQ(body, "<p>build " + std::to_string(st.build) + "</p>") << st.what;
        else
            EXPECT_EQ(body, "changed") << st.what;
    }
    wi_set_reusable(nullptr, 0);
}

// A page is kept only under the request that built it: a session freed
// before its page was whole leaves nothing behind for another to fill.
TEST(RorezReuse, APageIsKeptOnlyUnderTheRequestThatBuiltIt)
{
    TestDir dir;
    dir.page("heavy.htm", "x");
    dir.install();
    wi_set_reusable(REUSABLE, 1);
    auto asking = [](const char* auth) {
        WebSession* s = wi_newsess();
        s->method = WI_GET;
        s->authorization = auth;
        EXPECT_EQ(wi_fopen(s, "heavy.htm", "rb"), 0);
        return s;
    };
    WebSession* a = asking("Basic YTpi");
    EXPECT_EQ(wi_reuse_take(a), 0);
    wi_delsess(a);  // gone before its page was whole
    WebSession* b = asking("Basic Yzpk");
    EXPECT_EQ(wi_reuse_take(b), 0);
    wi_fclose(b->files);
    wi_printf(b, "the page of c:d");
    wi_reuse_keep(b);
    wi_delsess(b);
    WebSession* again_a = asking("Basic YTpi");
    EXPECT_EQ(wi_reuse_take(again_a), 0);
    EXPECT_EQ(wi_queued(again_a), 0u);
    wi_delsess(again_a);
    WebSession* again_b = asking("Basic Yzpk");
    EXPECT_EQ(wi_reuse_take(again_b), 1);
    EXPECT_EQ(wi_queued(again_b), strlen("the page of c:d"));
    wi_delsess(again_b);
    wi_set_reusable(nullptr, 0);
}
