#include "pagerun.h"
#include "pages.h"
#include "policy/community.h"
#include "webui/comms.h"

#include <gtest/gtest.h>

#include <string>

namespace {
TEST(Comms, TheLocalCommunitysRow)
{
    community_reset();
    Community* c = community_local();
    std::string out = page_include(commlist_ssi);
    EXPECT_EQ(out.rfind("<tr class=\"community\" height=1 ><td colspan=9 height=1 ></td></tr>"
                        "<tr class=\"communitytint\" ><td title=\"name of Community\" >"
                        "No community support in this build</td>",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("<td>No Url</td><td>Permanent</td></tr>"), std::string::npos) << out;
    EXPECT_NE(out.find("<td>Not Set</td>"), std::string::npos) << out;
    // The status by the update state and interval.
    struct Case {
        int32_t state;
        uint32_t interval;
        const char* word;
    } cases[] = {{CU_FAILED, 100, ">Failed</td>"}, {CU_IDLE, 2, ">Updating...</td>"}, {CU_IDLE, 100, ">OK</td>"},
                 {1, 100, ">Updating...</td>"}};
    for (const Case& k : cases) {
        c->update_state = k.state;
        c->update_interval = k.interval;
        EXPECT_NE(page_include(commlist_ssi).find(k.word), std::string::npos) << k.word;
    }
    community_reset();
}

TEST(Comms, OptionsWithoutAButtonAreRefused)
{
    RegisteredPages pages;
    warm_result_page("comms.htm");
    EXPECT_EQ(form_error(cm_opt_cgi, ""), "bad button");
    EXPECT_EQ(form_error(cm_opt_cgi, "update=x"), "");
    EXPECT_EQ(form_error(cm_opt_cgi, "delete=x"), "");
}
}  // namespace
