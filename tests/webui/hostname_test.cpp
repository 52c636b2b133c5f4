#include "../netdb/fixture.h"
#include "pagerun.h"
#include "pages.h"
#include "webui/hostmenu.h"
#include "webui/hostname.h"
#include "webui/pagestate.h"

#include <gtest/gtest.h>

#include <string>

namespace {
class HostName : public NetDb {
protected:
    void SetUp() override
    {
        warm_result_page("machost.htm");
        NetDb::SetUp();
        saved_view_ = viewed_iface.load();
        viewed_iface.store(1);
    }
    void TearDown() override
    {
        viewed_iface.store(saved_view_);
        NetDb::TearDown();
    }
    RegisteredPages pages_;
    int saved_view_ = 0;
};

TEST_F(HostName, RefusalsChangeNothing)
{
    MacHost* m = host(1, Mac{{0x00, 0x50, 0x56, 0x00, 0x01, 0x0A}}, ip4(192, 168, 1, 10));
    ASSERT_NE(m, nullptr);
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {"host=00-50-56-00-01-0A", "Must select new name or image"},
        {"host=00-50-56-00-01-0A&newname=&imgfile=", "Must select new name or image"},
        {"host=00-50-56-00-01-0B&newname=x", "Host lookup failed"},
        {"newname=x", "Host lookup failed"},
        {"host=00-50-56-00-01-0A&newname=x&imgfile=../tarvik.log", "Unknown picture"},
        {"host=00-50-56-00-01-0A&imgfile=nosuch.gif", "Unknown picture"},
        {"host=00-50-56-00-01-0A&imgfile=machost.htm", "Unknown picture"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form_error(hostname_cgi, c.args), c.error) << c.args;
        EXPECT_EQ(m->name[0], '\0') << c.args;
        EXPECT_EQ(m->image[0], '\0') << c.args;
    }
    EXPECT_EQ(lanstate[1].flags.load() & LS_CHANGED, 0u);
}

TEST_F(HostName, NameAndPictureGoToTheHostAndTheLanIsToBeSaved)
{
    MacHost* m = host(1, Mac{{0x00, 0x50, 0x56, 0x00, 0x01, 0x0A}}, ip4(192, 168, 1, 10));
    ASSERT_NE(m, nullptr);
    IpHost* ih = m->iphost.load();
    ASSERT_NE(ih, iphost_placeholder.load());
    EXPECT_EQ(form_error(hostname_cgi, "host=00-50-56-00-01-0A&newname=Desk+%3Cb%3E&imgfile=laptop.gif"), "");
    EXPECT_STREQ(m->name, "Desk <b>");
    EXPECT_EQ(machost_namesrc(m), NAMESRC_USER);
    EXPECT_STREQ(m->image, "laptop.gif");
    EXPECT_STREQ(ih->image, "laptop.gif");
    EXPECT_NE(lanstate[1].flags.load() & LS_CHANGED, 0u);
    EXPECT_STREQ(urlbuf, "machost.htm?host=00-50-56-00-01-0A");
    // A name alone keeps the picture.
    EXPECT_EQ(form_error(hostname_cgi, "host=00-50-56-00-01-0A&newname=Other"), "");
    EXPECT_STREQ(m->name, "Other");
    EXPECT_STREQ(m->image, "laptop.gif");
}

TEST_F(HostName, TheLanListMenuShowsTheNewNameAsScriptText)
{
    EXPECT_EQ(page_include(hostmenu_ssi), "");  // no computers: the script's own entry stands
    ASSERT_NE(host(1, Mac{{0x00, 0x50, 0x56, 0x00, 0x01, 0x0A}}, ip4(192, 168, 1, 10)), nullptr);
    ASSERT_NE(host(1, Mac{{0x00, 0x50, 0x56, 0x00, 0x01, 0x0B}}, ip4(192, 168, 1, 11)), nullptr);
    ASSERT_NE(host(2, Mac{{0x00, 0x50, 0x56, 0x00, 0x02, 0x0C}}, ip4(10, 0, 0, 12)), nullptr);
    EXPECT_EQ(form_error(hostname_cgi, "host=00-50-56-00-01-0A&newname=%3C/script%3E%22%27x"), "");
    std::string out = page_include(hostmenu_ssi);
    EXPECT_EQ(out.rfind("Menu1_2=new Array(\"LAN List\", \"javascript:menulink('machosts.htm', 'netbar.htm')\",'',2,24,130);\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("(\"\\x3c/script\\x3e\\\"\\'x\", \"javascript:menulink('connmap.htm?host=00-50-56-00-01-0A'"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("(\"192.168.1.11\", \"javascript:menulink('connmap.htm?host=00-50-56-00-01-0B'"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("00-50-56-00-02-0C"), std::string::npos);
    EXPECT_EQ(out.find("</script>"), std::string::npos);
}
}  // namespace
